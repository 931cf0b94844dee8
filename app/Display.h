#pragma once

#include "engine/Compressor.h"
#include "engine/Containers.h"

#include <QSize>
#include <QString>

// Pure helpers for what the window shows of a job: its texts and the preview's size. The texts
// belong to the window, so they are translated in its context ("MainWindow").

// Label of a quality level; empty for an unknown level.
QString qualityLabel(int level);

// The remaining time reads "まもなく完了" below this many seconds, once at least this share of
// the work is done: a short video's first estimates are below a few seconds from the start.
constexpr qint64 AlmostDoneSec = 5;
constexpr double AlmostDonePercent = 90;

// Whether work that is percent done with remainingSec left is at its end (see AlmostDoneSec).
bool almostDone(qint64 remainingSec, double percent);

// "約 49秒", "約 2分", "約 1時間5分" (the length's style), "まもなく完了" near the end of work
// that is percent done. For a part of a larger work (a row of a list) only when the whole is at
// its end as well: wholeAlmostDone.
QString remainingTimeText(qint64 seconds, double percent, bool wholeAlmostDone = true);

// Detail line for a known progress: "進捗: 45.7%", then the remaining time when there is one.
// While the job is stopping no time is told: what is left is no longer the video's rest.
QString progressText(double percent, qint64 remainingSec, bool stopping = false,
                     bool wholeAlmostDone = true);

// The text with each number kept on one line with its unit: a word joiner between a number and
// a unit written close to it ("8秒", "2分", "45%"), a no-break space for a unit written apart
// ("25 MB", "3 本", "29.97 fps"). For the texts of labels that wrap.
QString keepUnitsTogether(const QString &text);

// Binary units, each used below 1024 of itself: "61 バイト", "60.0 KB", "500.0 MB", "1.50 GB".
QString formatSize(qint64 bytes);

// newSize as a share of inputSize in whole percent, halves rounded away from zero.
qint64 sizePercent(qint64 inputSize, qint64 newSize);

// "1.50 GB → 300.0 MB（元の 20%）"; the new size alone when the input's size is not known (below
// 1).
QString sizeChangeText(qint64 inputSize, qint64 newSize);

// A length for people, in whole units with a zero last part left out: "20秒", "2分", "1分30秒",
// "1時間", "1時間5分"; "1秒未満" below half a second.
QString durationText(double seconds);

// The completion report's line about streams of the input that the result does not have,
// such as "元の動画の字幕2本は、圧縮後のファイルには含まれていません。"; empty when there are none.
QString leftOutText(const LeftOutStreams &leftOut);

// The completion report's line about an input that could not be read whole: how much of it
// was saved when the result is clearly shorter, else a warning; empty for an intact input.
QString damageText(const CompressResult &result);

// Why the result was saved under another name, "元の名前のフォルダーがあるため、別の名前で保存しま
// した"; empty for RenameReason::None.
QString renameReasonText(RenameReason reason);

// How much of the video a kept part holds: "50秒" below a minute (whole seconds), else as
// durationText.
QString savedLengthText(double seconds);

// Status line of a stopped job: "中止しました（最初の 50秒を保存しました）", with the video's
// length when it is known ("10分のうち最初の 50秒を保存しました"), "中止しました" when nothing
// was kept.
QString stoppedText(const CompressResult &result);

// The overwrite question's line about a file that is a part kept after a stop.
QString keptPartNote(double savedSec);

// Text of the failure box. detailsButton is the label of the box's button that shows the
// details, so that the instruction names the button the box really has. A failure caused by
// where the result is saved says nothing about the video.
QString failureText(const QString &message, const QString &detailsButton,
                    bool destinationProblem = false);

// A window frame as Windows 10 and 11 draw it (title bar and the lower resize border), counted
// while the system does not know the real one.
constexpr int AssumedFrameHeight = 39;

// The smallest preview the window shrinks to on a low screen: small enough that the whole
// window, its size-limit row and the video's info line included, fits 800 x 452 (1600 x 1000
// at 200 % above a taskbar).
constexpr int MinPreviewHeight = 45;

// Size of the preview in a window whose other parts, frame included, take otherHeight of the
// screen's availableHeight: the full PreviewWidth x PreviewHeight where that fits, else as tall
// as the room allows (at least MinPreviewHeight), always exactly 16:9.
QSize fittedPreviewSize(int availableHeight, int otherHeight);
