#pragma once

#include "encoders/Encoder.h"
#include "engine/Compressor.h"

#include <QList>
#include <QMainWindow>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// Item data of the automatic entry of the encoder box.
constexpr int AutoEncoderData = -1;
// How long the window lets ffmpeg finish the file when it is closed during a job.
constexpr int CloseWaitMs = 8000;

// Label of a quality level; empty for an unknown level.
QString qualityLabel(int level);
// "約 M分S秒" below an hour, "約 H時間M分" from an hour on.
QString remainingTimeText(qint64 seconds);
// Detail line for a known progress: "進捗: 45.7%", then the remaining time when there is one.
QString progressText(double percent, qint64 remainingSec);
// Binary units: "1.50 GB", "500.0 MB".
QString formatSize(qint64 bytes);
// newSize as a share of inputSize in whole percent, halves rounded away from zero.
qint64 sizePercent(qint64 inputSize, qint64 newSize);
// Encoders a job tries for the encoder box's item data: all working ones for the automatic
// entry, else the choice followed by x264 when that works.
QList<Encoder> encodersForChoice(int choice, const QList<Encoder> &available);

// The program's one window. Every reaction is a member function or a small function object
// connected by pointer; the engine is only reached through its start/cancel calls and signals.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Full path of the result for an input: in the chosen folder or beside the input.
    QString outputPathFor(const QString &inputPath) const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildUi();
    void buildMenu();
    void setJobRunning(bool running);
    bool encodersReady() const;

    void checkFfmpeg();
    void onProbeFinished(const QList<Encoder> &available);
    void saveEncoderChoice(int index);

    void chooseInput();
    void chooseOutputDir();
    void resetOutputDir();
    void saveQuality(int index);

    void startCompression();
    void onProgressChanged(double percent, qlonglong remainingSec);
    void onPreviewFrame(const QImage &image);
    void handleCompressFinished(const CompressResult &result);
    void reportSuccess(const CompressResult &result);
    void reportFailure(const CompressResult &result);

    void openLicensesFolder();
    void showAbout();

    Compressor *compressor = nullptr;
    QString ffmpegPath;
    QList<Encoder> availableEncoders;
    bool probeDone = false;
    bool closing = false;
    qint64 inputSize = 0;
    QLineEdit *inputEdit = nullptr;
    QLineEdit *outputDirEdit = nullptr;
    QPushButton *inputBrowseButton = nullptr;
    QPushButton *outputBrowseButton = nullptr;
    QPushButton *outputResetButton = nullptr;
    QComboBox *qualityBox = nullptr;
    QComboBox *encoderBox = nullptr;
    QPushButton *startButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QLabel *previewLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *detailLabel = nullptr;
};
