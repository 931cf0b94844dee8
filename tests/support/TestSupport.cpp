#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cmath>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace TestSupport {

namespace {

bool processWarningSeen = false;
QtMessageHandler previousHandler = nullptr;

QString boxText;
QString boxDetails;
int boxCount = 0;

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("Destroyed while process")))
        processWarningSeen = true;
    // The offscreen platform says this for every top-level window; it tells nothing.
    if (message.contains(QLatin1String("propagateSizeHints")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

// Fields of /proc/PID/stat after the command name: state is the first, parent id the second.
bool readStat(qint64 pid, char *state, qint64 *parent)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.readAll();
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 2 || fields.at(0).isEmpty())
        return false;
    *state = fields.at(0).at(0);
    *parent = fields.at(1).toLongLong();
    return true;
}

} // namespace

QString ffmpeg()
{
    return QStringLiteral(KIRIMO_FFMPEG);
}

QString ffprobe()
{
    return QStringLiteral(KIRIMO_FFPROBE);
}

bool runFfmpeg(const QStringList &args, QString *errorText)
{
    QProcess process;
    process.start(ffmpeg(), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                        QStringLiteral("error"), QStringLiteral("-nostdin"),
                                        QStringLiteral("-y")} +
                                args);
    if (!process.waitForFinished(-1))
        return false;
    if (errorText)
        *errorText = QString::fromUtf8(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList probeCodecs(const QString &path, const QString &streamType)
{
    QProcess process;
    process.start(ffprobe(),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   streamType, QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name"),
                   QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    process.waitForFinished(-1);
    return QString::fromUtf8(process.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

double probeDuration(const QString &path)
{
    QProcess process;
    process.start(ffprobe(), {QStringLiteral("-v"), QStringLiteral("error"),
                              QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
                              QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    process.waitForFinished(-1);
    bool ok = false;
    const double value = QString::fromUtf8(process.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? value : -1.0;
}

QString withFakeReading(const QString &scenario)
{
    if (scenario.contains(QLatin1String("[verify]")))
        return scenario;
    return scenario +
           QStringLiteral("\n[verify]\n"
                          "err Duration: 00:00:10.00, start: 0.000000, bitrate: 8 kb/s\n"
                          "err Stream #0:0: Video: h264 (High), yuv420p(progressive), 480x270\n");
}

bool hardLink(const QString &existing, const QString &newName)
{
#ifdef Q_OS_WIN
    return CreateHardLinkW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(newName).utf16()),
                           reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(existing).utf16()),
                           nullptr) != 0;
#else
    return ::link(QFile::encodeName(existing).constData(),
                  QFile::encodeName(newName).constData()) == 0;
#endif
}

QList<ProbedStream> probeStreams(const QString &path)
{
    QProcess process;
    process.start(ffprobe(),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=codec_type,codec_name,width,height,pix_fmt,color_"
                                  "transfer,avg_frame_rate:stream_disposition=attached_pic:"
                                  "stream_side_data=rotation"),
                   QStringLiteral("-of"), QStringLiteral("json"), path});
    process.waitForFinished(-1);
    const QJsonArray entries = QJsonDocument::fromJson(process.readAllStandardOutput())
                                   .object()
                                   .value("streams")
                                   .toArray();
    QList<ProbedStream> streams;
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        ProbedStream stream;
        stream.type = entry.value("codec_type").toString();
        stream.codec = entry.value("codec_name").toString();
        stream.width = entry.value("width").toInt(-1);
        stream.height = entry.value("height").toInt(-1);
        stream.pixelFormat = entry.value("pix_fmt").toString();
        stream.colorTransfer = entry.value("color_transfer").toString();
        const QStringList rate = entry.value("avg_frame_rate").toString().split(QLatin1Char('/'));
        if (rate.size() == 2 && rate.at(1).toDouble() > 0)
            stream.fps = rate.at(0).toDouble() / rate.at(1).toDouble();
        stream.attachedPicture =
            entry.value("disposition").toObject().value("attached_pic").toInt() != 0;
        for (const QJsonValue &side : entry.value("side_data_list").toArray()) {
            if (side.toObject().contains("rotation"))
                stream.rotationDeg = side.toObject().value("rotation").toDouble();
        }
        streams.append(stream);
    }
    return streams;
}

QSize shownVideoSize(const QList<ProbedStream> &streams)
{
    for (const ProbedStream &stream : streams) {
        if (stream.type != QLatin1String("video") || stream.attachedPicture)
            continue;
        const bool turned = qRound(std::abs(stream.rotationDeg)) % 180 == 90;
        return turned ? QSize(stream.height, stream.width) : QSize(stream.width, stream.height);
    }
    return {};
}

QStringList codecsOfType(const QList<ProbedStream> &streams, const QString &type)
{
    QStringList codecs;
    for (const ProbedStream &stream : streams) {
        if (stream.type == type)
            codecs.append(stream.codec);
    }
    return codecs;
}

QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

QList<qint64> livingChildren()
{
    QList<qint64> children;
    const qint64 self = ::getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        char state = 0;
        qint64 parent = 0;
        if (isPid && readStat(pid, &state, &parent) && parent == self && state != 'Z' &&
            state != 'X')
            children.append(pid);
    }
    return children;
}

QList<qint64> processesWithArgument(const QString &argument)
{
    QList<qint64> found;
    const QByteArray wanted = QFile::encodeName(argument);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!isPid || !isAlive(pid) || !commandLine.open(QIODevice::ReadOnly))
            continue;
        if (commandLine.readAll().split('\0').contains(wanted))
            found.append(pid);
    }
    return found;
}

bool isAlive(qint64 pid)
{
    char state = 0;
    qint64 parent = 0;
    return readStat(pid, &state, &parent) && state != 'Z' && state != 'X';
}

void watchProcessWarnings()
{
    previousHandler = qInstallMessageHandler(messageHandler);
}

void verifyClean()
{
    // Let deleteLater() and exiting children settle before judging.
    for (int i = 0; i < 50 && !livingChildren().isEmpty(); ++i)
        QTest::qWait(20);
    const QList<qint64> children = livingChildren();
    const bool warned = processWarningSeen;
    processWarningSeen = false;
    QVERIFY2(!warned, "a QProcess was destroyed while its process was still running");
    QVERIFY2(children.isEmpty(),
             qPrintable(QStringLiteral("child processes left running: %1").arg(children.size())));
}

void answerNextMessageBox(const QString &buttonText)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, buttonText] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        const QList<QAbstractButton *> buttons = box->buttons();
        for (QAbstractButton *button : buttons) {
            if (button->text().remove(QLatin1Char('&')) == buttonText) {
                poll->stop();
                poll->deleteLater();
                boxText = box->text();
                boxDetails = box->detailedText();
                ++boxCount;
                button->click();
                return;
            }
        }
    });
    poll->start();
}

QString lastBoxText()
{
    return boxText;
}

QString lastBoxDetails()
{
    return boxDetails;
}

int answeredBoxes()
{
    return boxCount;
}

} // namespace TestSupport
