#pragma once

#include "encoders/Encoder.h"
#include "encoders/EncoderArguments.h"
#include "engine/CommandLine.h"
#include "engine/Containers.h"
#include "engine/StderrParse.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// Compressing to a size limit: the bitrate maths, the check that a limit can be reached, the
// rate-control options of each encoder and the progress of a two-pass encode. All are pure
// functions.

// The window's size limit, in whole MB. A limit of N MB means at most N × 1,000,000 bytes: that
// meets the services that count MB in thousands as well as those that count 1024 × 1024 bytes
// (the unit the window shows sizes in).
constexpr int MinSizeLimitMb = 1;
constexpr int MaxSizeLimitMb = 100000;
constexpr int DefaultSizeLimitMb = 25;
constexpr qint64 BytesPerMb = 1000 * 1000;

// The value itself when it is a valid limit, else the default.
int validSizeLimitMb(int mb);

// AAC bitrates a converted audio stream may get under a size limit, highest first. The last is
// the least that still sounds acceptable, and what the check counts audio at, at the least.
const QList<int> &aacBitratesKbps();
constexpr int MinAudioKbps = 32;
// The highest of those that is at most kbpsPerStream (the least of them below it).
int aacKbpsWithin(int kbpsPerStream);

// Below this many bits per pixel and frame, H.264 turns a picture into blocks; a limit that
// leaves less is refused. Frame rates above 30 count as 30: more frames are more alike.
constexpr double MinBitsPerPixel = 0.015;
// The least video bitrate whatever the picture (tiny pictures still need their headers).
constexpr int MinVideoKbpsFloor = 64;
// The most any plan gives the video: H.264's highest level allows 800 Mb/s. It keeps every rate
// and buffer derived from it (twice the rate) well within an int, however short the video.
constexpr int MaxVideoKbps = 800000;

// What a copied subtitle stream of unknown bitrate is counted at: text (ASS with typesetting is
// the richest) and pictures (Blu-ray and DVD subtitles).
constexpr int TextSubtitleKbps = 4;
constexpr int PictureSubtitleKbps = 40;

// The least video bitrate that a picture of this size and frame rate can carry (30 fps when
// fps is unknown); the floor for an unknown size.
int minimumVideoKbps(const QSize &picture, double fps);

// What a container adds to its streams' own bytes: a part that grows with the length
// (packet and index entries, in kbps) and a part that grows with the streams' bytes. Measured
// with ffmpeg's muxers on H.264 and AAC at 30 frames a second.
struct ContainerOverhead
{
    int kbps = 0;
    double share = 0;
};
ContainerOverhead containerOverhead(const QString &extension);

// The share of the limit that the estimate aims at: what x264's and the hardware encoders'
// rate control miss by, with room to spare.
constexpr double RateSafety = 0.96;
// Headers and the like, whatever the length.
constexpr qint64 FixedOverheadBytes = 32 * 1024;
// Audio is copied while it takes at most this share of the streams' bitrate; converted audio
// gets about this other share.
constexpr double MaxCopiedAudioShare = 0.25;
constexpr double ConvertedAudioShare = 0.15;

// What a job with a size limit knows of its input.
struct SizeTargetInput
{
    qint64 targetBytes = 0;
    double durationSec = -1;   // -1: unknown
    QString extension;         // of the result
    QSize picture;             // as shown, before the resolution choice; invalid when unknown
    double fps = -1;           // -1: unknown
    int maxShortSide = 0;      // the resolution choice (0: the size is kept)
    QList<int> audioKbps;      // each audio stream of the result: its bitrate, -1 where unknown
    bool audioCopyFits = true; // the result's container takes the input's audio as it is
    int inputKbps = -1;        // the whole input's bitrate, -1 when unknown
    int keptKbps = 0;          // streams copied as they are besides the audio (subtitles)
    qint64 keptBytes = 0;      // files copied as they are (attachments), whatever the length
};

// What the inspection and the stream plan of a job say, for its limit and resolution choice:
// the length, the compressed stream's picture and frame rate, each audio stream's bitrate,
// whether the plan copies the audio, the copied subtitles and the whole input's bitrate. The
// attachments' bytes are not in the inspection: planJobSize() reads them.
SizeTargetInput sizeTargetInput(const InputInfo &info, const StreamPlan &plan,
                                const QString &extension, int limitMb, int maxShortSide);

