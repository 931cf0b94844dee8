/*
 * Runs ffmpeg and ffprobe to make and examine media files, and drives widgets and message boxes,
 * on behalf of Qt test programs. The process helpers block until the child ends, with no time
 * limit, and turn its output into plain values or lists. Leak checking has two halves:
 * watchProcessWarnings() hooks the message handler early on, and verifyClean() later reads and
 * clears the flag that the hook sets. Message boxes work in a similar way: answerNextMessageBox()
 * is armed before the box opens, a timer records the box in file-level variables and clicks a
 * button, and the lastBox functions then report that record.
 */
#include "tests/support/TestSupport.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace TestSupport {

namespace {

// Set by messageHandler() and cleared by verifyClean(), so a warning counts against the test
// during which it was logged and not the later ones.
bool processWarningSeen = false;
QtMessageHandler previousHandler = nullptr;

// Copies taken just before the click, because the box itself may be gone by the time a test asks
// about it.
QString boxText;
QString boxDetails;
int boxCount = 0;

// Recognises the fault by a fragment of Qt's message text, as QProcess offers no other sign of it.
// The warning is still passed on, so it also appears in the log.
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

} // namespace

QString ffmpeg()
{
    // Fixed at build time, and the macro must expand to a string literal, since QStringLiteral
    // takes nothing else.
    return QStringLiteral(KIRIMO_FFMPEG);
}

QString ffprobe()
{
    return QStringLiteral(KIRIMO_FFPROBE);
}

QString ffmpegFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("ffmpeg.exe");
#else
    return QStringLiteral("ffmpeg");
#endif
}

// A link avoids copying the binary, but on Windows QFile::link() makes a shortcut file, which
// cannot be started as a program, hence the copy there. Both calls fail if something already
// exists at the path.
bool installProgram(const QString &program, const QString &path)
{
#ifdef Q_OS_WIN
    return QFile::copy(program, path);
#else
    return QFile::link(program, path);
#endif
}

// The caller's arguments follow the common options, so they hold just inputs, codecs and the
// output. An existing output is overwritten because of -y, and the log level keeps stderr down to
// errors, which decodesCleanly() relies on.
bool runFfmpeg(const QStringList &args, QString *errorText)
{
    QProcess process;
    process.start(ffmpeg(), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                        QStringLiteral("error"), QStringLiteral("-nostdin"),
                                        QStringLiteral("-y")} +
                                args);
    // Also false when the program could not be started; errorText then keeps whatever it held
    // before.
    if (!process.waitForFinished(-1))
        return false;
    if (errorText)
        *errorText = QString::fromUtf8(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Makes the file once and reuses it: an existing file is returned as it is, even if the arguments
// differ, so each recipe needs its own path. Empty arguments give a text file that is no video. A
// failure is merely logged and the path still returned.
QString makeInputFile(const QString &path, const QStringList &args)
{
    if (QFileInfo::exists(path))
        return path;
    if (args.isEmpty()) {
        QFile text(path);
        if (text.open(QIODevice::WriteOnly))
            text.write("Milk, eggs, bread: a shopping list, not a video.\n");
        return path;
    }
    QString error;
    if (!runFfmpeg(args + QStringList{path}, &error))
        qWarning("%s not made: %s", qPrintable(path), qPrintable(error));
    return path;
}

// The seed is fixed, so the same size gives the same bytes in each run. Returns an empty string if
// the file cannot be opened or written in full.
QString writeRandomFile(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QByteArray block(64 * 1024, Qt::Uninitialized);
    quint32 state = 12345;
    for (qint64 written = 0; written < bytes; written += block.size()) {
        for (char &c : block) {
            state = state * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a generator repeat quickly; the
            // lowest one just alternates between 0 and 1.
            c = char(state >> 24);
        }
        // Cuts the last block to size: for 100000 bytes the first round writes 65536 and the
        // second 34464.
        const qint64 length = std::min<qint64>(block.size(), bytes - written);
        if (file.write(block.constData(), length) != length)
            return {};
    }
    return path;
}

// The stream type is an ffprobe specifier such as "v". Codecs come back in ffprobe's order, and a
// failed probe gives an empty list.
QStringList probeCodecs(const QString &path, const QString &streamType)
{
    QProcess process;
    process.start(ffprobe(),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   streamType, QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name"),
                   QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    process.waitForFinished(-1);
    // The Windows ffprobe ends its lines with CR LF.
    QStringList codecs;
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.trimmed().isEmpty())
            codecs.append(QString::fromUtf8(line.trimmed()));
    }
    return codecs;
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
    // In seconds; -1 stands for output that is no number, such as "N/A" or nothing at all.
    return ok ? value : -1.0;
}

// Decodes into the null muxer, so no file is written. The exit code alone is not enough: ffmpeg
// can report damaged data and still exit with 0, so the error text must be empty too.
bool decodesCleanly(const QString &path)
{
    QString errors;
    const bool decoded = runFfmpeg({QStringLiteral("-i"), path, QStringLiteral("-f"),
                                    QStringLiteral("null"), QStringLiteral("-")},
                                   &errors);
    return decoded && errors.trimmed().isEmpty();
}

