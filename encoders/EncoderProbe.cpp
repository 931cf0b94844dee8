#include "encoders/EncoderProbe.h"

#include "encoders/EncoderArguments.h"
#include "process/ChildProcess.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

EncoderProbe::EncoderProbe(const QString &ffmpegPath, QObject *parent)
    : QObject(parent)
    , ffmpegPath(ffmpegPath)
{}

QStringList EncoderProbe::testArguments(Encoder encoder)
{
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                     QStringLiteral("error"),        QStringLiteral("-nostdin"),
                     QStringLiteral("-f"),           QStringLiteral("lavfi"),
                     QStringLiteral("-i"),           QStringLiteral("color=c=gray:s=1280x720:r=30"),
                     QStringLiteral("-frames:v"),    QString::number(ProbeFrames)};
    args += videoArguments(encoder, 1, PictureRate{QSize(1280, 720), 30, -1});
    args += {QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")};
    return args;
}

QStringList EncoderProbe::listArguments()
{
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
            QStringLiteral("-encoders")};
}

QString EncoderProbe::encoderNameOfLine(const QString &line)
{
    // " V....D libx264              libx264 H.264 / AVC ..."; the legend above the list has a
    // '=' after its flags.
    static const QRegularExpression pattern(QStringLiteral("^\\s*[VAS][A-Z.]{5}\\s+([^\\s=]+)"));
    return pattern.match(line).captured(1);
}

void EncoderProbe::start()
{
    // The list comes as lines of bounded length, with the child held back while they are
    // unread, so a run that floods it costs no memory.
    auto *run = new ChildProcess(this);
    run->setTimeLimit(ProbeTimeoutMs);
    run->setOutputAsErrorLines(true);
    run->setOutputLimit(EncoderListLimitBytes);
    connect(run, &ChildProcess::standardErrorLine, this, &EncoderProbe::readListLine);
    connect(run, &ChildProcess::ended, this, [this, run](const ChildEnd &end) {
        run->deleteLater();
        startTests(end.clean());
    });
    run->start(ffmpegPath, listArguments());
}

void EncoderProbe::readListLine(const QString &line)
{
    const QString name = encoderNameOfLine(line);
    if (name.isEmpty())
        return;
    sawEncoderLine = true;
    const QList<Encoder> &known = allEncoders();
    if (!listed.contains(name) &&
        std::any_of(known.cbegin(), known.cend(),
                    [&name](Encoder encoder) { return encoderCodecName(encoder) == name; }))
        listed.append(name);
}

void EncoderProbe::startTests(bool listRead)
{
    QList<Encoder> tested;
    for (const Encoder encoder : allEncoders()) {
        // An ffmpeg whose list cannot be read gets every test: the tests then tell.
        if (listRead && sawEncoderLine && !listed.contains(encoderCodecName(encoder)))
            states.insert(encoder, EncoderState::NotInFfmpeg);
        else
            tested.append(encoder);
    }
    // Set before the first start: a run that fails at once reports while this loop still runs.
    running = int(tested.size());
    if (tested.isEmpty()) {
        emit finished({});
        return;
    }
    for (const Encoder encoder : std::as_const(tested)) {
        // Each start from an event of its own: starting a program takes a while on Windows,
        // and the window keeps being drawn in between.
        QTimer::singleShot(0, this, [this, encoder] { startTest(encoder); });
    }
}

void EncoderProbe::startTest(Encoder encoder)
{
    // Output is not kept: standard output is discarded and standard error is only cut into
    // lines, so a run that floods its output costs no memory.
    auto *run = new ChildProcess(this);
    run->setTimeLimit(ProbeTimeoutMs);
    connect(run, &ChildProcess::ended, this, [this, run, encoder](const ChildEnd &end) {
        run->deleteLater();
        recordResult(encoder, end);
    });
    run->start(ffmpegPath, testArguments(encoder));
}

void EncoderProbe::recordResult(Encoder encoder, const ChildEnd &end)
{
    // Only the time limit kills a test. Several programs starting at once on a slow or busy PC
    // (a virus scanner reading each one, a GPU driver loading) can take that long together, so
    // such a test is not taken as failed before it has run alone.
    if (end.killed && !triedAgain.contains(encoder)) {
        triedAgain.append(encoder);
        again.append(encoder);
    } else {
        states.insert(encoder, end.clean() ? EncoderState::Works : EncoderState::Failed);
    }
    if (--running > 0)
        return;
    if (!again.isEmpty()) {
        running = 1;
        startTest(again.takeFirst());
        return;
    }
    QList<Encoder> available;
    for (const Encoder candidate : allEncoders()) {
        if (states.value(candidate, EncoderState::Failed) == EncoderState::Works)
            available.append(candidate);
    }
    emit finished(available);
}
