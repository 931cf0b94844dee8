#pragma once

#include <QDateTime>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

// What ffmpeg's description of an input ("ffmpeg -i FILE", on standard error) says about the
// file. Read by inspectionInfo(), a pure function of those lines.

enum class StreamType : int
{
    Video = 0,
    Audio = 1,
    Subtitle = 2,
    Data = 3,
    Attachment = 4,
};

struct StreamInfo
{
    StreamType type = StreamType::Data;
    int index = -1;   // the N of "Stream #0:N"
    QString codec;    // ffmpeg's codec name ("h264", "aac", "subrip"; "none" when unknown)
    QString codecTag; // the container's tag for it ("avc1", "tmcd"), where ffmpeg shows one
    QString language; // "jpn", "und"; empty when the line names none
    bool isDefault = false;
    bool attachedPicture = false; // cover art shown as a video stream

    // Video.
    QString pixelFormat; // "yuv420p10le"
    int width = -1;      // coded size, before any display rotation
    int height = -1;
    QString colorRange;     // "tv", "pc"; empty when not stated
    QString colorSpace;     // matrix: "bt709", "bt2020nc"; empty when not stated
    QString colorPrimaries; // "bt709", "bt2020"
    QString colorTransfer;  // "bt709", "smpte2084" (PQ), "arib-std-b67" (HLG)
    double rotationDeg = 0; // display rotation from the display matrix, as ffmpeg prints it
    double fps = -1;
    // The base rate that ffmpeg guesses the frames' times are counted in ("tbr"); an average
    // rate clearly away from it shows frames that do not come at one rate.
    double baseFps = -1;

    // Audio.
    int sampleRateHz = -1;
    QString channelLayout; // "mono", "stereo", "5.1(side)", "3 channels"
    int bitrateKbps = -1;  // audio and video, where the line gives it
};

// How the run of ffmpeg that read a file ended. Only a finished reading says anything about
// the file; the others say nothing of it, for good or bad.
enum class ReadingEnd : int
{
    Finished = 0,  // ffmpeg ended by itself (its exit code is 1 without an output: normal)
    FailedToStart, // ffmpeg could not be started
    Crashed,       // ffmpeg crashed
    TimedOut,      // ffmpeg hung and was killed
};

// What identifies one version of a file: where it is, its size, when it was last written and
// when it was made, so that a file replaced by another of the same size and time is told apart
// where the system records the making.
struct FileStamp
{
    QString canonicalPath;
    qint64 size = -1;
    QDateTime modified;
    QDateTime born;

    bool isValid() const { return !canonicalPath.isEmpty(); }
    bool operator==(const FileStamp &other) const
    {
        return canonicalPath == other.canonicalPath && size == other.size &&
               modified == other.modified && born == other.born;
    }
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
};
// The stamp of the file at path now; an invalid stamp when there is no such file.
FileStamp fileStamp(const QString &path);

struct InputInfo
{
    ReadingEnd readingEnd = ReadingEnd::Finished;
    FileStamp stamp;         // the file as it was when the reading began, where it was taken
    bool opened = false;     // ffmpeg printed an "Input #0" description at all
    QString formatName;      // the demuxer's names: "mov,mp4,m4a,3gp,3g2,mj2"
    double durationSec = -1; // -1 when not stated (N/A) or not positive
    double startSec = 0;
    int bitrateKbps = -1;
    QList<StreamInfo> streams; // in the order ffmpeg lists them, which is the index order

    QList<StreamInfo> streamsOf(StreamType type) const;
    QStringList audioCodecs() const;
    // The video stream to compress: the first one that is not cover art (or, failing that, the
    // first video stream); nullptr when the input has no video stream.
    const StreamInfo *mainVideo() const;
    // Whether ffmpeg read the file and found a video in it (cover art alone is none).
    bool hasVideo() const;
    // Whether this is a finished reading of the file at path as the file is now: taken where
    // it is and stamped the same, so that what it says of the file still holds.
    bool describes(const QString &path) const;
    // Position of the main video among the input's video streams (for "-map 0:v:N"); 0 when
    // there is no video stream.
    int mainVideoOrdinal() const;
};

// Lines of an input's description kept for reading its streams; far more than any real file
// prints, and a bound for one that floods.
constexpr int InspectionLineLimit = 5000;

// Reads the lines ffmpeg writes for "-i FILE" (trimmed or not). Only input #0 is read; lines
// after it (a second input, "Output #0", "Stream mapping:", progress) are ignored.
InputInfo inspectionInfo(const QStringList &lines);

// Whether a transfer characteristic is one of high dynamic range video: PQ or HLG.
bool isHdrTransfer(const QString &transfer);

// The picture size as shown: width and height swapped for a rotation of 90 or 270 degrees.
// An invalid size when the stream gives none.
QSize displaySize(const StreamInfo &video);
