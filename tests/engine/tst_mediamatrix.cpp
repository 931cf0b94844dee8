/*
 * Checks the stream copy rules in two stages that share one text table per stream kind. The first
 * test compares the rule functions with the table cell by cell and starts no process itself; the
 * second rebuilds the table by running ffmpeg and compares the two. For that it prepares a short
 * video and, for subtitles, two input files, after which measure() makes a clip per codec, copies
 * its stream into each known extension and reads the results back. Tables travel as Matrix values
 * keyed by codec and extension, and a measured one is written out only when it differs.
 */
#include "engine/CommandLine.h"
#include "engine/Containers.h"
#include "engine/OutputFile.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <memory>

// The copy rules for audio and subtitle streams against the fixtures that record what the
// muxers of ffmpeg 5.1 accept, and the fixtures against the ffmpeg installed here: a build with
// other muxers shows up as a list of differing cells, with the measured tables written to the
// build folder for review.

namespace {

// A table of "+" and "-" cells: rows are codec names, columns output extensions.
struct Matrix
{
    // Column order as read from the header; field i of a data row belongs to extensions.at(i - 1).
    QStringList extensions;
    QStringList codecs;
    QHash<QString, QHash<QString, bool>> cells; // codec -> extension -> copied

    // A codec or extension that is not in the table gives false, because QHash::value() falls back
    // to a default value. An absent cell therefore looks the same as a refused one, and callers
    // have to compare the row and column lists separately.
    bool cell(const QString &codec, const QString &extension) const
    {
        return cells.value(codec).value(extension);
    }
};

// The first line that is neither blank nor a "#" line is the header, whose first field is only a
// label and is dropped. On failure error is set and the matrix comes back empty or partly filled,
// so callers look at error first. Success leaves error untouched, so it has to be empty on entry.
Matrix readMatrix(const QString &path, QString *error)
{
    Matrix matrix;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return matrix;
    }
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // An empty list means the header has not been seen yet. The header "codec mp4 mkv" gives
        // two extensions, and each later row then needs three fields.
        if (matrix.extensions.isEmpty()) {
            matrix.extensions = fields.mid(1);
            continue;
        }
        // Has to come before the cell loop, which indexes extensions by field number. With two
        // extensions, a row of four fields is reported as having 3 cells.
        if (fields.size() != matrix.extensions.size() + 1) {
            *error = QStringLiteral("%1: row %2 has %3 cells")
                         .arg(path, fields.first())
                         .arg(fields.size() - 1);
            return matrix;
        }
        matrix.codecs.append(fields.first());
        // Field 0 is the codec name, so cells start at 1. Only an exact "+" counts as copied;
        // other text reads as refused.
        for (qsizetype i = 1; i < fields.size(); ++i)
            matrix.cells[fields.first()][matrix.extensions.at(i - 1)] =
                fields.at(i) == QLatin1String("+");
    }
    return matrix;
}

// Produces the layout that readMatrix() reads, so the text can serve as a fixture. The heading is
// put first as it is and must bring its own line ends.
QString formatMatrix(const Matrix &matrix, const QString &heading)
{
    QString text = heading;
    const auto row = [](const QString &name, const QStringList &cells) {
        // leftJustified() pads but does not cut, so a name needs fewer than 18 characters to stay
        // apart from its first cell. hdmv_pgs_subtitle has 17, which leaves one space. Extensions
        // likewise need fewer than 5.
        QString line = name.leftJustified(18);
        for (const QString &cell : cells)
            line += cell.leftJustified(5);
        return line.trimmed() + QLatin1Char('\n');
    };
    text += row(QStringLiteral("codec"), matrix.extensions);
    for (const QString &codec : matrix.codecs) {
        QStringList cells;
        for (const QString &extension : matrix.extensions)
            cells.append(matrix.cell(codec, extension) ? QStringLiteral("+") : QStringLiteral("-"));
        text += row(codec, cells);
    }
    return text;
}

// How to make a short clip with one stream of a codec: the ffmpeg arguments after the video
// input, and the container of the clip.
struct Source
{
    // Names the table row, the clip and the outputs. It is the name the rules are asked about, not
    // always the encoder's: the dts clip is made with dca.
    QString codec;
    QStringList args;
    // Also the extension of the clip, from which ffmpeg picks the muxer. Sources name another one
    // where the clip is not to be Matroska.
    QString container = QStringLiteral("mkv");
};

