#include "encoders/Encoder.h"
#include "encoders/EncoderArguments.h"
#include "encoders/EncoderProbe.h"
#include "engine/CommandLine.h"
#include "engine/SizeTarget.h"
#include "tests/support/TestSupport.h"

#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>

// Every argument list of the encoder table, for every quality level and for a size limit, read
// against the help of the ffmpeg the tests run (Debian's here, the shipped ffmpeg.exe under
// Wine): each option is one ffmpeg has for encoding video, each value one it takes. A wrong
// option name or value thus fails here rather than on a PC with that hardware.
namespace {

// What ffmpeg's help says of one AVOption.
struct OptionHelp
{
    QString type;  // "int", "int64", "float", "boolean", "string" ...
    QString flags; // "E..V......."
    bool hasRange = false;
    double minimum = 0;
    double maximum = 0;
    QStringList constants; // the named values listed under it
};
using OptionTable = QHash<QString, OptionHelp>;

QString runFfmpeg(const QStringList &arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(TestSupport::ffmpeg(), arguments);
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return {};
    return QString::fromUtf8(ffmpeg.readAllStandardOutput()).remove(QLatin1Char('\r'));
}

double rangeBound(const QString &text)
{
    const double huge = std::numeric_limits<double>::max();
    if (text.endsWith(QLatin1String("_MAX")))
        return text.startsWith(QLatin1Char('-')) ? -huge : huge;
    if (text.endsWith(QLatin1String("_MIN")))
        return -huge;
    return text.toDouble();
}

// The options of one "... AVOptions:" block: "  -name  <type>  flags  text (from A to B) ..."
// with its named values below it, "     name  value  flags  text".
OptionTable parseOptions(const QString &block)
{
    static const QRegularExpression optionLine(
        QStringLiteral("^  -(\\S+)\\s+<(\\w+)>\\s+(\\S{11})(.*)$"));
    static const QRegularExpression constantLine(QStringLiteral("^     (\\S+)\\s"));
    static const QRegularExpression range(QStringLiteral("\\(from (\\S+) to (\\S+)\\)"));
    OptionTable options;
    QString current;
    for (const QString &line : block.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch option = optionLine.match(line);
        if (option.hasMatch()) {
            current = option.captured(1);
            OptionHelp help;
            help.type = option.captured(2);
            help.flags = option.captured(3);
            const QRegularExpressionMatch bounds = range.match(option.captured(4));
            if (bounds.hasMatch()) {
                help.hasRange = true;
                help.minimum = rangeBound(bounds.captured(1));
                help.maximum = rangeBound(bounds.captured(2));
            }
            options.insert(current, help);
            continue;
        }
        const QRegularExpressionMatch constant = constantLine.match(line);
        if (constant.hasMatch() && options.contains(current))
            options[current].constants.append(constant.captured(1));
    }
    return options;
}

// The block of a help text that starts at the line "<heading> AVOptions:".
QString optionBlock(const QString &help, const QString &heading)
{
    const QString start = heading + QStringLiteral(" AVOptions:\n");
    const qsizetype from = help.indexOf(start);
    if (from < 0)
        return {};
    const QString rest = help.mid(from + start.size());
    // The next block's heading is the next line that does not begin with a space.
    const QRegularExpressionMatch next =
        QRegularExpression(QStringLiteral("^\\S"), QRegularExpression::MultilineOption).match(rest);
    return next.hasMatch() ? rest.left(next.capturedStart()) : rest;
}

// ffmpeg's numbers may end in k, M or G (powers of 1000).
bool parseNumber(const QString &text, double *value)
{
    static const QHash<QChar, double> suffixes{{QLatin1Char('k'), 1e3},
                                               {QLatin1Char('K'), 1e3},
                                               {QLatin1Char('M'), 1e6},
                                               {QLatin1Char('G'), 1e9}};
    QString digits = text;
    double scale = 1;
    if (!digits.isEmpty() && suffixes.contains(digits.back())) {
        scale = suffixes.value(digits.back());
        digits.chop(1);
    }
    bool ok = false;
    *value = digits.toDouble(&ok) * scale;
    return ok;
}

// Why ffmpeg would refuse value for this option; empty when it takes it.
QString refusal(const OptionHelp &help, const QString &value)
{
    if (!help.flags.startsWith(QLatin1Char('E')) || help.flags.at(3) != QLatin1Char('V'))
        return QStringLiteral("not an option for encoding video (%1)").arg(help.flags);
    if (help.constants.contains(value))
        return {};
    if (help.type == QLatin1String("boolean"))
        return QStringList{"0", "1", "true", "false"}.contains(value)
                   ? QString()
                   : QStringLiteral("not a boolean");
    if (help.type == QLatin1String("string"))
        return {};
    double number = 0;
    if (!parseNumber(value, &number))
        return QStringLiteral("neither a number nor one of %1").arg(help.constants.join(u' '));
    if ((help.type == QLatin1String("int") || help.type == QLatin1String("int64")) &&
        number != std::floor(number))
        return QStringLiteral("not a whole number");
    if (help.hasRange && (number < help.minimum || number > help.maximum))
        return QStringLiteral("outside %1 to %2").arg(help.minimum).arg(help.maximum);
    return {};
}

struct FfmpegHelp
{
    QStringList encoders;     // names in "-encoders"
    OptionTable codecOptions; // AVCodecContext's, common to every encoder
    QStringList mainOptions;  // ffmpeg's own ("-pass", "-pix_fmt" ...)
    QString passRange;        // "-pass"'s text
};

} // namespace

