#pragma once

#include "app/PredictionTexts.h"
#include "encoders/Encoder.h"
#include "encoders/EncoderProbe.h"
#include "engine/Compressor.h"
#include "engine/InputInfo.h"
#include "engine/JobQueue.h"
#include "engine/Predictor.h"
#include "engine/SizeTarget.h"
#include "platform/PowerControl.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class InputInspector;
class QueuePanel;
class JobIndicators;
class QMessageBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class QFormLayout;
class QVBoxLayout;
class WorkEndActions;

// How long the window lets ffmpeg finish the file when the program is ended during a job.
constexpr int CloseWaitMs = 8000;

// The program's one window. Every reaction is a member function or a small function object
// connected by pointer. Every job runs through the JobQueue, one video being a list of one; the
// window only shows what the queue says and asks what the queue needs to know.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Files and folders from the command line or from a later start of the program, taken as
    // a drop takes them; during a single job they wait for its end.
    void openPaths(const QStringList &paths);
    // The system's sleep and shut-down for the choice beside 圧縮開始; none until given.
    void setPowerControl(std::unique_ptr<PowerControl> power);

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
    // Moves the window so that its frame is inside the available area of its screen.
    void keepOnScreen();
    // The height of the window's frame, or a usual one while the system does not know it.
    int frameHeight() const;
    // Smaller margins and spacing, and no introduction, for a screen too low for the rest.
    void setCompactLayout(bool compact);
    // The controls as the window's state allows: a run of the one video locks the choices, a
    // run of the list leaves them open for the rows not begun.
    void updateControls();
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
    // The stored choices, shown before their changes are connected, so that reading them
    // writes nothing.
    void applyStoredOptions();
    void connectOptionChanges();
    void sizeLimitToggled(bool on);
    // Starts the background reading of a newly chosen input for the line under its row.
    void inspectChosenInput(const QString &path);
    void showInputInfo(const QString &path, const InputInfo &info);
    // A file chosen by the dialog, a drop or a typed path: shown, read, and the start focused.
    void takeInput(const QString &path);
    // Enter in, or leaving, the fields: a typed or pasted path taken as a choice.
    void inputEdited();
    void outputDirEdited();
    // The info line for the reading of the current input, with the resolution choice.
    void showInspectedInfo();
    // The reading of the current input found no video stream: there is nothing to compress.
    bool inputHasNoVideo() const;
    // The one video's job failed, and the reading of the file finds no video in it (or is
    // still under way).
    bool inputFailedAsNoVideo() const;
    // What works for the current input under the limit; nothing while the limit is off or the
    // reading of this very file is not there yet (the job then checks).
    std::optional<SizeGuide> currentSizeGuide() const;
    void updateSizeGuide();
    // The box for a limit that does not fit, with its fixes as buttons; true when one was
    // taken (and applied), so that the job starts.
    bool offerSizeFixes(const SizeGuide &guide);

    // The prediction of the job from samples (MainWindowPrediction.cpp): started a moment after
    // the last change of the file or a choice, never while a job runs, shown on the info line
    // and, under a limit, on the limit's line. A list's rows are predicted in turn, each
    // prediction kept on its row, and the list's line tells their total.
    void schedulePrediction();
    void startPrediction();
    // Ends the prediction under way and forgets the one video's.
    void cancelPrediction();
    // Ends the prediction under way, keeping what was predicted.
    void stopPredicting();
    // A list's rows that wait for their prediction get it once nothing else is predicted.
    void predictWaitingRows();
    void forgetPredictedRow(RowId id);
    // A job with the window's choices, when it can be predicted.
    std::optional<PredictionRequest> predictionRequestFor(const QString &inputPath,
                                                          const QString &outputPath,
                                                          const InputInfo &info) const;
    // The job the window would start now, when it can be predicted.
    std::optional<PredictionRequest> currentPredictionRequest() const;
    // A list row's job, when it is one the list predicts and its reading is back.
    std::optional<PredictionRequest> rowPredictionRequest(const QueueRow &row) const;
    // What to predict next: the one video, or the first row of the list without a prediction.
    struct PredictionTarget
    {
        RowId row = 0; // 0: the one video
        PredictionRequest request;
    };
    std::optional<PredictionTarget> nextPrediction() const;
    // The rows' predictions added up on the list's line, while no run tells its own there.
    void showListPredictions();
    // The last prediction when it is of the job the window would start now.
    std::optional<Prediction> currentPrediction() const;
    void showPrediction(const Prediction &prediction);
    // The info line's part: the prediction, or that it is being worked out; empty otherwise.
    QString predictionLine() const;
    void applySmallerChoice();

    void startCompression();
    // The one video as a list of one: the checks and the question before it, then the run.
    void startOne();
    void onProgressChanged(double percent, qlonglong remainingSec);
    void onPreviewFrame(const QImage &image);
    // afterQuestion: the report replaces a close question that the run's end closed.
    void showReport(const CompressResult &result, bool afterQuestion);
    void reportSuccess(const CompressResult &result, bool afterQuestion);
    void reportFailure(const CompressResult &result);

    void handleTermination();

    // Several videos: a list of them under the input row, compressed one after another with
    // one set of choices (MainWindowQueue.cpp). With one video the window works as before.
    void connectQueue();
    bool hasWaitingRow() const;
    // A path typed while the list is shown: added to it, and the field emptied for the next.
    void addTypedToQueue();
    // The line on what was added to the list goes when a row is removed.
    void forgetAdditions();
    bool queueShown() const;
    // Files from a drop, the dialog, a typed path or another start of the program, folders
    // standing for their videos: the one way videos are added. One file alone is the window's
    // input; more go to the list, joining the one video chosen so far (its last run kept as its
    // row) or the list shown, finished rows included. The one video chosen again is taken again.
    void addInputs(const QStringList &files, const QStringList &folders);
    // Back to the single input when the list holds one video, and the list shown or hidden.
    void settleQueue();
    QueueChoices currentChoices() const;
    void applyChoicesToQueue();
    void startList();
    // Starts the queue's waiting rows; policy answers for the results that exist now.
    void runQueue(ExistingResults policy);
    void cancelJob();
    // A stop of the current row was asked: its detail line no longer tells a remaining time.
    void showStopAsked();
    void onQueueRowChanged(quint64 id);
    // The bar, the preview and the detail line ready for a row that begins.
    void showRowPreparing();
    void onRunProgress(int endedRows, int totalRows, double percent, qlonglong remainingSec);
    void handleRunFinished(const QueueSummary &summary);
    // The report of a run: one video's boxes as they always were, or the list's report.
    void showRunReport(const QueueSummary &summary, bool afterQuestion);
    // Asks whether to stop the running work and close; false when the window stays: the answer
    // was no, or the work ended meanwhile and its report is shown instead.
    bool confirmStopAndClose();

    void openLicensesFolder();
    void showAbout();

    // What the input row stands for: the one video in its field, or the list under it.
    enum class InputMode
    {
        One,
        List,
    };
    // Where a close stands.
    enum class Closing
    {
        No,
        Stopping, // confirmed: the window closes when the work has ended
        Ending,   // the system ends the program: it waits for the work and exits
    };

    JobIndicators *indicators = nullptr;
    QString ffmpegPath;
    QList<Encoder> availableEncoders;
    // What the probe found for each encoder, for the reasons the window gives.
    QHash<Encoder, EncoderState> encoderStates;
    bool probeDone = false;
    InputMode mode = InputMode::One;
    Closing closing = Closing::No;
    // The close question while it is open, and a run's end that arrived meanwhile.
    QPointer<QMessageBox> closeQuestion;
    std::optional<QueueSummary> pendingSummary;
    // The input whose job failed, until another is taken.
    QString failedInput;
    qint64 inputSize = 0;
    // The size limit of the running or last job (0: none), for its report.
    int jobLimitMb = 0;
    InputInspector *inspector = nullptr;
    // The last reading that came back, and the file it is of.
    QString inspectedPath;
    std::optional<InputInfo> inspectedInfo;
    // Set at the first show, when the window has been fitted to and placed on its screen.
    bool placed = false;
    // The window's width before a list widened it, while the list is shown.
    int widthBeforeList = 0;
    QVBoxLayout *mainLayout = nullptr;
    QFormLayout *formLayout = nullptr;
    QLabel *introLabel = nullptr;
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
    QLabel *sizeGuideLabel = nullptr;
    // A smaller quality or resolution, offered when the prediction is hardly smaller than the
    // input.
    QPushButton *smallerButton = nullptr;
    std::optional<SmallerChoice> offeredChoice;
    Predictor *predictor = nullptr;
    QTimer *predictionTimer = nullptr;
    std::optional<Prediction> lastPrediction;
    // The list row whose prediction is under way; 0 for the one video or none.
    RowId predictedRow = 0;
    // The input as last taken, with "/" separators, so that leaving the field unchanged reads
    // nothing again.
    QString takenInput;
    QComboBox *encoderBox = nullptr;
    QPushButton *startButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QLabel *previewLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *detailLabel = nullptr;

    JobQueue *queue = nullptr;
    QueuePanel *queuePanel = nullptr;
    // The row whose progress and preview are shown, and the row whose stop was asked.
    quint64 shownRow = 0;
    quint64 stoppingRow = 0;
    // The whole run's last share and remaining time, as the queue reported them.
    double runPercent = -1;
    qint64 runRemainingSec = -1;
    // The detail line's text on the last additions to the list, while it may still be shown.
    QString additionsText;

    // Sleep or shut-down after the work, and the notice of its end.
    WorkEndActions *workEnd = nullptr;
    // Paths handed over during a single job.
    QStringList heldPaths;
};
