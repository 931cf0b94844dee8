#pragma once

#include "encoders/Encoder.h"
#include "engine/Compressor.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <QString>
#include <optional>

class QComboBox;
class QMessageBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// How long the window lets ffmpeg finish the file when it is closed during a job.
constexpr int CloseWaitMs = 8000;

// The program's one window. Every reaction is a member function or a small function object
// connected by pointer; the engine is only reached through its start/cancel calls and signals.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildUi();
    void buildMenu();
    // Shrinks the preview (16:9) where the whole window, frame included, would not fit in the
    // available area of its screen, and gives it back its full size where it fits again.
    void fitToScreen();
    void setJobRunning(bool running);
    bool encodersReady() const;

    void checkFfmpeg();
    void onProbeFinished(const QList<Encoder> &available);
    // "待機中" and the note on the encoders that the probe found.
    void showReadyTexts();
    void saveEncoderChoice(int index);

    void chooseInput();
    void chooseOutputDir();
    void resetOutputDir();
    // Returns preview, progress, status and detail to the ready state for a new input.
    void clearLastJob();
    void showPreviewPlaceholder();
    void saveQuality(int index);

    void startCompression();
    void onProgressChanged(double percent, qlonglong remainingSec);
    void onPreviewFrame(const QImage &image);
    void handleCompressFinished(const CompressResult &result);
    // afterQuestion: the report replaces a close question that the job's end closed.
    void showReport(const CompressResult &result, bool afterQuestion);
    void reportSuccess(const CompressResult &result, bool afterQuestion);
    void reportFailure(const CompressResult &result);

    void handleTermination();

    void openLicensesFolder();
    void showAbout();

    Compressor *compressor = nullptr;
    QString ffmpegPath;
    QList<Encoder> availableEncoders;
    bool probeDone = false;
    bool closing = false;
    // The close question while it is open, and a job's end that arrived meanwhile.
    QPointer<QMessageBox> closeQuestion;
    std::optional<CompressResult> pendingReport;
    qint64 inputSize = 0;
    // Set at the first show, when the window has been fitted to and placed on its screen.
    bool placed = false;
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