class tst_EncoderTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void argumentsKnownToFfmpeg_data();
    void argumentsKnownToFfmpeg();
    void rowsAreWhole();
    void limitNeverRaisesTheRate_data();
    void limitNeverRaisesTheRate();

private:
    // Checks one argument list against ffmpeg's help; the first fault, empty when none.
    QString check(const EncoderSpec &row, const QStringList &args, const OptionTable &own,
                  const QStringList &pixelFormats);
    FfmpegHelp ffmpeg;
    QTemporaryDir work;
};

void tst_EncoderTable::initTestCase()
{
    TestSupport::watchProcessWarnings();
    QVERIFY(work.isValid());
    const QString listing = runFfmpeg(EncoderProbe::listArguments());
    for (const QString &line : listing.split(QLatin1Char('\n'))) {
        const QString name = EncoderProbe::encoderNameOfLine(line);
        if (!name.isEmpty())
            ffmpeg.encoders.append(name);
    }
    QVERIFY(ffmpeg.encoders.contains(QStringLiteral("libx264")));
    const QString full =
        runFfmpeg({QStringLiteral("-hide_banner"), QStringLiteral("-h"), QStringLiteral("full")});
    ffmpeg.codecOptions = parseOptions(optionBlock(full, QStringLiteral("AVCodecContext")));
    QVERIFY(ffmpeg.codecOptions.contains(QStringLiteral("b")));
    static const QRegularExpression mainOption(QStringLiteral("^-(\\S+)"),
                                               QRegularExpression::MultilineOption);
    QRegularExpressionMatchIterator it = mainOption.globalMatch(full);
    while (it.hasNext())
        ffmpeg.mainOptions.append(it.next().captured(1));
    QVERIFY(ffmpeg.mainOptions.contains(QStringLiteral("passlogfile")));
}

void tst_EncoderTable::cleanup()
{
    TestSupport::verifyClean();
}

QString tst_EncoderTable::check(const EncoderSpec &row, const QStringList &args,
                                const OptionTable &own, const QStringList &pixelFormats)
{
    if (args.size() < 2 || args.at(0) != QLatin1String("-c:v") || args.at(1) != row.codec)
        return QStringLiteral("does not begin with -c:v %1").arg(row.codec);
    if (args.size() % 2 != 0)
        return QStringLiteral("an option without a value");
    for (qsizetype i = 2; i < args.size(); i += 2) {
        const QString &option = args.at(i);
        const QString &value = args.at(i + 1);
        if (!option.startsWith(QLatin1Char('-')) || value.contains(QLatin1Char('{')))
            return QStringLiteral("%1 %2: not an option and its value").arg(option, value);
        // "-b:v" is the option "b" for the video stream.
        const QString name = option.mid(1).section(QLatin1Char(':'), 0, 0);
        QString fault;
        if (own.contains(name))
            fault = refusal(own.value(name), value);
        else if (ffmpeg.codecOptions.contains(name))
            fault = refusal(ffmpeg.codecOptions.value(name), value);
        else if (name == QLatin1String("pix_fmt"))
            fault = pixelFormats.contains(value) ? QString() : QStringLiteral("not supported");
        else if (name == QLatin1String("pass"))
            fault = QStringList{"1", "2", "3"}.contains(value) ? QString()
                                                               : QStringLiteral("not 1 to 3");
        else if (!ffmpeg.mainOptions.contains(name))
            fault = QStringLiteral("no such option");
        if (!fault.isEmpty())
            return QStringLiteral("%1 %2: %3").arg(option, value, fault);
    }
    return {};
}

