#pragma once

#include "encoders/Encoder.h"

#include <QList>
#include <QObject>
#include <QString>

constexpr int ProbeTimeoutMs = 20000;
constexpr int ProbeFrames = 5;

// Finds out which encoders work on this computer: one tiny test encode per catalogue entry, all
// at once. Reports once, with the working encoders in catalogue order.
class EncoderProbe : public QObject
{
    Q_OBJECT

public:
    EncoderProbe(const QString &ffmpegPath, QObject *parent);

    // Launches every test run and returns at once. Call once.
    void start();

    // The argument list of one encoder's test run.
    static QStringList testArguments(Encoder encoder);

signals:
    void finished(QList<Encoder> available);

private:
    void recordResult(Encoder encoder, bool works);

    QString ffmpegPath;
    int pending = 0;
    QList<Encoder> working;
};