// The order here becomes the row order of the measured table. It must equal the fixture's, because
// the codec lists are compared in order.
QList<Source> audioSources()
{
    // One second of sine tone in stereo. measure() puts the video first as input 0, so the tone is
    // input 1 in the maps. Where an entry adds "-ac 1" later, that value replaces the 2.
    const auto tone = [](int rate) {
        return QStringList{
            "-f",   "lavfi", "-i",   QStringLiteral("sine=d=1:sample_rate=%1").arg(rate),
            "-map", "0:v",   "-map", "1:a",
            "-ac",  "2"};
    };
    // ffmpeg treats its dca and truehd encoders as experimental and refuses to use them without
    // this option.
    const QStringList strict{"-strict", "-2"};
    QList<Source> sources{
        {"aac", tone(48000) + QStringList{"-c:a", "aac"}},
        {"mp3", tone(44100) + QStringList{"-c:a", "libmp3lame"}},
        {"mp2", tone(48000) + QStringList{"-c:a", "mp2"}},
        {"ac3", tone(48000) + QStringList{"-c:a", "ac3"}},
        {"eac3", tone(48000) + QStringList{"-c:a", "eac3"}},
        {"alac", tone(48000) + QStringList{"-c:a", "alac"}},
        {"opus", tone(48000) + QStringList{"-c:a", "libopus"}},
        {"vorbis", tone(48000) + QStringList{"-c:a", "libvorbis"}},
        {"flac", tone(48000) + QStringList{"-c:a", "flac"}},
        {"pcm_s16le", tone(48000) + QStringList{"-c:a", "pcm_s16le"}},
        {"pcm_s16be", tone(48000) + QStringList{"-c:a", "pcm_s16be"}, "mov"},
        {"pcm_s24le", tone(48000) + QStringList{"-c:a", "pcm_s24le"}},
        {"pcm_u8", tone(8000) + QStringList{"-c:a", "pcm_u8", "-ac", "1"}, "avi"},
        {"pcm_f32le", tone(48000) + QStringList{"-c:a", "pcm_f32le"}},
        {"pcm_alaw", tone(8000) + QStringList{"-c:a", "pcm_alaw", "-ac", "1"}, "mov"},
        {"pcm_mulaw", tone(8000) + QStringList{"-c:a", "pcm_mulaw", "-ac", "1"}, "mov"},
        {"adpcm_ms", tone(22050) + QStringList{"-c:a", "adpcm_ms"}, "avi"},
        {"adpcm_ima_wav", tone(22050) + QStringList{"-c:a", "adpcm_ima_wav"}, "avi"},
        {"dts", tone(48000) + QStringList{"-c:a", "dca"} + strict},
        {"truehd", tone(48000) + QStringList{"-c:a", "truehd"} + strict},
        {"wmav1", tone(44100) + QStringList{"-c:a", "wmav1"}},
        {"wmav2", tone(44100) + QStringList{"-c:a", "wmav2"}},
    };
    return sources;
}

// text.srt and bitmap.sup must exist in the work folder before these arguments are run; here only
// the paths are put together.
QList<Source> subtitleSources(const QString &work)
{
    const auto from = [&work](const QString &file, const QString &codec) {
        QStringList args;
        // This is an input option, so it has to stand before the -i of the file it applies to.
        if (file.endsWith(QLatin1String(".sup")))
            args += QStringList{"-fix_sub_duration"};
        args += QStringList{"-i", QDir(work).filePath(file), "-map", "0:v", "-map", "1:s", "-c:s",
                            codec};
        return args;
    };
    // Text codecs start from the SubRip file and bitmap codecs from the .sup file, since ffmpeg
    // does not convert between text and bitmap subtitles. The PGS stream is already in its final
    // form and is only copied.
    return {
        {"subrip", from("text.srt", "subrip")},
        {"ass", from("text.srt", "ass")},
        {"webvtt", from("text.srt", "webvtt")},
        {"mov_text", from("text.srt", "mov_text"), "mp4"},
        {"hdmv_pgs_subtitle", from("bitmap.sup", "copy")},
        {"dvd_subtitle", from("bitmap.sup", "dvdsub")},
        {"dvb_subtitle", from("bitmap.sup", "dvbsub")},
    };
}