void tst_EncoderTable::argumentsKnownToFfmpeg_data()
{
    QTest::addColumn<Encoder>("encoder");
    for (const EncoderSpec &row : encoderTable())
        QTest::newRow(qPrintable(row.codec)) << row.encoder;
}

void tst_EncoderTable::argumentsKnownToFfmpeg()
{
    QFETCH(Encoder, encoder);
    const EncoderSpec &row = *encoderSpec(encoder);
    // Neither Debian's ffmpeg nor the shipped one has AMF (its headers are not packaged);
    // Media Foundation is only in the Windows build. Any other encoder missing is a fault.
    QStringList missing{QStringLiteral("h264_amf")};
#ifndef Q_OS_WIN
    missing.append(QStringLiteral("h264_mf"));
#endif
    if (!ffmpeg.encoders.contains(row.codec)) {
        QVERIFY2(missing.contains(row.codec),
                 qPrintable(row.codec + QStringLiteral(" is missing")));
        QSKIP(qPrintable(row.codec + QStringLiteral(" is not in this ffmpeg")));
    }
    QVERIFY2(!missing.contains(row.codec), "an encoder thought missing is there: update the test");

    const QString help = runFfmpeg({QStringLiteral("-hide_banner"), QStringLiteral("-h"),
                                    QStringLiteral("encoder=") + row.codec});
    // The encoder's own block is the one that follows its description.
    const qsizetype blockAt = help.indexOf(QStringLiteral(" AVOptions:\n"));
    QVERIFY2(blockAt > 0, qPrintable(help.left(300)));
    const QString heading = help.left(blockAt).section(QLatin1Char('\n'), -1);
    const OptionTable options = parseOptions(optionBlock(help, heading));
    QVERIFY(!options.isEmpty());
    const QStringList pixelFormats = help.section(QStringLiteral("Supported pixel formats:"), 1, 1)
                                         .section(QLatin1Char('\n'), 0, 0)
                                         .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QVERIFY(!pixelFormats.isEmpty());

    // Every quality level, for the probe's picture and for the largest a user brings; the
    // bitrates of the pixel-rate rows go from small to large there.
    const QList<PictureRate> pictures{
        {QSize(1280, 720), 30, -1}, {QSize(3840, 2160), 60, -1}, {QSize(160, 90), 15, -1}};
    for (const PictureRate &picture : pictures) {
        for (const QualityLevel quality : {0, 1, 2}) {
            const QStringList args = videoArguments(encoder, quality, picture);
            const QString fault = check(row, args, options, pixelFormats);
            QVERIFY2(fault.isEmpty(), qPrintable(args.join(u' ') + QStringLiteral(": ") + fault));
        }
    }
    QCOMPARE(EncoderProbe::testArguments(encoder).mid(10, videoArguments(encoder, 1).size()),
             videoArguments(encoder, 1, pictures.first()));
    // The size limit, from the least video bitrate to a generous one, in each of its runs and
    // at every quality level (the capped modes keep the quality).
    for (const int kbps : {MinVideoKbpsFloor, 2500, 100000}) {
        for (const LimitPass pass : {LimitPass::AtQuality, LimitPass::Analysis, LimitPass::Final}) {
            for (const QualityLevel quality : {0, 1, 2}) {
                const QStringList args =
                    targetVideoArguments(encoder, quality, kbps, pass,
                                         work.filePath(QStringLiteral("pass")), pictures.first());
                const QString fault = check(row, args, options, pixelFormats);
                QVERIFY2(fault.isEmpty(),
                         qPrintable(args.join(u' ') + QStringLiteral(": ") + fault));
            }
        }
    }
}

