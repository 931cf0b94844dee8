/*
 * Keeps the window's choices in QSettings and makes sure that what comes out is usable. Nothing is
 * cached: a getter opens the store, reads the raw value and passes it through a helper that trims
 * it or falls back, so a hand-edited or damaged value does no harm further on. The default
 * QSettings constructor is used throughout, so the application's and organization's names must be
 * set before the first call. The kept parts are a list of text entries: rememberKeptPart writes
 * them, and keptPartSeconds finds one again by comparing it with the file as it is now.
 */
#include "app/Settings.h"

#include "engine/Scaling.h"
#include "engine/SizeTarget.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

#include <algorithm>

namespace {

// These names are the stored format: after a rename the user's earlier value is no longer found
// and the default is read.
const char QualityKey[] = "quality";
const char EncoderKey[] = "encoder";
const char InputDirKey[] = "inputDir";
const char OutputDirKey[] = "outputDir";
const char ResolutionKey[] = "resolution";
const char SizeLimitOnKey[] = "sizeLimitOn";
const char SizeLimitMbKey[] = "sizeLimitMb";

constexpr int DefaultQuality = 1;

// One entry a file, "size<TAB>modified ms<TAB>saved seconds<TAB>path", the newest last.
const char KeptPartsKey[] = "keptParts";
constexpr int KeptPartsKept = 20;

// Size and time are read from the disk at the moment of the call, so the file must be completely
// written before it is remembered. The path is filled in last, because a later arg would take a
// "%1" inside a file name for a place marker.
QString keptPartEntry(const QString &path, double savedSec)
{
    const QFileInfo file(path);
    return QStringLiteral("%1\t%2\t%3\t%4")
        .arg(file.size())
        .arg(file.lastModified().toMSecsSinceEpoch())
        .arg(savedSec)
        .arg(QDir::toNativeSeparators(file.absoluteFilePath()));
}

// A stored switch: true or false as QSettings writes them; anything else means off.
bool storedSwitch(const QVariant &value)
{
    // The type depends on where the value comes from: one read back from a settings file can be
    // text, one set in this process can still be a bool.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString().trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1");
}

// A stored whole number, or fallback when there is none or it is not one.
int storedNumber(const QVariant &value, int fallback)
{
    bool ok = false;
    // Read through text, so a stored number and its written form work alike. A missing value
    // becomes an empty text, which fails to convert like "2.5" or "abc" and gives fallback.
    const int number = value.toString().trimmed().toInt(&ok);
    return ok ? number : fallback;
}

QString storedFolder(const char *key)
{
    return QDir::fromNativeSeparators(QSettings().value(QLatin1String(key)).toString().trimmed());
}

void storeFolder(const char *key, const QString &dir)
{
    // A dir of nothing but spaces counts as empty too, and the key is removed rather than stored
    // blank.
    if (dir.trimmed().isEmpty())
        QSettings().remove(QLatin1String(key));
    else
        QSettings().setValue(QLatin1String(key), QDir::toNativeSeparators(dir.trimmed()));
}

// isDir also turns down a last path that has since become a file.
QString dialogDir(const QString &last)
{
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && QFileInfo(videos).isDir())
        return videos;
    return QDir::homePath();
}

} // namespace

// Stored 7 gives 2 and -5 gives 0, while "abc" gives the default 1.
int Settings::quality() const
{
    // A number beyond the levels means the nearest one; anything else the default.
    return std::clamp(storedNumber(QSettings().value(QLatin1String(QualityKey)), DefaultQuality), 0,
                      2);
}

void Settings::setQuality(int level)
{
    QSettings().setValue(QLatin1String(QualityKey), std::clamp(level, 0, 2));
}

QString Settings::encoderName() const
{
    return QSettings().value(QLatin1String(EncoderKey)).toString().trimmed();
}

void Settings::setEncoderName(const QString &name)
{
    QSettings().setValue(QLatin1String(EncoderKey), name);
}

QString Settings::inputDir() const
{
    return storedFolder(InputDirKey);
}

void Settings::setInputDir(const QString &dir)
{
    storeFolder(InputDirKey, dir);
}

QString Settings::outputDir() const
{
    return storedFolder(OutputDirKey);
}

void Settings::setOutputDir(const QString &dir)
{
    storeFolder(OutputDirKey, dir);
}

int Settings::resolution() const
{
    // Checked on reading as well as on writing, since the stored number need not have come from
    // setResolution.
    return validResolution(storedNumber(QSettings().value(QLatin1String(ResolutionKey)), 0));
}

void Settings::setResolution(int maxShortSide)
{
    QSettings().setValue(QLatin1String(ResolutionKey), validResolution(maxShortSide));
}

bool Settings::sizeLimitOn() const
{
    return storedSwitch(QSettings().value(QLatin1String(SizeLimitOnKey)));
}

void Settings::setSizeLimitOn(bool on)
{
    QSettings().setValue(QLatin1String(SizeLimitOnKey), on);
}

int Settings::sizeLimitMb() const
{
    return validSizeLimitMb(
        storedNumber(QSettings().value(QLatin1String(SizeLimitMbKey)), DefaultSizeLimitMb));
}

void Settings::setSizeLimitMb(int mb)
{
    QSettings().setValue(QLatin1String(SizeLimitMbKey), validSizeLimitMb(mb));
}

void Settings::rememberKeptPart(const QString &path, double savedSec)
{
    QSettings settings;
    QStringList parts = settings.value(QLatin1String(KeptPartsKey)).toStringList();
    // The tab in front makes the whole path field match. Without it "/b.mp4" would also match the
    // entry of "/a/b.mp4".
    const QString suffix =
        QLatin1Char('\t') + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    // The older entry of the same path goes first, so a path has one entry at most and remembering
    // it again makes it the newest.
    parts.erase(std::remove_if(parts.begin(), parts.end(),
                               [&suffix](const QString &entry) { return entry.endsWith(suffix); }),
                parts.end());
    parts.append(keptPartEntry(path, savedSec));
    // Drops from the front, where the oldest are: 21 entries give mid(1), 20 or fewer give mid(0).
    settings.setValue(QLatin1String(KeptPartsKey),
                      parts.mid(std::max(0, int(parts.size()) - KeptPartsKept)));
}

double Settings::keptPartSeconds(const QString &path) const
{
    // Describes the file as it is now, in the stored form, so that the fields can be compared as
    // text. The 0 only fills the seconds field, which is not compared.
    const QStringList now = keptPartEntry(path, 0).split(QLatin1Char('\t'));
    const QStringList parts = QSettings().value(QLatin1String(KeptPartsKey)).toStringList();
    for (const QString &entry : parts) {
        const QStringList fields = entry.split(QLatin1Char('\t'));
        if (fields.size() == 4 && fields.at(0) == now.at(0) && fields.at(1) == now.at(1) &&
            fields.at(3) == now.at(3))
            return fields.at(2).toDouble();
    }
    return -1;
}

QString Settings::inputDialogDir() const
{
    return dialogDir(inputDir());
}

QString Settings::outputDialogDir() const
{
    return dialogDir(outputDir());
}
