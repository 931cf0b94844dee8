#pragma once

#include "encoders/Encoder.h"
#include "encoders/EncoderProbe.h"
#include "engine/Compressor.h"
#include "engine/InputInfo.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <QString>
#include <optional>

class QCheckBox;
class QComboBox;
class InputInspector;
class JobIndicators;
class QMessageBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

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
    // The resolution and the size limit, read from the settings before their changes are
    // connected, so that reading them writes nothing.
    void applyStoredOptions();
    void connectOptionChanges();
    void sizeLimitToggled(bool on);
    // Starts the background reading of a newly chosen input for the line under its row.
    void inspectChosenInput(const QString &path);
    void showInputInfo(const QString &path, const InputInfo &info);
    // Why the size limit cannot be reached for this input, from the reading of it; empty when
    // it can, or when the reading of this very file is not there yet (the job then checks).
    QString sizeLimitRefusal(const QString &inputPath, const QString &outputPath) const;

    void startCompression();
    void stopJob();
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
    JobIndicators *indicators = nullptr;
    QString ffmpegPath;
    QList<Encoder> availableEncoders;
    // What the probe found for each encoder, for the reasons the window gives.
    QHash<Encoder, EncoderState> encoderStates;
    bool probeDone = false;
    bool closing = false;
    // The close question while it is open, and a job's end that arrived meanwhile.
    QPointer<QMessageBox> closeQuestion;
    std::optional<CompressResult> pendingReport;
    qint64 inputSize = 0;
    // The size limit of the running or last job (0: none), for its report.
    int jobLimitMb = 0;
    InputInspector *inspector = nullptr;
    // The last reading that came back, and the file it is of.
    QString inspectedPath;
    std::optional<InputInfo> inspectedInfo;
    // Set at the first show, when the window has been fitted to and placed on its screen.
    bool placed = false;
    QLineEdit *inputEdit = nullptr;
    QLineEdit *outputDirEdit = nullptr;
    QPushButton *inputBrowseButton = nullptr;
    QPushButton *outputBrowseButton = nullptr;
    QPushButton *outputResetButton = nullptr;
    QComboBox *qualityBox = nullptr;
    QComboBox *resolutionBox = nullptr;
    QCheckBox *sizeLimitCheck = nullptr;
    QSpinBox *sizeLimitSpin = nullptr;
    QList<QPushButton *> sizeChoiceButtons;
    QLabel *inputInfoLabel = nullptr;
    QComboBox *encoderBox = nullptr;
    QPushButton *startButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QLabel *previewLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *detailLabel = nullptr;
};