// Each row fills in what the rest of the program reads of it.
void tst_EncoderTable::rowsAreWhole()
{
    QStringList codecs;
    for (const EncoderSpec &row : encoderTable()) {
        QVERIFY(!row.codec.isEmpty() && !row.label.isEmpty());
        QVERIFY(!codecs.contains(row.codec));
        codecs.append(row.codec);
        QCOMPARE(encoderSpec(row.encoder), &row);
        QVERIFY(!row.quality.isEmpty() && !row.limit.isEmpty());
        QVERIFY(row.limit.contains(EncoderSlot::Rate));
        QCOMPARE(row.limit.contains(EncoderSlot::Pass), row.twoPassLimit);
        // A row with bits per pixel has its bitrate in the quality arguments, and the others a
        // quality value.
        const bool byRate = row.bitsPerPixel.at(1) > 0;
        QCOMPARE(row.quality.contains(EncoderSlot::Rate), byRate);
        QCOMPARE(row.quality.contains(EncoderSlot::Quality), !byRate);
        if (byRate)
            QVERIFY(row.bitsPerPixel.at(0) > row.bitsPerPixel.at(1) &&
                    row.bitsPerPixel.at(1) > row.bitsPerPixel.at(2));
        QVERIFY(row.minimumSize.width() % 2 == 0 && row.minimumSize.height() % 2 == 0);
#ifdef Q_OS_WIN
        QVERIFY(allEncoders().contains(row.encoder));
#else
        QCOMPARE(allEncoders().contains(row.encoder), !row.windowsOnly);
#endif
    }
    QCOMPARE(encoderTable().last().encoder, Encoder::X264);
}

void tst_EncoderTable::limitNeverRaisesTheRate_data()
{
    QTest::addColumn<Encoder>("encoder");
    for (const EncoderSpec &row : encoderTable())
        QTest::newRow(qPrintable(row.codec)) << row.encoder;
}

// Under a size limit, every bitrate an encoder is given is at most the limit's (its peak one
// kb/s above) and, for an encoder whose quality level is itself a bitrate, at most that level's:
// a generous limit leaves the file as the quality makes it.
void tst_EncoderTable::limitNeverRaisesTheRate()
{
    QFETCH(Encoder, encoder);
    const EncoderSpec &row = *encoderSpec(encoder);
    const LimitPass pass = row.twoPassLimit ? LimitPass::Final : LimitPass::Single;
    const QList<PictureRate> pictures{
        {QSize(1920, 1080), 30, -1}, {QSize(1280, 720), 60, 3000}, {QSize(160, 90), 15, -1}};
    for (const PictureRate &picture : pictures) {
        for (const QualityLevel quality : {0, 1, 2}) {
            const int levelKbps = qualityKbps(encoder, quality, picture);
            for (const int limitKbps : {MinVideoKbpsFloor, 2500, 12600, 100000}) {
                const int most = levelKbps > 0 ? std::min(limitKbps, levelKbps) : limitKbps;
                const QStringList args = targetVideoArguments(encoder, quality, limitKbps, pass,
                                                              QStringLiteral("pass"), picture);
                for (const QString &option : {QStringLiteral("-b:v"), QStringLiteral("-maxrate")}) {
                    const qsizetype at = args.indexOf(option);
                    if (at < 0)
                        continue;
                    const int kbps =
                        args.at(at + 1).chopped(args.at(at + 1).endsWith(u'k')).toInt();
                    QVERIFY2(kbps <= most + 1, qPrintable(args.join(u' ')));
                }
                // What the quality level gives is what a generous limit gives.
                if (levelKbps > 0 && limitKbps >= levelKbps)
                    QVERIFY2(args.contains(QStringLiteral("%1k").arg(levelKbps)),
                             qPrintable(args.join(u' ')));
            }
        }
    }
}

QTEST_GUILESS_MAIN(tst_EncoderTable)
#include "tst_encodertable.moc"
