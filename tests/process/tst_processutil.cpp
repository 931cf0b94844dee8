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

#include <csignal>

// The child-process helpers on Linux: a child started through them ends when the program is
// killed and otherwise runs undisturbed; and where ffmpeg is looked for. This program lives in
// a folder of its own, because some cases put an "ffmpeg" beside it.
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
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ffmpeg"));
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
        ::kill(static_cast<pid_t>(pid), SIGKILL);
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

    QProcess helper;
    helper.start(QStringLiteral(TIEHELPER), {mode, QStringLiteral("600")});
    QVERIFY2(helper.waitForStarted(), qPrintable(helper.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(helper.canReadLine(), 30000);
    bool isNumber = false;
    const qint64 sleepPid = helper.readLine().trimmed().toLongLong(&isNumber);
    QVERIFY(isNumber && sleepPid > 0);
    strays.append(sleepPid);

    QFile comm(QStringLiteral("/proc/%1/comm").arg(sleepPid));
    QVERIFY(comm.open(QIODevice::ReadOnly));
    QCOMPARE(comm.readAll().trimmed(), QByteArray("sleep"));
    QVERIFY(TestSupport::isAlive(sleepPid));

    // SIGKILL: the helper gets no chance to clean up after itself.
    helper.kill();
    QVERIFY(helper.waitForFinished(30000));
    QCOMPARE(helper.exitStatus(), QProcess::CrashExit);

    if (survives) {
        // The death signal goes out while the helper exits, before its end reaches us; give a
        // tied child the moment it would need to go, then it must still be there.
        QTest::qWait(500);
        QVERIFY(TestSupport::isAlive(sleepPid));
    } else {
        // A dead child that nobody has reaped yet counts as gone.
        QTRY_VERIFY_WITH_TIMEOUT(!TestSupport::isAlive(sleepPid), 30000);
    }
}

void tst_ProcessUtil::tiedChildRunsToItsEnd()
{
    // The tie must not cut short a child whose parent lives: a real encode runs to its end.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString output = dir.filePath(QStringLiteral("clip.mp4"));

    QProcess child;
    ProcessUtil::hideConsole(child);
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
    // beside: nothing, a file or a folder named ffmpeg beside this executable.
    // onPath: nothing, an executable script or a plain file named ffmpeg in the only PATH folder.
    // expected: "beside", "path" or "" for none.
    QTest::addColumn<QString>("beside");
    QTest::addColumn<QString>("onPath");
    QTest::addColumn<QString>("expected");

    QTest::newRow("beside wins over PATH")
        << QStringLiteral("file") << QStringLiteral("script") << QStringLiteral("beside");
    QTest::newRow("beside, nothing on PATH")
        << QStringLiteral("file") << QString() << QStringLiteral("beside");
    QTest::newRow("folder beside counts")
        << QStringLiteral("folder") << QStringLiteral("script") << QStringLiteral("beside");
    QTest::newRow("PATH when none beside")
        << QString() << QStringLiteral("script") << QStringLiteral("path");
    QTest::newRow("non-executable on PATH") << QString() << QStringLiteral("plain") << QString();
    QTest::newRow("neither") << QString() << QString() << QString();
}

void tst_ProcessUtil::findFfmpeg()
{
    QFETCH(QString, beside);
    QFETCH(QString, onPath);
    QFETCH(QString, expected);

    QTemporaryDir pathDir;
    QVERIFY(pathDir.isValid());
    qputenv("PATH", QFile::encodeName(pathDir.path()));
    const QString pathFfmpeg = pathDir.filePath(QStringLiteral("ffmpeg"));
    if (!onPath.isEmpty()) {
        QFile script(pathFfmpeg);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 0\n");
        script.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (onPath == QLatin1String("script"))
            permissions |= QFile::ExeOwner;
        QVERIFY(script.setPermissions(permissions));
    }

    if (beside == QLatin1String("file")) {
        QFile file(besidePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (beside == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(besidePath()));
    }

    const QString found = ProcessUtil::findFfmpeg();
    if (expected == QLatin1String("beside")) {
        QCOMPARE(found, besidePath());
    } else if (expected == QLatin1String("path")) {
        QVERIFY2(QFileInfo(found).isAbsolute(), qPrintable(found));
        QCOMPARE(found, QDir::cleanPath(pathFfmpeg));
    } else {
        QCOMPARE(found, QString());
    }
}

QTEST_GUILESS_MAIN(tst_ProcessUtil)

#include "tst_processutil.moc"
