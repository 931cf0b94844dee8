#include "encoders/EncoderProbe.h"

#include "engine/CommandLine.h"
#include "process/ProcessUtil.h"

#include <QProcess>
#include <QTimer>

#include <memory>

namespace {
constexpr int KillWaitMs = 2000;
}

EncoderProbe::EncoderProbe(const QString &ffmpegPath, QObject *parent)
    : QObject(parent)
    , ffmpegPath(ffmpegPath)
{}

EncoderProbe::~EncoderProbe()
{
    const QList<QProcess *> runs = findChildren<QProcess *>(Qt::FindDirectChildrenOnly);
    for (QProcess *run : runs) {
        if (run->state() == QProcess::NotRunning)
            continue;
        disconnect(run, nullptr, this, nullptr);
        run->kill();
        run->waitForFinished(KillWaitMs);
    }
}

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
        auto *run = new QProcess(this);
        ProcessUtil::hideConsole(*run);
        run->setStandardInputFile(QProcess::nullDevice());
        run->setProcessChannelMode(QProcess::MergedChannels);

        // A run may both fail and finish; whichever handler comes first reports it.
        auto reported = std::make_shared<bool>(false);
        connect(run, &QProcess::finished, this,
                [this, run, encoder, reported](int exitCode, QProcess::ExitStatus exitStatus) {
                    run->readAll();
                    if (*reported)
                        return;
                    *reported = true;
                    run->deleteLater();
                    recordResult(encoder, exitStatus == QProcess::NormalExit && exitCode == 0);
                });
        connect(run, &QProcess::errorOccurred, this,
                [this, run, encoder, reported](QProcess::ProcessError error) {
                    if (error != QProcess::FailedToStart || *reported)
                        return;
                    *reported = true;
                    run->deleteLater();
                    recordResult(encoder, false);
                });
        connect(run, &QProcess::started, this, [run] { ProcessUtil::attachToJob(*run); });
        QTimer::singleShot(ProbeTimeoutMs, run, [run] {
            if (run->state() != QProcess::NotRunning)
                run->kill();
        });
        run->start(ffmpegPath, testArguments(encoder), QIODevice::ReadWrite);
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
