#include "encoders/EncoderProbe.h"

#include "engine/CommandLine.h"
#include "process/ChildProcess.h"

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
    args += videoArguments(encoder, 1);
    args += {QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")};
    return args;
}

void EncoderProbe::start()
{
    const QList<Encoder> &encoders = allEncoders();
    // Set before the first start: a run that fails at once reports while this loop still runs.
    pending = int(encoders.size());
    for (const Encoder encoder : encoders) {
        // Output is not kept: standard output is discarded and standard error is only cut
        // into lines, so a run that floods its output costs no memory.
        auto *run = new ChildProcess(this);
        run->setTimeLimit(ProbeTimeoutMs);
        connect(run, &ChildProcess::ended, this, [this, run, encoder](const ChildEnd &end) {
            run->deleteLater();
            recordResult(encoder, end.clean());
        });
        run->start(ffmpegPath, testArguments(encoder));
    }
}

void EncoderProbe::recordResult(Encoder encoder, bool works)
{
    if (works)
        working.append(encoder);
    if (--pending > 0)
        return;
    QList<Encoder> available;
    for (const Encoder candidate : allEncoders()) {
        if (working.contains(candidate))
            available.append(candidate);
    }
    emit finished(available);
}
