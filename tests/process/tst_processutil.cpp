#include "process/ProcessUtil.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString FfmpegName = TestSupport::ffmpegFileName();

} // namespace

// The child-process helpers: a child started through them ends when the program is killed
// and otherwise runs undisturbed; and where ffmpeg is looked for. This program lives in a
// folder of its own, because some cases put an ffmpeg beside it.
class tst_ProcessUtil : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void childEndsWithProgram_data();
    void childEndsWithProgram();
    void tiedChildRunsToItsEnd();

    void findFfmpeg_data();
    void findFfmpeg();

private:
    QString besidePath() const;
    void removeBeside();

    QByteArray savedPath;
    QList<qint64> strays;
};

QString tst_ProcessUtil::besidePath() const
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(FfmpegName);
}

void tst_ProcessUtil::removeBeside()
{
    QFile::remove(besidePath());
    QDir().rmdir(besidePath());
}

void tst_ProcessUtil::initTestCase()
{
    TestSupport::watchProcessWarnings();
    savedPath = qgetenv("PATH");
    // Left over from an interrupted run, it would change what findFfmpeg sees.
    removeBeside();
    QVERIFY(!QFileInfo::exists(besidePath()));
}

void tst_ProcessUtil::cleanup()
{
    for (qint64 pid : std::as_const(strays))
        TestSupport::killProcess(pid);
    strays.clear();
    removeBeside();
    qputenv("PATH", savedPath);
    TestSupport::verifyClean();
}

void tst_ProcessUtil::childEndsWithProgram_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("survives");

    QTest::newRow("through the helpers") << QStringLiteral("tied") << false;
    QTest::newRow("plain QProcess") << QStringLiteral("untied") << true;
}