// Runs each argument list as an ffmpeg process, several at a time; returns which ended with
// exit code 0.
QList<bool> runAll(const QList<QStringList> &jobs, const QString &program)
{
    // Size of a batch. The next batch starts only when the whole previous one has ended, so 14
    // jobs run as 6, 6 and 2.
    constexpr int Parallel = 6;
    QList<bool> ok(jobs.size(), false);
    for (qsizetype first = 0; first < jobs.size(); first += Parallel) {
        // QProcess can be neither copied nor moved, so the vector holds pointers.
        std::vector<std::unique_ptr<QProcess>> running;
        for (qsizetype i = first; i < std::min<qsizetype>(first + Parallel, jobs.size()); ++i) {
            running.push_back(std::make_unique<QProcess>());
            // ffmpeg listens for key presses on standard input; the null device keeps it from
            // reading the test's own input.
            running.back()->setStandardInputFile(QProcess::nullDevice());
            running.back()->setStandardOutputFile(QProcess::nullDevice());
            running.back()->start(program, jobs.at(i));
        }
        // Waits in starting order, whichever process ends first. The result is stored by job
        // index, so ok.at(i) belongs to jobs.at(i), which the callers depend on.
        for (size_t k = 0; k < running.size(); ++k) {
            QProcess &process = *running.at(k);
            process.waitForFinished(-1);
            // The exit code alone is not enough: ffmpeg can report errors in a stream and still
            // end with 0. The jobs run at log level error, so anything on standard error counts as
            // a failure.
            ok[first + qsizetype(k)] = process.exitStatus() == QProcess::NormalExit &&
                                       process.exitCode() == 0 &&
                                       process.readAllStandardError().trimmed().isEmpty();
        }
    }
    return ok;
}

} // namespace

class TestMediaMatrix : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void rulesFollowTheFixtures_data();
    void rulesFollowTheFixtures();
    void fixturesMatchThisFfmpeg_data();
    void fixturesMatchThisFfmpeg();

private:
    Matrix measure(const QString &work, const QList<Source> &sources, bool subtitles,
                   QString *error);

    // Lives as long as the test object and is removed with its contents. Each data row works in a
    // subfolder of its own, so the two video.mkv files do not meet.
    QTemporaryDir dir;
};

void TestMediaMatrix::initTestCase()
{
    TestSupport::watchProcessWarnings();
    // A failure in initTestCase() makes Qt Test skip the test functions, so none runs without a
    // working folder.
    QVERIFY(dir.isValid());
}

// Qt Test calls this after each data row, not just after each function, so audio and subtitles are
// checked separately.
void TestMediaMatrix::cleanup()
{
    TestSupport::verifyClean();
}

void TestMediaMatrix::rulesFollowTheFixtures_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("subtitles");
    // KIRIMO_FIXTURES must expand to a string literal, because it is joined with the file name at
    // compile time. The flag selects the audio or subtitle functions in both tests.
    QTest::newRow("audio") << QStringLiteral(KIRIMO_FIXTURES "/audio_matrix.txt") << false;
    QTest::newRow("subtitles") << QStringLiteral(KIRIMO_FIXTURES "/subtitle_matrix.txt") << true;
}

