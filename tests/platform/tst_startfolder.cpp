/*
 * Checks the free function startedFromZipView against a table of program folders, temporary
 * folders and a flag for ffmpeg.exe beside the program. The _data slot fills the table, and Qt
 * Test then runs the test slot once for each row, which fetches its columns by name. The rows are
 * plain strings: the test creates none of the folders they name.
 */
#include "platform/StartFolder.h"

#include <QDir>
#include <QTest>

// A start from inside the zip: under the temporary folder, with no ffmpeg.exe beside.
class tst_StartFolder : public QObject
{
    Q_OBJECT

private slots:
    void startedFromZipView_data();
    void startedFromZipView();
};

void tst_StartFolder::startedFromZipView_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("temp");
    QTest::addColumn<bool>("ffmpegBeside");
    QTest::addColumn<bool>("fromZip");

    const QString temp = QStringLiteral("C:\\Users\\taro\\AppData\\Local\\Temp");
    const QString explorer =
        QStringLiteral("C:/Users/taro/AppData/Local/Temp/Temp1_Kirimo-1.0.0-windows-x64.zip/"
                       "Kirimo-1.0.0");
    QTest::newRow("Explorer's zip view") << explorer << temp << false << true;
    // Same folders as the row above, so the flag alone must turn the answer to false.
    QTest::newRow("Explorer's zip view, ffmpeg.exe beside") << explorer << temp << true << false;
    QTest::newRow("7-Zip") << QStringLiteral("C:\\Users\\taro\\AppData\\Local\\Temp\\7zO4C21A3B9")
                           << temp << false << true;
    QTest::newRow("directly in the temporary folder") << temp << temp << false << true;
    // Letter case, slash direction and the trailing separator differ at once, and the folder still
    // counts as inside.
    QTest::newRow("other case, trailing separator")
        << QStringLiteral("c:\\users\\TARO\\appdata\\local\\temp\\Rar$EXa1234.5678")
        << QStringLiteral("C:/Users/taro/AppData/Local/Temp/") << false << true;
    QTest::newRow("dots in the path")
        << QStringLiteral("C:/Users/taro/AppData/Local/Temp/../Temp/x") << temp << false << true;
    QTest::newRow("extracted into Downloads")
        << QStringLiteral("C:\\Users\\taro\\Downloads\\Kirimo-1.0.0") << temp << false << false;
    // TempKirimo begins with the letters of Temp, so a bare prefix comparison would say true here.
    QTest::newRow("a folder that only begins like it")
        << QStringLiteral("C:\\Users\\taro\\AppData\\Local\\TempKirimo\\Kirimo-1.0.0") << temp
        << false << false;
    QTest::newRow("the temporary folder's parent")
        << QStringLiteral("C:\\Users\\taro\\AppData\\Local") << temp << false << false;
    QTest::newRow("no temporary folder") << explorer << QString() << false << false;
    // This system's own temporary folder, in the form Qt gives it (long names on Windows).
    QTest::newRow("this system's temporary folder")
        << QDir::toNativeSeparators(QDir::tempPath() +
                                    QStringLiteral("/Temp1_Kirimo.zip/Kirimo-1.0.0"))
        << QDir::tempPath() << false << true;
}

void tst_StartFolder::startedFromZipView()
{
    QFETCH(QString, program);
    QFETCH(QString, temp);
    QFETCH(bool, ffmpegBeside);
    QFETCH(bool, fromZip);
    // The :: is needed: inside the class the plain name finds the test slot, which takes no
    // arguments.
    QCOMPARE(::startedFromZipView(program, temp, ffmpegBeside), fromZip);
}

QTEST_APPLESS_MAIN(tst_StartFolder)
#include "tst_startfolder.moc"