void tst_ProcessUtil::childEndsWithProgram()
{
    QFETCH(QString, mode);
    QFETCH(bool, survives);

    // The helper runs the real ffmpeg on a slow endless source: it would run for ten minutes.
    QProcess helper;
    helper.start(QStringLiteral(TIEHELPER),
                 {mode, TestSupport::ffmpeg(), QStringLiteral("-hide_banner"),
                  QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-nostats"),
                  QStringLiteral("-nostdin"), QStringLiteral("-re"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=s=64x64:r=5:d=600"), QStringLiteral("-f"),
                  QStringLiteral("null"), QStringLiteral("-")});
    QVERIFY2(helper.waitForStarted(), qPrintable(helper.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(helper.canReadLine(), 60000);
    bool isNumber = false;
    const qint64 ffmpegPid = helper.readLine().trimmed().toLongLong(&isNumber);
    QVERIFY(isNumber && ffmpegPid > 0);
    strays.append(ffmpegPid);
    QCOMPARE(TestSupport::processName(ffmpegPid), FfmpegName);

    // Killed outright: the helper gets no chance to clean up after itself.
    helper.kill();
    QVERIFY(helper.waitForFinished(30000));
    QCOMPARE(helper.exitStatus(), QProcess::CrashExit);

    if (survives) {
        // The tie acts while the helper exits, before its end reaches us; give a tied child
        // the moment it would need to go, then it must still be there.
        QTest::qWait(500);
        QVERIFY(TestSupport::isAlive(ffmpegPid));
    } else {
        // A dead child that nobody has reaped yet counts as gone.
        QTRY_VERIFY_WITH_TIMEOUT(!TestSupport::isAlive(ffmpegPid), 30000);
    }
}

void tst_ProcessUtil::tiedChildRunsToItsEnd()
{
    // The tie must not cut short a child whose parent lives: a real encode runs to its end.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString output = dir.filePath(QStringLiteral("clip.mp4"));

    QProcess child;
    ProcessUtil::prepareChild(child);
    connect(&child, &QProcess::started, this, [&child] { ProcessUtil::attachToJob(child); });
    QSignalSpy finished(&child, &QProcess::finished);
    child.start(TestSupport::ffmpeg(),
                {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                 QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-f"),
                 QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("testsrc2=size=320x180:rate=25:duration=3"), QStringLiteral("-c:v"),
                 QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                 output});
    QVERIFY(finished.wait(120000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardError(), QByteArray());
    QCOMPARE(TestSupport::probeCodecs(output, QStringLiteral("v")),
             QStringList{QStringLiteral("h264")});
    QVERIFY(qAbs(TestSupport::probeDuration(output) - 3.0) < 0.2);
}

void tst_ProcessUtil::findFfmpeg_data()
{
    // beside: nothing, a file or a folder of ffmpeg's name beside this executable.
    // path: the PATH folders in order, each a list of entries to make there: a name makes a
    // runnable program of that name, "plain:NAME" a file that is not executable (Linux),
    // "dir:NAME" a folder.
    // expected: "beside", "N/NAME" for that entry of PATH folder N, or "" for none.
    // folder: the PATH folders are called folder + N.
    QTest::addColumn<QString>("beside");
    QTest::addColumn<QList<QStringList>>("path");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("folder");

    const QString onPath = QStringLiteral("0/") + FfmpegName;
    QTest::newRow("beside wins over PATH")
        << QStringLiteral("file") << QList<QStringList>{{FfmpegName}} << QStringLiteral("beside")
        << QString();
    QTest::newRow("beside, nothing on PATH")
        << QStringLiteral("file") << QList<QStringList>{} << QStringLiteral("beside") << QString();
    QTest::newRow("folder beside counts")
        << QStringLiteral("folder") << QList<QStringList>{{FfmpegName}} << QStringLiteral("beside")
        << QString();
    QTest::newRow("PATH when none beside")
        << QString() << QList<QStringList>{{FfmpegName}} << onPath << QString();
    QTest::newRow("first PATH folder that has it")
        << QString() << QList<QStringList>{{}, {FfmpegName}, {FfmpegName}}
        << QStringLiteral("1/") + FfmpegName << QString();
    QTest::newRow("folder of that name on PATH is passed over")
        << QString() << QList<QStringList>{{QStringLiteral("dir:") + FfmpegName}, {FfmpegName}}
        << QStringLiteral("1/") + FfmpegName << QString();
    QTest::newRow("neither") << QString() << QList<QStringList>{{}} << QString() << QString();
    // Windows: the ANSI code page of a Windows in another language cannot spell this name.
    QTest::newRow("Japanese folder name")
        << QString() << QList<QStringList>{{}, {FfmpegName}} << QStringLiteral("1/") + FfmpegName
        << QStringLiteral("ツール ");
#ifdef Q_OS_WIN
    // A batch file would get the "q" and the kill instead of ffmpeg.
    QTest::newRow("batch files in an earlier folder")
        << QString()
        << QList<QStringList>{{QStringLiteral("ffmpeg.bat"), QStringLiteral("ffmpeg.cmd")},
                              {QStringLiteral("ffmpeg.cmd")},
                              {FfmpegName}}
        << QStringLiteral("2/") + FfmpegName << QString();
    QTest::newRow("only other kinds of program")
        << QString()
        << QList<QStringList>{{QStringLiteral("ffmpeg.cmd"), QStringLiteral("ffmpeg.bat"),
                               QStringLiteral("ffmpeg.com"), QStringLiteral("ffmpeg")}}
        << QString() << QString();
#else
    QTest::newRow("non-executable on PATH")
        << QString() << QList<QStringList>{{QStringLiteral("plain:ffmpeg")}} << QString()
        << QString();
#endif
}

void tst_ProcessUtil::findFfmpeg()
{
    QFETCH(QString, beside);
    QFETCH(QList<QStringList>, path);
    QFETCH(QString, expected);
    QFETCH(QString, folder);

    QTemporaryDir pathRoot;
    QVERIFY(pathRoot.isValid());
    QStringList folders;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QString folderPath = pathRoot.filePath(folder + QString::number(i));
        QVERIFY(QDir().mkdir(folderPath));
        folders.append(QDir::toNativeSeparators(folderPath));
        for (QString entry : path.at(i)) {
            if (entry.startsWith(QLatin1String("dir:"))) {
                QVERIFY(QDir(folderPath).mkdir(entry.mid(4)));
                continue;
            }
            const bool plain = entry.startsWith(QLatin1String("plain:"));
            if (plain)
                entry = entry.mid(6);
            QFile file(QDir(folderPath).filePath(entry));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(entry.endsWith(QLatin1String(".exe")) ? "MZ" : "#!/bin/sh\nexit 0\n");
            file.close();
            QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
            if (!plain)
                permissions |= QFile::ExeOwner;
            QVERIFY(file.setPermissions(permissions));
        }
    }
    TestSupport::setPathVariable(folders);

    if (beside == QLatin1String("file")) {
        QFile file(besidePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (beside == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(besidePath()));
    }

    const QString found = ProcessUtil::findFfmpeg();
    // The one found beside the program is the shipped one, and only that one.
    QCOMPARE(ProcessUtil::isBesideProgram(found), expected == QLatin1String("beside"));
    if (expected == QLatin1String("beside")) {
        QCOMPARE(found, besidePath());
    } else if (!expected.isEmpty()) {
        QVERIFY2(QFileInfo(found).isAbsolute(), qPrintable(found));
        QCOMPARE(found, QDir::cleanPath(pathRoot.filePath(folder + expected)));
    } else {
        QCOMPARE(found, QString());
    }
}

QTEST_GUILESS_MAIN(tst_ProcessUtil)

#include "tst_processutil.moc"
