#pragma once

#include <QString>

// The window's stored choices: their keys, their defaults and what counts as a valid value. A
// value that is missing or not valid reads as the default; reading never writes. Folders are
// stored with the system's own separators and read in either form, and are returned with "/".
class Settings
{
public:
    // 0 (high) to 2 (small), 1 by default; a number beyond them reads as the nearest.
    int quality() const;
    void setQuality(int level);

    // ffmpeg's name of the chosen encoder; empty for the automatic choice.
    QString encoderName() const;
    void setEncoderName(const QString &name);

    // The folder of the last chosen input; empty when none was chosen.
    QString inputDir() const;
    void setInputDir(const QString &dir);

    // Where the results go; empty: beside the input.
    QString outputDir() const;
    // An empty dir removes the choice.
    void setOutputDir(const QString &dir);

    // A resolution choice (0: as it is).
    int resolution() const;
    void setResolution(int maxShortSide);

    bool sizeLimitOn() const;
    void setSizeLimitOn(bool on);
    int sizeLimitMb() const;
    void setSizeLimitMb(int mb);

    // Parts kept after a stop, so that a later overwrite question can say what it would
    // replace: the saved length of the part at path while the file is still the one kept (its
    // size and modification time unchanged), -1 else. The newest 20 are kept.
    void rememberKeptPart(const QString &path, double savedSec);
    double keptPartSeconds(const QString &path) const;

    // Where the file dialogs open: the last folder when it still exists, else the user's video
    // folder (the home folder where the system names none).
    QString inputDialogDir() const;
    QString outputDialogDir() const;
};
