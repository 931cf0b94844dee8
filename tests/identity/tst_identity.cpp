/*
 * Checks the icon on two levels: the resource entry against the file in the source tree, then each
 * image as Qt's ICO reader decodes it. The data function pairs an image index with the side
 * expected there, so the order of the images in the file counts, and every pair gets a reader of
 * its own.
 */
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QResource>
#include <QTest>

// The icon compiled into the program: present, stored as it is, and holding every size.
class tst_Identity : public QObject
{
    Q_OBJECT

private slots:
    void iconResource();
    void iconImages_data();
    void iconImages();
};

static const QString IconPath = QStringLiteral(":/app_icon.ico");

void tst_Identity::iconResource()
{
    const QResource resource(IconPath);
    QVERIFY(resource.isValid());
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);

    // The collection carries the committed file, byte for byte.
    QFile committed(QStringLiteral(KIRIMO_SOURCE_DIR "/resources/app_icon.ico"));
    QVERIFY(committed.open(QIODevice::ReadOnly));
    QCOMPARE(resource.uncompressedData(), committed.readAll());

    QImageReader reader(IconPath);
    QCOMPARE(reader.format(), QByteArray("ico"));
    // Has to agree with the nine rows of iconImages_data, or an added image would go unchecked.
    QCOMPARE(reader.imageCount(), 9);
}

void tst_Identity::iconImages_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("side");

    const int sides[] = {16, 20, 24, 32, 40, 48, 64, 128, 256};
    for (int i = 0; i < 9; ++i)
        QTest::addRow("%d px", sides[i]) << i << sides[i];
}

void tst_Identity::iconImages()
{
    QFETCH(int, index);
    QFETCH(int, side);

    QImageReader reader(IconPath);
    QVERIFY(reader.jumpToImage(index));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), QSize(side, side));
    QCOMPARE(image.depth(), 32);
    QVERIFY(image.hasAlphaChannel());
    // Drawn, not empty: clear corners around an opaque middle.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(image.pixelColor(side - 1, side - 1).alpha(), 0);
    // Sampled halfway across and a quarter down: for side 16 that is the pixel (8, 4).
    QCOMPARE(image.pixelColor(side / 2, side / 4).alpha(), 255);
}

QTEST_GUILESS_MAIN(tst_Identity)

#include "tst_identity.moc"