void TestMediaMatrix::rulesFollowTheFixtures()
{
    QFETCH(QString, fixture);
    QFETCH(bool, subtitles);

    QString error;
    const Matrix matrix = readMatrix(fixture, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Every extension the program writes is measured, and every codec the rules name.
    QCOMPARE(matrix.extensions, knownExtensions());
    // Compared as sets, so the order is free here, but a codec known to only one side fails the
    // test.
    const QStringList &ruled = subtitles ? measuredSubtitleCodecs() : measuredAudioCodecs();
    QCOMPARE(QSet<QString>(ruled.cbegin(), ruled.cend()),
             QSet<QString>(matrix.codecs.cbegin(), matrix.codecs.cend()));

    // Mismatches are gathered over the whole table, so a single run names every wrong pair.
    QStringList wrong;
    for (const QString &codec : matrix.codecs) {
        for (const QString &extension : matrix.extensions) {
            const bool fits =
                subtitles ? subtitleCopyFits(extension, codec) : audioCopyFits(extension, codec);
            // Never a copy that the muxer refuses; every copy it takes, but for the few
            // avoided on purpose (which must be ones it takes).
            const bool avoided = !subtitles && audioCopyAvoided(extension, codec);
            if (avoided && !matrix.cell(codec, extension))
                wrong.append(
                    QStringLiteral("%1 into %2 avoided but refused anyway").arg(codec, extension));
            // A "+" cell expects a fit, unless the pair is avoided, and a "-" cell expects none. A
            // pair both avoided and refused passes here when fits is false, which is why it is
            // caught separately above.
            if (fits != (matrix.cell(codec, extension) && !avoided))
                wrong.append(QStringLiteral("%1 into %2").arg(codec, extension));
            // Extensions are compared without regard to case, as files are named.
            const bool upper = subtitles ? subtitleCopyFits(extension.toUpper(), codec)
                                         : audioCopyFits(extension.toUpper(), codec);
            // Compared with the lower-case answer rather than the table, so a wrong rule is not
            // listed a second time for its upper-case form.
            if (upper != fits)
                wrong.append(QStringLiteral("%1 into %2").arg(codec, extension.toUpper()));
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
}

void TestMediaMatrix::fixturesMatchThisFfmpeg_data()
{
    rulesFollowTheFixtures_data();
}

// The order matters: the video and the subtitle inputs are written first, because measure() only
// refers to them by path.
void TestMediaMatrix::fixturesMatchThisFfmpeg()
{
    QFETCH(QString, fixture);
    QFETCH(bool, subtitles);

    QString error;
    const Matrix expected = readMatrix(fixture, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const QString work = dir.filePath(subtitles ? QStringLiteral("s") : QStringLiteral("a"));
    QVERIFY(QDir().mkpath(work));
    // A tiny H.264 picture, as every job writes one.
    QVERIFY(
        TestSupport::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x64:d=1:r=10", "-c:v", "libx264",
                                "-pix_fmt", "yuv420p", QDir(work).filePath("video.mkv")}));
    QList<Source> sources;
    if (subtitles) {
        QFile srt(QDir(work).filePath("text.srt"));
        QVERIFY(srt.open(QIODevice::WriteOnly));
        // Both cues, 0.2 to 0.6 s and 0.7 to 0.9 s, lie within the one-second video.
        srt.write("1\n00:00:00,200 --> 00:00:00,600\none\n\n2\n00:00:00,700 --> "
                  "00:00:00,900\ntwo\n\n");
        srt.close();
        // The script's standard output becomes the .sup file. It is given 64 and 64, the width and
        // height of the video.
        QProcess sup;
        sup.setStandardOutputFile(QDir(work).filePath("bitmap.sup"));
        sup.start(QStringLiteral("bash"),
                  {QStringLiteral(KIRIMO_CORPUS "/make_sup.sh"), "64", "64"});
        // waitForFinished() also returns false when the process could not start, so a system
        // without bash fails here.
        QVERIFY(sup.waitForFinished(-1) && sup.exitCode() == 0);
        sources = subtitleSources(work);
    } else {
        sources = audioSources();
    }

    const Matrix measured = measure(work, sources, subtitles, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QStringList differences;
    // Goes by the fixture's rows and columns. A row missing from the measurement reads as refused,
    // and an additional one is not visited at all, hence the comparison of the lists afterwards.
    for (const QString &codec : expected.codecs) {
        for (const QString &extension : expected.extensions) {
            const bool now = measured.cell(codec, extension);
            if (now != expected.cell(codec, extension))
                differences.append(
                    QStringLiteral("%1 into %2 is %3 here")
                        .arg(codec, extension,
                             now ? QStringLiteral("copied") : QStringLiteral("refused")));
        }
    }
    if (measured.codecs != expected.codecs || measured.extensions != expected.extensions)
        differences.append(QStringLiteral("the fixture's rows or columns differ from the test's"));

    if (!differences.isEmpty()) {
        // Keep the measured table beside the test program, ready to replace the fixture.
        const QString keep =
            QDir(QCoreApplication::applicationDirPath())
                .filePath(QStringLiteral("measured_%1").arg(QFileInfo(fixture).fileName()));
        QFile out(keep);
        if (out.open(QIODevice::WriteOnly | QIODevice::Text)) {
            QFile in(fixture);
            // The leading "#" lines of the fixture are carried over, so the new table keeps its
            // explanation. Reading stops at the first other line, even a blank one.
            QString heading;
            if (in.open(QIODevice::ReadOnly | QIODevice::Text)) {
                QTextStream lines(&in);
                while (!lines.atEnd()) {
                    const QString line = lines.readLine();
                    if (!line.startsWith(QLatin1Char('#')))
                        break;
                    heading += line + QLatin1Char('\n');
                }
            }
            out.write(formatMatrix(measured, heading).toUtf8());
        }
        QFAIL(qPrintable(QStringLiteral("%1 (measured table: %2)")
                             .arg(differences.join(QStringLiteral("; ")), keep)));
    }
}

// Works in three rounds: make the clips, copy their streams, read the copies. Each round reads
// files of the one before and so starts after it has ended. If a clip cannot be made, error is set
// and the matrix has its extensions but no rows.
Matrix TestMediaMatrix::measure(const QString &work, const QList<Source> &sources, bool subtitles,
                                QString *error)
{
    Matrix matrix;
    matrix.extensions = knownExtensions();
    const QString video = QDir(work).filePath(QStringLiteral("video.mkv"));

    QList<QStringList> makes;
    QStringList clips;
    for (const Source &source : sources) {
        const QString clip =
            QDir(work).filePath(QStringLiteral("%1.%2").arg(source.codec, source.container));
        clips.append(clip);
        // source.args has to follow the video input, since it adds the second input and the maps
        // that refer to both.
        makes.append(QStringList{"-hide_banner", "-loglevel", "error", "-y", "-i", video} +
                     source.args + QStringList{"-c:v", "libx264", "-preset", "ultrafast", clip});
    }
    const QList<bool> made = runAll(makes, TestSupport::ffmpeg());
    for (qsizetype i = 0; i < sources.size(); ++i) {
        if (!made.at(i)) {
            *error = QStringLiteral("cannot make a clip with %1").arg(sources.at(i).codec);
            return matrix;
        }
    }

    // Copy the stream into each container, the video encoded as a job encodes it; then the
    // result must open and hold the stream (audio: decode it).
    const QString map = subtitles ? QStringLiteral("0:s") : QStringLiteral("0:a");
    const QString codecOption = subtitles ? QStringLiteral("-c:s") : QStringLiteral("-c:a");
    // The two lists grow together, one entry each per cell, codec by codec and extension by
    // extension. The final loop relies on this order.
    QList<QStringList> copies;
    QList<QStringList> checks;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        for (const QString &extension : std::as_const(matrix.extensions)) {
            // Written as a job writes it: the container chosen by the result's extension, under
            // the temporary name.
            const QString result = QDir(work).filePath(
                QStringLiteral("out_%1.%2").arg(sources.at(i).codec, extension));
            // The temporary name does not end in the container's extension, so
            // containerArguments() is given the result path instead.
            const QString output = temporaryOutputPath(result);
            copies.append(QStringList{"-hide_banner", "-loglevel", "error", "-y", "-i", clips.at(i),
                                      "-map", "0:v:0", "-map", map, "-c:v", "libx264", "-preset",
                                      "ultrafast", "-pix_fmt", "yuv420p", codecOption, "copy"} +
                          containerArguments(result) + QStringList{output});
            if (subtitles)
                checks.append(QStringList{"-hide_banner", "-loglevel", "error", "-i", output,
                                          "-map", "0:s:0", "-c", "copy", "-f", "null", "-"});
            else
                checks.append(QStringList{"-hide_banner", "-loglevel", "error", "-i", output,
                                          "-map", "0:a:0", "-f", "null", "-"});
        }
    }
    // Checks run for every cell, even after a refused copy; the cell needs both to succeed, so it
    // stays "-" whatever the check says.
    const QList<bool> copied = runAll(copies, TestSupport::ffmpeg());
    const QList<bool> readable = runAll(checks, TestSupport::ffmpeg());

    // Counts through the flat lists in the order they were filled. With 3 extensions, the first
    // cell of the second codec is at index 3.
    qsizetype k = 0;
    for (const Source &source : sources) {
        matrix.codecs.append(source.codec);
        for (const QString &extension : std::as_const(matrix.extensions)) {
            matrix.cells[source.codec][extension] = copied.at(k) && readable.at(k);
            ++k;
        }
    }
    return matrix;
}

// Creates a QCoreApplication without a window system, which applicationDirPath() needs.
QTEST_GUILESS_MAIN(TestMediaMatrix)
#include "tst_mediamatrix.moc"
