#pragma once

#include "encoders/Encoder.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

struct ChildEnd;

constexpr int ProbeTimeoutMs = 20000;
constexpr int ProbeFrames = 5;
// ffmpeg's list of encoders is some 30 KB; a run that writes far more is not listing them and is
// ended rather than read to its end.
constexpr qint64 EncoderListLimitBytes = 1024 * 1024;

// What the probe found out about one encoder.
enum class EncoderState : int
{
    Works = 0,
    Failed = 1,     // in this ffmpeg, but its test encode failed (no such hardware or driver)
    NotInFfmpeg = 2 // this ffmpeg was built without it
};

// Finds out which encoders work on this computer: it reads ffmpeg's list of encoders once, then
// runs one tiny test encode for each table entry in that list, all at once. A test that runs out
// of time is tried once more, alone, when the others have ended. Reports once, with the working
// encoders in table order. When the list cannot be read, every encoder is tried.
class EncoderProbe : public QObject
{
    Q_OBJECT

public:
    EncoderProbe(const QString &ffmpegPath, QObject *parent);

    // Launches the encoder list run and returns at once. Call once.
    void start();

    // The argument list of one encoder's test run.
    static QStringList testArguments(Encoder encoder);
    // The argument list of the run that lists ffmpeg's encoders.
    static QStringList listArguments();
    // The name of the encoder on one line of "ffmpeg -encoders" (its flags, then its name);
    // empty for the heading and the legend.
    static QString encoderNameOfLine(const QString &line);

    // After finished: what was found for each encoder of the table.
    QHash<Encoder, EncoderState> encoderStates() const { return states; }

signals:
    void finished(QList<Encoder> available);

private:
    void readListLine(const QString &line);
    void startTests(bool listRead);
    void startTest(Encoder encoder);
    void recordResult(Encoder encoder, const ChildEnd &end);

    QString ffmpegPath;
    QStringList listed;          // the table's encoders that the list names
    bool sawEncoderLine = false; // the list names any encoder at all
    int running = 0;
    QList<Encoder> again; // timed out once, to be tried on their own
    QList<Encoder> triedAgain;
    QHash<Encoder, EncoderState> states;
};