namespace {

// The first line of ffmpeg's description of a file, without which nothing after it counts.
QString withInputLine(const QString &scenario, const QString &section, const QString &name)
{
    const QString header = QStringLiteral("[%1]\n").arg(section);
    const qsizetype at = scenario.indexOf(header);
    if (at < 0)
        return scenario;
    const qsizetype next = scenario.indexOf(QStringLiteral("\n["), at + header.size());
    // The section's text up to the next header, or to the end if there is none. In "[inspect]\nerr
    // x\n[verify]\n" the header takes 10 characters and the next break is at 15, which leaves the
    // 5 characters "err x".
    const QString body =
        scenario.mid(at + header.size(), next < 0 ? -1 : next - at - qsizetype(header.size()));
    // A section that brings its own input line, or uses errfile, is left as the test wrote it.
    if (body.contains(QLatin1String("Input #")) || body.contains(QLatin1String("errfile")))
        return scenario;
    QString line = QStringLiteral("err Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '%1':\n").arg(name);
    // An inspection that shows no stream of its own shows a video.
    if (section == QLatin1String("inspect") && !body.contains(QLatin1String("Stream #")))
        line += QStringLiteral(
            "err   Stream #0:0: Video: h264 (High), yuv420p(progressive), 480x270, 25 fps\n");
    QString out = scenario;
    out.insert(at + header.size(), line);
    return out;
}

} // namespace

// Missing sections are appended first, because withInputLine() changes nothing when it finds no
// header. An empty scenario thus ends up with an inspection that shows a video of unknown length
// and a verification that shows 10 seconds.
QString withFakeReading(const QString &scenario)
{
    QString out = scenario;
    if (!out.contains(QLatin1String("[inspect]")))
        out += QStringLiteral("\n[inspect]\nerr Duration: N/A, start: 0.000000, bitrate: N/A\n");
    if (!out.contains(QLatin1String("[verify]")))
        out +=
            QStringLiteral("\n[verify]\n"
                           "err Duration: 00:00:10.00, start: 0.000000, bitrate: 8 kb/s\n"
                           "err Stream #0:0: Video: h264 (High), yuv420p(progressive), 480x270\n");
    out = withInputLine(out, QStringLiteral("inspect"), QStringLiteral("in.mp4"));
    return withInputLine(out, QStringLiteral("verify"), QStringLiteral("out.kirimo-part"));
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
        // Streams without a picture, such as audio, have no width or height and get -1.
        stream.width = entry.value("width").toInt(-1);
        stream.height = entry.value("height").toInt(-1);
        stream.pixelFormat = entry.value("pix_fmt").toString();
        stream.colorTransfer = entry.value("color_transfer").toString();
        const QStringList rate = entry.value("avg_frame_rate").toString().split(QLatin1Char('/'));
        // The rate is a fraction: "30000/1001" gives about 29.97. For "0/0" the division is
        // skipped and fps keeps its initial value.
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
        // A quarter turn either way swaps the sides: 90, -90 and 270 all leave 90 here, while 0
        // and 180 leave 0.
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
    // The raw 32-byte digest, not hex. An empty file has a digest too, so an empty result means
    // that the file could not be opened.
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one in a comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Call it before any QSettings object is created: a changed path does not reach objects that
// already exist.
void isolateSettings(const QString &folder)
{
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // The system scope too: QSettings() falls back to it when it reads.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, folder);
}

// Call it once per program. A second call would get messageHandler() back as the previous handler,
// which would then forward to itself without end.
void watchProcessWarnings()
{
    previousHandler = qInstallMessageHandler(messageHandler);
}

void verifyClean()
{
    // Let deleteLater() and exiting children settle before judging; a loaded machine may take
    // its time to reap them, and only a child that does not go is a fault.
    [[maybe_unused]] const bool settled =
        QTest::qWaitFor([] { return livingChildren().isEmpty(); }, 30000);
    const QList<qint64> children = livingChildren();
    // Read after the wait, as objects deleted during it may still log the warning, and reset
    // before the checks, since a failing QVERIFY2 returns at once.
    const bool warned = processWarningSeen;
    processWarningSeen = false;
    QVERIFY2(!warned, "a QProcess was destroyed while its process was still running");
    QVERIFY2(children.isEmpty(),
             qPrintable(QStringLiteral("child processes left running: %1").arg(children.size())));
}

namespace {

QStringList boxButtons;
bool boxLinesFitted = false;

// Whether every line of the box's text is no wider than the label that shows it.
bool linesFit(QMessageBox *box)
{
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return false;
    // Applies any pending layout first; otherwise the label's width could be out of date.
    box->layout()->activate();
    const QFontMetrics metrics(label->font());
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (metrics.horizontalAdvance(line) > label->contentsRect().width())
            return false;
    }
    return true;
}

} // namespace

bool dragAndDrop(QWidget *target, const QList<QUrl> &urls)
{
    QMimeData data;
    data.setUrls(urls);
    const QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Starts out refused, so that acceptance below comes from the target's own handling.
    enter.ignore();
    QCoreApplication::sendEvent(target, &enter);
    // As in a real drag, a target that refuses the enter event gets no drop. The result tells of
    // the enter event alone, not of what the drop did.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return true;
}

// Call it before the code that opens the box: a modal exec() blocks its caller, but the timer
// still fires in the box's own event loop. Polling goes on until a box with that button appears.
// The text is compared without the "&" of shortcuts, so "Yes" matches "&Yes".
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
                // Stopped before the click, which may open another box that this call must not
                // answer. The timer is deleted later because its own handler is still running.
                poll->stop();
                poll->deleteLater();
                boxText = box->text();
                boxDetails = box->detailedText();
                boxButtons.clear();
                for (const QAbstractButton *each : buttons)
                    boxButtons.append(each->text().remove(QLatin1Char('&')));
                boxLinesFitted = linesFit(box);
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

// A running total that is not reset between tests, so compare the values before and after an
// action.
int answeredBoxes()
{
    return boxCount;
}

QStringList lastBoxButtons()
{
    return boxButtons;
}

// Also false when no box has been answered yet, or when the text label was not found.
bool lastBoxLinesFitted()
{
    return boxLinesFitted;
}

} // namespace TestSupport