enum class SizeVerdict : int
{
    Fits = 0,
    NoDuration = 1,    // the length is unknown, so no bitrate can be worked out
    AudioTooLarge = 2, // even the least audio takes all of the limit
    VideoTooSmall = 3, // the video would get less than its picture can carry
    KeptTooLarge = 4,  // the attachments and subtitles copied as they are take all of the limit
};

struct SizePlan
{
    SizeVerdict verdict = SizeVerdict::Fits;
    QSize picture;     // after the resolution choice
    int videoKbps = 0; // Fits: what the encoder aims at
    bool copyAudio = true;
    // Per stream: the converted audio's bitrate; for copied audio the bitrate that keeps a
    // conversion within the same bits (where the muxer refuses the copy after all).
    int aacKbps = 0;
    int audioKbps = 0;  // all audio streams together, as planned
    int smallestMb = 0; // not Fits (but NoDuration): the least limit that fits as chosen
    int resolution = 0; // VideoTooSmall: the largest smaller resolution choice that fits, 0: none
};

// The plan of a job with a size limit: the video bitrate from the length, the limit, the audio
// (copied at its bitrate when that fits, else AAC at a bitrate the limit allows) and the
// container's share; or why the limit cannot be reached. The video never gets more than the
// input's own bitrate leaves: more would only make a larger file of the same picture.
SizePlan planSizeTarget(const SizeTargetInput &input);

// The plan of a job from inputPath, read as info, into outputPath with a limit of limitMb and
// a resolution choice: every stream the result will have counts, the attachments copied into
// Matroska included (read from the input file). The one sizing function of the window and the
// job.
SizePlan planJobSize(const InputInfo &info, const QString &inputPath, const QString &outputPath,
                     int limitMb, int maxShortSide);

// What works for one video under a size limit, for the window to say before a job starts.
struct SizeGuide
{
    SizePlan plan;      // of the chosen limit and resolution
    int smallestMb = 0; // the least limit that fits at the chosen resolution; 0: unknown length
    // A smaller resolution choice and the least limit there: the one that makes the chosen limit
    // fit where there is one, else the next smaller; 0 when none needs less.
    int smallerResolution = 0;
    int smallerResolutionMb = 0;
};
SizeGuide planSizeGuide(const InputInfo &info, const QString &inputPath, const QString &outputPath,
                        int limitMb, int maxShortSide);

// The status line of an encoder's run: "CPU (x264) で圧縮中…", with the run at the quality level
// and the two passes of a size limit told as such ("CPU (x264) でサイズに収めるための下調べ
// （1/2）").
QString encodingStatusText(Encoder encoder, LimitPass pass);

// Measured shares of the analysis pass in the two passes' time, by resolution (see
// firstPassShare).
constexpr double FirstPassShare480 = 0.51;
constexpr double FirstPassShare720 = 0.68;
constexpr double FirstPassShare1080 = 0.70;

// The share of x264's two passes' time that the analysis pass takes, by the short side of the
// compressed picture: measured with bench/run.sh --pass-share (x264 "veryfast", 20 s clips of
// light grain, the limit at half of what the standard quality writes). Between the measured
// sizes the nearer one counts.
double firstPassShare(const QSize &picture);

// How far the run at the quality level must be before the bytes written so far are taken as a
// forecast of the whole file's size.
constexpr double SizeForecastFrom = 0.2;

// Whether a run that has written writtenBytes at fraction (0 to 1) of the video is on its way
// to a file of at most limitBytes. Before SizeForecastFrom, and without a size, it is.
bool firstPassLikelyFits(qint64 writtenBytes, double fraction, qint64 limitBytes);

// Up to this fraction of the final pass its remaining time comes from the analysis pass's time;
// up to twice it, it moves over to the pass's own speed.
constexpr double FinalPassOwnSpeedFrom = 0.1;

// The progress of an encode as one bar and one remaining time over its runs, from an
// "out_time_us" value of the current run. elapsedMs counts from the start of the current run;
// analysisMs is how long the analysis pass took (in the final pass); share is the analysis
// pass's share of the two passes; startPercent is where the bar stood when the two passes
// began (the run at the quality level fills the bar before them); qualitySpeed is the speed
// of that run in seconds of video a second (0: unknown). Nothing when the value is not a
// usable position.
std::optional<ProgressEstimate> passProgress(const QString &outTimeUs, double durationSec,
                                             LimitPass pass, qint64 elapsedMs, qint64 analysisMs,
                                             double share, double startPercent = 0,
                                             double qualitySpeed = 0);
