#include "engine/Containers.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

const QSet<QString> &mp4Codecs()
{
    static const QSet<QString> codecs{
        QStringLiteral("aac"),  QStringLiteral("mp3"),  QStringLiteral("mp2"),
        QStringLiteral("ac3"),  QStringLiteral("eac3"), QStringLiteral("alac"),
        QStringLiteral("opus"), QStringLiteral("flac"),
    };
    return codecs;
}

bool isPcm(const QString &codec)
{
    return codec.startsWith(QLatin1String("pcm_"));
}

} // namespace

ContainerClass containerClass(const QString &extension)
{
    static const QHash<QString, ContainerClass> classes{
        {QStringLiteral("mp4"), ContainerClass::Mp4Family},
        {QStringLiteral("m4v"), ContainerClass::Mp4Family},
        {QStringLiteral("3gp"), ContainerClass::Mp4Family},
        {QStringLiteral("mov"), ContainerClass::Mov},
        {QStringLiteral("mkv"), ContainerClass::Matroska},
        {QStringLiteral("avi"), ContainerClass::Avi},
        {QStringLiteral("ts"), ContainerClass::MpegTs},
        {QStringLiteral("mts"), ContainerClass::MpegTs},
        {QStringLiteral("m2ts"), ContainerClass::MpegTs},
        {QStringLiteral("wmv"), ContainerClass::Asf},
        {QStringLiteral("asf"), ContainerClass::Asf},
        {QStringLiteral("flv"), ContainerClass::Flv},
    };
    return classes.value(extension.toLower(), ContainerClass::Other);
}

bool audioFitsContainer(ContainerClass container, const QString &codec)
{
    static const QSet<QString> avi{QStringLiteral("mp3"), QStringLiteral("mp2"),
                                   QStringLiteral("ac3"), QStringLiteral("aac")};
    static const QSet<QString> mpegTs{QStringLiteral("aac"),  QStringLiteral("mp3"),
                                      QStringLiteral("mp2"),  QStringLiteral("ac3"),
                                      QStringLiteral("eac3"), QStringLiteral("opus")};
    static const QSet<QString> asf{QStringLiteral("wmav1"),  QStringLiteral("wmav2"),
                                   QStringLiteral("wmapro"), QStringLiteral("mp3"),
                                   QStringLiteral("aac"),    QStringLiteral("ac3")};
    static const QSet<QString> flv{QStringLiteral("aac"), QStringLiteral("mp3")};

    switch (container) {
    case ContainerClass::Mp4Family:
        return mp4Codecs().contains(codec);
    case ContainerClass::Mov:
        return mp4Codecs().contains(codec) || isPcm(codec);
    case ContainerClass::Matroska:
        return true;
    case ContainerClass::Avi:
        return avi.contains(codec) || isPcm(codec);
    case ContainerClass::MpegTs:
        return mpegTs.contains(codec);
    case ContainerClass::Asf:
        return asf.contains(codec);
    case ContainerClass::Flv:
        return flv.contains(codec);
    case ContainerClass::Other:
        break;
    }
    return false;
}

bool allAudioFits(const QString &extension, const QStringList &codecs)
{
    const ContainerClass container = containerClass(extension);
    for (const QString &codec : codecs) {
        if (!audioFitsContainer(container, codec))
            return false;
    }
    return true;
}

QString outputExtension(const QString &suffix)
{
    if (containerClass(suffix) == ContainerClass::Other)
        return QStringLiteral("mp4");
    return suffix.toLower();
}

QString outputPathFor(const QString &inputPath, const QString &outputDir)
{
    const QFileInfo input(inputPath);
    const QString folder = outputDir.isEmpty() ? input.absolutePath() : outputDir;
    const QString name =
        input.completeBaseName() + QStringLiteral("_compressed.") + outputExtension(input.suffix());
    return QDir(folder).filePath(name);
}
