#include "app/MainWindow.h"

#include "app/AppIdentity.h"
#include "app/Display.h"
#include "app/GuideDialog.h"
#include "app/InfoTexts.h"
#include "app/MessageBoxes.h"
#include "app/OpenArguments.h"
#include "app/QueueList.h"
#include "app/QueuePanel.h"
#include "app/QueueTexts.h"
#include "app/Settings.h"
#include "app/WorkEndActions.h"
#include "encoders/EncoderProbe.h"
#include "engine/Containers.h"
#include "engine/InputInspector.h"
#include "engine/OutputFile.h"
#include "engine/Scaling.h"
#include "engine/SizeTarget.h"
#include "platform/FileManager.h"
#include "platform/JobIndicators.h"
#include "platform/Termination.h"
#include "process/ProcessUtil.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {

// Between the window's parts, and between the parts of a row.
constexpr int RowSpacing = 10;

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(tr("Kirimo %1").arg(appVersion()));
    setAcceptDrops(true);

    queue = new JobQueue(this);
    indicators = new JobIndicators(this);
    indicators->setObjectName(QStringLiteral("jobIndicators"));
    inspector = new InputInspector(this);
    connect(inspector, &InputInspector::inspected, this, &MainWindow::showInputInfo);
    predictor = new Predictor(this);
    connect(predictor, &Predictor::predicted, this, &MainWindow::showPrediction);
    predictionTimer = new QTimer(this);
    predictionTimer->setSingleShot(true);
    connect(predictionTimer, &QTimer::timeout, this, &MainWindow::startPrediction);
    // A list's rows are predicted as they are read, and one that goes takes its prediction.
    connect(queue, &JobQueue::rowAdded, this, &MainWindow::predictWaitingRows);
    connect(queue, &JobQueue::rowChanged, this, &MainWindow::predictWaitingRows);
    connect(queue, &JobQueue::rowRemoved, this, &MainWindow::forgetPredictedRow);
    connect(new TerminationWatcher(this), &TerminationWatcher::terminationRequested, this,
            &MainWindow::handleTermination);

    buildUi();
    buildMenu();

    applyStoredOptions();
    connectOptionChanges();
    connectQueue();

    updateControls();
    checkFfmpeg();
}

MainWindow::~MainWindow()
{
    // A field that has the focus when the window goes reports its editing as finished while
    // the widgets are taken down; there is nothing to take by then.
    disconnect(inputEdit, nullptr, this, nullptr);
    disconnect(outputDirEdit, nullptr, this, nullptr);
}

void MainWindow::buildUi()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    mainLayout = layout;
    setCompactLayout(false);

    introLabel =
        new QLabel(tr("動画を小さく圧縮します。ここに動画をドラッグしても選べます。"), central);
    introLabel->setObjectName(QStringLiteral("introLabel"));
    layout->addWidget(introLabel, 0);

    // The rows keep their own spacing when a low screen draws them closer together.
    auto *form = new QFormLayout;
    formLayout = form;
    form->setHorizontalSpacing(RowSpacing);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

    inputEdit = new QLineEdit(central);
    inputEdit->setObjectName(QStringLiteral("inputEdit"));
    inputEdit->setPlaceholderText(tr("圧縮する動画を選ぶか、その場所を入力してください"));
    inputEdit->setToolTip(tr("動画ファイルの場所を入力または貼り付けて Enter で選べます。"));
    connect(inputEdit, &QLineEdit::editingFinished, this, &MainWindow::inputEdited);
    inputBrowseButton = new QPushButton(tr("選択…"), central);
    inputBrowseButton->setObjectName(QStringLiteral("inputBrowseButton"));
    connect(inputBrowseButton, &QPushButton::clicked, this, &MainWindow::chooseInput);
    auto *inputRow = new QHBoxLayout;
    inputRow->setSpacing(RowSpacing);
    inputRow->addWidget(inputEdit, 1);
    inputRow->addWidget(inputBrowseButton, 0);
    form->addRow(tr("圧縮する動画:"), inputRow);

    // What the chosen video is, and below it the prediction. Its text never widens the window,
    // and it keeps the height of its two lines while empty, so that nothing moves when a video
    // is chosen.
    inputInfoLabel = new QLabel(central);
    inputInfoLabel->setObjectName(QStringLiteral("inputInfoLabel"));
    inputInfoLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Measured on Japanese text, whose glyphs may come from a taller fallback font.
    inputInfoLabel->setText(QStringLiteral("予想\n予想"));
    inputInfoLabel->setMinimumHeight(inputInfoLabel->sizeHint().height());
    inputInfoLabel->clear();
    form->addRow(QString(), inputInfoLabel);
    queuePanel = new QueuePanel(queue, central);
    queuePanel->setObjectName(QStringLiteral("queuePanel"));
    form->addRow(QString(), queuePanel);
    form->setRowVisible(queuePanel, false);

    outputDirEdit = new QLineEdit(central);
    outputDirEdit->setObjectName(QStringLiteral("outputDirEdit"));
    outputDirEdit->setPlaceholderText(tr("（空欄なら元の動画と同じフォルダー）"));
    outputDirEdit->setToolTip(tr("フォルダーの場所を入力または貼り付けて Enter で選べます。"));
    connect(outputDirEdit, &QLineEdit::editingFinished, this, &MainWindow::outputDirEdited);
    outputBrowseButton = new QPushButton(tr("選択…"), central);
    outputBrowseButton->setObjectName(QStringLiteral("outputBrowseButton"));
    connect(outputBrowseButton, &QPushButton::clicked, this, &MainWindow::chooseOutputDir);
    outputResetButton = new QPushButton(tr("空欄に戻す"), central);
    outputResetButton->setObjectName(QStringLiteral("outputResetButton"));
    connect(outputResetButton, &QPushButton::clicked, this, &MainWindow::resetOutputDir);
    auto *outputRow = new QHBoxLayout;
    outputRow->setSpacing(RowSpacing);
    outputRow->addWidget(outputDirEdit, 1);
    outputRow->addWidget(outputBrowseButton, 0);
    outputRow->addWidget(outputResetButton, 0);
    form->addRow(tr("保存先フォルダー:"), outputRow);

    qualityBox = new QComboBox(central);
    qualityBox->setObjectName(QStringLiteral("qualityBox"));
    for (int level = 0; level <= 2; ++level)
        qualityBox->addItem(qualityLabel(level), level);
    qualityBox->setToolTip(qualityToolTip());
    // The resolution shares the quality's row: both are about the picture, and the window
    // stays as low as it was.
    resolutionBox = new QComboBox(central);
    resolutionBox->setObjectName(QStringLiteral("resolutionBox"));
    for (const int choice : resolutionChoices())
        resolutionBox->addItem(resolutionLabel(choice), choice);
    resolutionBox->setToolTip(resolutionToolTip());
    auto *resolutionCaption = new QLabel(tr("解像度:"), central);
    resolutionCaption->setObjectName(QStringLiteral("resolutionCaption"));
    resolutionCaption->setBuddy(resolutionBox);
    auto *qualityRow = new QHBoxLayout;
    qualityRow->setSpacing(RowSpacing);
    qualityRow->addWidget(qualityBox);
    qualityRow->addSpacing(16);
    qualityRow->addWidget(resolutionCaption);
    qualityRow->addWidget(resolutionBox);
    qualityRow->addStretch();
    form->addRow(tr("画質:"), qualityRow);

    sizeLimitCheck = new QCheckBox(tr("指定する"), central);
    sizeLimitCheck->setObjectName(QStringLiteral("sizeLimitCheck"));
    sizeLimitCheck->setToolTip(sizeLimitToolTip());
    sizeLimitSpin = new QSpinBox(central);
    sizeLimitSpin->setObjectName(QStringLiteral("sizeLimitSpin"));
    sizeLimitSpin->setRange(MinSizeLimitMb, MaxSizeLimitMb);
    sizeLimitSpin->setValue(DefaultSizeLimitMb);
    sizeLimitSpin->setSuffix(tr(" MB"));
    sizeLimitSpin->setToolTip(sizeLimitToolTip());
    auto *sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(RowSpacing);
    sizeRow->addWidget(sizeLimitCheck);
    sizeRow->addWidget(sizeLimitSpin);
    // The common limits, each with what it usually suits, in one close group beside the free
    // entry.
    auto *choices = new QHBoxLayout;
    choices->setSpacing(2);
    for (const int mb : commonSizeLimits()) {
        auto *button = new QPushButton(tr("%1 MB").arg(mb), central);
        button->setObjectName(QStringLiteral("sizeChoice%1").arg(mb));
        button->setToolTip(commonSizeLimitToolTip(mb));
        // As wide as the text needs: they all stay beside the size on a narrow window.
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) + 14);
        connect(button, &QPushButton::clicked, sizeLimitSpin,
                [this, mb] { sizeLimitSpin->setValue(mb); });
        choices->addWidget(button);
        sizeChoiceButtons.append(button);
    }
    sizeRow->addLayout(choices);
    sizeRow->addStretch();
    form->addRow(tr("サイズの上限:"), sizeRow);

    // What works for the chosen video under a limit, once its reading is back. Like the info
    // line it never widens the window and keeps its height while empty.
    sizeGuideLabel = new QLabel(central);
    sizeGuideLabel->setObjectName(QStringLiteral("sizeGuideLabel"));
    sizeGuideLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    sizeGuideLabel->setMinimumHeight(sizeGuideLabel->fontMetrics().height());
    smallerButton = new QPushButton(central);
    smallerButton->setObjectName(QStringLiteral("smallerButton"));
    smallerButton->hide();
    connect(smallerButton, &QPushButton::clicked, this, &MainWindow::applySmallerChoice);
    auto *guideRow = new QHBoxLayout;
    guideRow->setSpacing(RowSpacing);
    guideRow->addWidget(sizeGuideLabel, 1);
    guideRow->addWidget(smallerButton, 0);
    form->addRow(QString(), guideRow);

    encoderBox = new QComboBox(central);
    encoderBox->setObjectName(QStringLiteral("encoderBox"));
    encoderBox->addItem(tr("確認しています…"));
    encoderBox->setToolTip(encoderToolTip());
    form->addRow(tr("圧縮に使うもの:"), encoderBox);
    layout->addLayout(form);

    startButton = new QPushButton(tr("圧縮開始"), central);
    startButton->setObjectName(QStringLiteral("startButton"));
    startButton->setMinimumWidth(150);
    startButton->setDefault(true);
    connect(startButton, &QPushButton::clicked, this, &MainWindow::startCompression);
    cancelButton = new QPushButton(tr("中止"), central);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setMinimumWidth(150);
    connect(cancelButton, &QPushButton::clicked, this, &MainWindow::cancelJob);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(RowSpacing);
    // A list's run is told beside the buttons that start and stop it, in the room that
    // centres them.
    buttons->addWidget(queuePanel->list()->runLine(), 1);
    buttons->addWidget(startButton);
    buttons->addSpacing(12);
    buttons->addWidget(cancelButton);
    workEnd = new WorkEndActions(this);
    buttons->addSpacing(12);
    buttons->addWidget(workEnd->choiceWidget());
    buttons->addStretch(1);
    layout->addLayout(buttons);

    previewLabel = new QLabel(tr("プレビュー"), central);
    previewLabel->setObjectName(QStringLiteral("previewLabel"));
    previewLabel->setFixedSize(PreviewWidth, PreviewHeight);
    previewLabel->setAlignment(Qt::AlignCenter);
    previewLabel->setStyleSheet(QStringLiteral("background:#000; color:#9aa4ae;"));
    layout->addWidget(previewLabel, 0, Qt::AlignHCenter);

    statusLabel = new QLabel(central);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setAlignment(Qt::AlignCenter);
    QFont statusFont = statusLabel->font();
    statusFont.setWeight(QFont::Bold);
    statusLabel->setFont(statusFont);
    layout->addWidget(statusLabel);

    progressBar = new QProgressBar(central);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setRange(0, 1000);
    progressBar->setTextVisible(false);
    layout->addWidget(progressBar);

    detailLabel = new QLabel(central);
    detailLabel->setObjectName(QStringLiteral("detailLabel"));
    detailLabel->setAlignment(Qt::AlignCenter);
    detailLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(detailLabel);

    // Space presses a focused push button by itself; outside a dialog Enter only presses the
    // default one, so the window makes Enter press the others too.
    for (QPushButton *button :
         {inputBrowseButton, outputBrowseButton, outputResetButton, startButton, cancelButton})
        button->installEventFilter(this);
    for (QPushButton *button : std::as_const(sizeChoiceButtons))
        button->installEventFilter(this);

    setCentralWidget(central);
    setMinimumWidth(620);
}

void MainWindow::buildMenu()
{
    QMenu *help = menuBar()->addMenu(tr("ヘルプ(&H)"));
    help->setObjectName(QStringLiteral("helpMenu"));
    QAction *guide = help->addAction(tr("使い方(&U)"));
    connect(guide, &QAction::triggered, this, [this] { showGuide(this); });
    QAction *licenses = help->addAction(tr("ライセンス情報(&L)"));
    connect(licenses, &QAction::triggered, this, &MainWindow::openLicensesFolder);
    QAction *about = help->addAction(tr("バージョン情報(&A)"));
    connect(about, &QAction::triggered, this, &MainWindow::showAbout);
}

bool MainWindow::encodersReady() const
{
    return probeDone && !availableEncoders.isEmpty();
}

void MainWindow::updateControls()
{
    const bool ready = encodersReady();
    // A running list takes new rows, and changed choices for the rows not begun: only the
    // one video's run locks the fields below.
    const bool busy = queue->isRunning();
    const bool running = busy && !queueShown();
    // A list whose rows are all done starts again once the user confirms it.
    const bool startable =
        queueShown() ? queue->count() > 0 : !inputHasNoVideo() && !inputFailedAsNoVideo();
    startButton->setEnabled(!busy && ready && startable);
    cancelButton->setEnabled(busy);
    inputEdit->setReadOnly(running);
    outputDirEdit->setReadOnly(running);
    inputBrowseButton->setEnabled(!running);
    outputBrowseButton->setEnabled(!running);
    outputResetButton->setEnabled(!running);
    const bool limited = sizeLimitCheck->isChecked();
    // A size limit caps the quality; it does not replace it.
    qualityBox->setEnabled(!running);
    resolutionBox->setEnabled(!running);
    sizeLimitCheck->setEnabled(!running);
    sizeLimitSpin->setEnabled(!running && limited);
    for (QPushButton *button : std::as_const(sizeChoiceButtons))
        button->setEnabled(!running && limited);
    encoderBox->setEnabled(!running && ready);
}

void MainWindow::saveQuality(int index)
{
    Settings().setQuality(qualityBox->itemData(index).toInt());
}

void MainWindow::applyStoredOptions()
{
    const Settings settings;
    outputDirEdit->setText(QDir::toNativeSeparators(settings.outputDir()));
    qualityBox->setCurrentIndex(std::max(0, qualityBox->findData(settings.quality())));
    resolutionBox->setCurrentIndex(std::max(0, resolutionBox->findData(settings.resolution())));
    sizeLimitCheck->setChecked(settings.sizeLimitOn());
    sizeLimitSpin->setValue(settings.sizeLimitMb());
}

void MainWindow::connectOptionChanges()
{
    connect(qualityBox, &QComboBox::currentIndexChanged, this, &MainWindow::saveQuality);
    connect(resolutionBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        Settings().setResolution(resolutionBox->itemData(index).toInt());
        showInspectedInfo();
        updateSizeGuide();
    });
    connect(sizeLimitCheck, &QCheckBox::toggled, this, &MainWindow::sizeLimitToggled);
    connect(sizeLimitSpin, &QSpinBox::valueChanged, this, [this](int mb) {
        Settings().setSizeLimitMb(mb);
        updateSizeGuide();
    });
    // Every choice the job depends on makes a new prediction.
    connect(qualityBox, &QComboBox::currentIndexChanged, this, &MainWindow::schedulePrediction);
    connect(resolutionBox, &QComboBox::currentIndexChanged, this, &MainWindow::schedulePrediction);
    connect(encoderBox, &QComboBox::currentIndexChanged, this, &MainWindow::schedulePrediction);
    connect(sizeLimitCheck, &QCheckBox::toggled, this, &MainWindow::schedulePrediction);
    connect(sizeLimitSpin, &QSpinBox::valueChanged, this, &MainWindow::schedulePrediction);
}

void MainWindow::sizeLimitToggled(bool on)
{
    Settings().setSizeLimitOn(on);
    updateControls();
    updateSizeGuide();
}

void MainWindow::checkFfmpeg()
{
    ffmpegPath = ProcessUtil::findFfmpeg();
    if (ffmpegPath.isEmpty()) {
        encoderBox->clear();
        encoderBox->addItem(tr("ffmpeg が見つかりません"));
        statusLabel->setText(tr("ffmpeg.exe が見つかりません。"));
        detailLabel->setText(tr(
            "Kirimo.exe と同じフォルダーに ffmpeg.exe を置くか、インストールし直してください。"));
        return;
    }

    queue->setFfmpegPath(ffmpegPath);
    queuePanel->list()->setFfmpegPath(ffmpegPath);
    statusLabel->setText(tr("この PC で使える GPU を確認しています…"));
    auto *probe = new EncoderProbe(ffmpegPath, this);
    connect(probe, &EncoderProbe::finished, this, [this, probe](const QList<Encoder> &available) {
        probe->deleteLater();
        encoderStates = probe->encoderStates();
        onProbeFinished(available);
    });
    probe->start();
}

void MainWindow::onProbeFinished(const QList<Encoder> &available)
{
    availableEncoders = available;
    probeDone = true;
    encoderBox->clear();

    if (available.isEmpty()) {
        encoderBox->addItem(tr("使えるものがありません"));
        statusLabel->setText(tr("圧縮に使える方式が見つかりませんでした。"));
        detailLabel->setText(
            tr("同梱の ffmpeg.exe が壊れている可能性があります。インストールし直してください。"));
        updateControls();
        return;
    }

    encoderBox->addItem(tr("自動（%1）").arg(encoderDisplayName(available.first())),
                        AutoEncoderData);
    auto *model = qobject_cast<QStandardItemModel *>(encoderBox->model());
    for (const Encoder encoder : allEncoders()) {
        const int value = static_cast<int>(encoder);
        if (available.contains(encoder)) {
            encoderBox->addItem(encoderDisplayName(encoder), value);
            continue;
        }
        encoderBox->addItem(encoderEntryText(encoder,
                                             encoderStates.value(encoder, EncoderState::Failed),
                                             ProcessUtil::isBesideProgram(ffmpegPath)),
                            value);
        if (model) {
            if (QStandardItem *item = model->item(encoderBox->count() - 1, 0))
                item->setEnabled(false);
        }
    }

    const QString saved = Settings().encoderName();
    for (int i = 0; i < encoderBox->count(); ++i) {
        const int value = encoderBox->itemData(i).toInt();
        if (value == AutoEncoderData)
            continue;
        const auto encoder = static_cast<Encoder>(value);
        if (encoderCodecName(encoder) == saved && available.contains(encoder))
            encoderBox->setCurrentIndex(i);
    }
    connect(encoderBox, &QComboBox::currentIndexChanged, this, &MainWindow::saveEncoderChoice);

    showReadyTexts();
    updateControls();
}

void MainWindow::showReadyTexts()
{
    statusLabel->setText(tr("待機中"));
    detailLabel->setText(gpuSummaryText(availableEncoders, encoderStates));
}

void MainWindow::showPreviewPlaceholder()
{
    previewLabel->setPixmap(QPixmap());
    previewLabel->setText(tr("プレビュー"));
}

void MainWindow::clearLastJob()
{
    showPreviewPlaceholder();
    progressBar->setRange(0, 1000);
    progressBar->reset();
    // Before the probe has found something usable no job has run, and the labels tell why
    // none can: they stay.
    if (encodersReady())
        showReadyTexts();
}

void MainWindow::saveEncoderChoice(int index)
{
    const int value = encoderBox->itemData(index).toInt();
    const QString name =
        value == AutoEncoderData ? QString() : encoderCodecName(static_cast<Encoder>(value));
    Settings().setEncoderName(name);
}

void MainWindow::chooseInput()
{
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, tr("圧縮する動画を選択"), Settings().inputDialogDir(),
        tr("動画ファイル (*.mp4 *.mov *.m4v *.mkv *.avi *.mts *.m2ts *.ts *.wmv *.webm);;"
           "すべてのファイル (*.*)"));
    if (paths.isEmpty())
        return;
    Settings().setInputDir(QFileInfo(paths.first()).absolutePath());
    addInputs(paths, {});
}

void MainWindow::takeInput(const QString &path)
{
    const QFileInfo info(path);
    inputEdit->setText(QDir::toNativeSeparators(info.absoluteFilePath()));
    takenInput = info.absoluteFilePath();
    inputSize = info.size();
    failedInput.clear();
    // The row of the last run of one video goes with it.
    if (!queue->isRunning())
        queue->clearFinished();
    clearLastJob();
    inspectChosenInput(inputEdit->text());
    updateControls();
    startButton->setFocus();
}

void MainWindow::inputEdited()
{
    if (queueShown()) {
        addTypedToQueue();
        return;
    }
    const QString path = typedPath(inputEdit->text());
    // The same file again is read again only after a reading that did not finish.
    const bool readingFailed = inspectedInfo && inspectedPath == inputEdit->text() &&
                               inspectedInfo->readingEnd != ReadingEnd::Finished;
    if ((path == takenInput && !readingFailed) || queue->isRunning())
        return;
    if (path.isEmpty()) {
        takenInput.clear();
        inputEdit->clear();
        inspector->cancel();
        inspectedInfo.reset();
        inspectedPath.clear();
        inputInfoLabel->clear();
        updateSizeGuide();
        updateControls();
        return;
    }
    const QFileInfo info(path);
    if (info.isFile()) {
        addInputs({path}, {});
        return;
    }
    // Not taken: the line says why, and the start button's own checks still apply.
    inspector->cancel();
    inspectedInfo.reset();
    inspectedPath.clear();
    takenInput = path;
    updateSizeGuide();
    updateControls();
    inputInfoLabel->setText(info.isDir() ? tr("フォルダーではなく、動画ファイルを指定してください")
                                         : tr("ファイルが見つかりません"));
}

void MainWindow::outputDirEdited()
{
    const QString dir = typedPath(outputDirEdit->text());
    if (dir.isEmpty()) {
        resetOutputDir();
        return;
    }
    // A folder that is not there is kept in the field, unstored: the start says what is wrong.
    if (!QFileInfo(dir).isDir()) {
        outputDirEdit->setToolTip(tr("このフォルダーは見つかりません。"));
        return;
    }
    outputDirEdit->setText(QDir::toNativeSeparators(QDir::cleanPath(dir)));
    outputDirEdit->setToolTip(tr("フォルダーの場所を入力または貼り付けて Enter で選べます。"));
    Settings().setOutputDir(outputDirEdit->text());
    applyChoicesToQueue();
}

void MainWindow::inspectChosenInput(const QString &path)
{
    cancelPrediction();
    inspectedInfo.reset();
    inspectedPath.clear();
    if (ffmpegPath.isEmpty()) {
        inspector->cancel();
        inputInfoLabel->clear();
        return;
    }
    inputInfoLabel->setText(tr("動画の情報を読み取っています…"));
    inspector->inspect(ffmpegPath, path);
}

void MainWindow::showInputInfo(const QString &path, const InputInfo &info)
{
    // Only a newer choice replaces a reading, and that one ends without a report; this check
    // only guards against a path typed in since.
    if (path != inputEdit->text())
        return;
    inspectedPath = path;
    inspectedInfo = info;
    schedulePrediction();
    updateControls();
}

void MainWindow::showInspectedInfo()
{
    if (!inspectedInfo || inspectedPath != inputEdit->text())
        return;
    QString text = inputInfoText(*inspectedInfo, QFileInfo(inspectedPath).size(),
                                 resolutionBox->currentData().toInt());
    // The prediction on a line of its own: beside a video's facts it does not fit the width.
    if (const QString predicted = predictionLine(); !predicted.isEmpty())
        text += QLatin1Char('\n') + predicted;
    inputInfoLabel->setText(text);
    inputInfoLabel->setToolTip(text);
}

bool MainWindow::inputHasNoVideo() const
{
    // A file ffmpeg could not read as a video at all is no more compressible than a sound file;
    // a reading that did not finish says nothing either way.
    return inspectedInfo && inspectedPath == inputEdit->text() &&
           inspectedInfo->readingEnd == ReadingEnd::Finished && !hasVideo(*inspectedInfo);
}

bool MainWindow::inputFailedAsNoVideo() const
{
    if (failedInput.isEmpty() || failedInput != inputEdit->text())
        return false;
    // Read again after the failure: the start waits for what the reading says.
    if (inspector->isRunning())
        return true;
    return inspectedInfo && inspectedPath == failedInput &&
           inspectedInfo->readingEnd == ReadingEnd::Finished && !hasVideo(*inspectedInfo);
}

std::optional<SizeGuide> MainWindow::currentSizeGuide() const
{
    const QString inputPath = inputEdit->text();
    if (!sizeLimitCheck->isChecked() || !inspectedInfo || inspectedPath != inputPath ||
        !hasVideo(*inspectedInfo))
        return std::nullopt;
    const QString outputPath = outputPathFor(inputPath, typedPath(outputDirEdit->text()));
    return planSizeGuide(*inspectedInfo, inputPath, outputPath, sizeLimitSpin->value(),
                         resolutionBox->currentData().toInt());
}

void MainWindow::updateSizeGuide()
{
    // A prediction of a file or choice that is gone is of no use.
    if (predictor->isRunning() && predictedRow == 0 && !currentPredictionRequest())
        cancelPrediction();
    const std::optional<SizeGuide> guide = currentSizeGuide();
    const std::optional<Prediction> prediction = currentPrediction();
    // Without a limit, a prediction that is hardly smaller than the input offers the next
    // smaller choice.
    offeredChoice.reset();
    if (!guide && prediction && hardlySmaller(*prediction) && inspectedInfo &&
        inspectedInfo->mainVideo())
        offeredChoice =
            smallerChoice(qualityBox->currentData().toInt(), resolutionBox->currentData().toInt(),
                          displaySize(*inspectedInfo->mainVideo()));
    smallerButton->setVisible(offeredChoice.has_value() && !queue->isRunning());
    if (offeredChoice)
        smallerButton->setText(
            smallerChoiceText(*offeredChoice, qualityBox->currentData().toInt()));
    if (!guide) {
        sizeGuideLabel->setText(prediction && hardlySmaller(*prediction) ? hardlySmallerText()
                                                                         : QString());
        sizeGuideLabel->setStyleSheet(QString());
        return;
    }
    const bool warn = guide->plan.verdict != SizeVerdict::Fits;
    // Under a limit that can be reached, the prediction says which way the job will go.
    const QString predicted =
        !warn && prediction ? limitPredictionText(*prediction, sizeLimitSpin->value()) : QString();
    sizeGuideLabel->setText(predicted.isEmpty() ? sizeGuideText(*guide, sizeLimitSpin->value())
                                                : predicted);
    sizeGuideLabel->setToolTip(sizeGuideLabel->text());
    sizeGuideLabel->setProperty("warning", warn);
    sizeGuideLabel->setStyleSheet(warn ? QStringLiteral("color:#b3261e;") : QString());
}

bool MainWindow::offerSizeFixes(const SizeGuide &guide)
{
    const int limitMb = sizeLimitSpin->value();
    enum class Fix
    {
        Resolution,
        Limit,
        NoLimit,
    };
    BoxQuestion ask;
    ask.icon = QMessageBox::Warning;
    ask.text = sentencesOnLines(sizeRefusalText(guide.plan, limitMb));
    QList<Fix> fixes;
    // Every way out that the line under the limit names: a smaller resolution, with the limit
    // it needs where the chosen one is too small there as well, and the least limit.
    const int resolution =
        guide.smallerResolution > 0 ? guide.smallerResolution : guide.plan.resolution;
    const int resolutionMb = guide.smallerResolution > 0 && guide.smallerResolutionMb > limitMb
                                 ? guide.smallerResolutionMb
                                 : 0;
    if (resolution > 0 && resolutionMb <= MaxSizeLimitMb) {
        ask.buttons.append({resolutionFixText(resolution, resolutionMb)});
        fixes.append(Fix::Resolution);
    }
    if (guide.plan.verdict == SizeVerdict::NoDuration) {
        ask.buttons.append({tr("上限なしで圧縮する")});
        fixes.append(Fix::NoLimit);
    } else if (guide.smallestMb > limitMb && guide.smallestMb <= MaxSizeLimitMb) {
        ask.buttons.append({limitFixText(guide.smallestMb)});
        fixes.append(Fix::Limit);
    }
    ask.buttons.append({tr("キャンセル"), QMessageBox::RejectRole});
    // Enter must not change the user's choices behind their back.
    ask.defaultButton = int(ask.buttons.size()) - 1;
    ask.escapeButton = ask.defaultButton;
    const int answer = askWithButtons(this, ask).button;
    if (answer < 0 || answer >= fixes.size())
        return false;
    switch (fixes.at(answer)) {
    case Fix::Resolution:
        resolutionBox->setCurrentIndex(resolutionBox->findData(resolution));
        if (resolutionMb > 0)
            sizeLimitSpin->setValue(resolutionMb);
        break;
    case Fix::Limit:
        sizeLimitSpin->setValue(guide.smallestMb);
        break;
    case Fix::NoLimit:
        sizeLimitCheck->setChecked(false);
        break;
    }
    return true;
}

void MainWindow::chooseOutputDir()
{
    const QString dir =
        QFileDialog::getExistingDirectory(this, tr("保存先フォルダーを選択"),
                                          Settings().outputDialogDir(), QFileDialog::ShowDirsOnly);
    if (dir.isEmpty())
        return;
    outputDirEdit->setText(QDir::toNativeSeparators(dir));
    Settings().setOutputDir(dir);
    applyChoicesToQueue();
}

void MainWindow::resetOutputDir()
{
    outputDirEdit->clear();
    Settings().setOutputDir(QString());
    applyChoicesToQueue();
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (queue->isRunning() && !queueShown())
        return;
    const QMimeData *data = event->mimeData();
    if (!data->hasUrls())
        return;
    const QList<QUrl> urls = data->urls();
    if (std::any_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); }))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    if (queue->isRunning() && !queueShown())
        return;
    const QList<QUrl> urls = event->mimeData()->urls();
    QStringList files;
    QStringList folders;
    for (const QUrl &url : urls) {
        const QFileInfo info(url.toLocalFile());
        if (url.isLocalFile() && info.isFile())
            files.append(info.filePath());
        else if (url.isLocalFile() && info.isDir())
            folders.append(info.filePath());
    }
    if (files.isEmpty() && folders.isEmpty())
        return;
    event->acceptProposedAction();
    addInputs(files, folders);
}

void MainWindow::openPaths(const QStringList &paths)
{
    if (closing != Closing::No)
        return;
    // One video at work keeps its input: what comes meanwhile waits for its end.
    if (queue->isRunning() && !queueShown()) {
        heldPaths += paths;
        return;
    }
    // Paths from another process are checked again like any argument.
    const OpenArguments sorted = openArguments(paths);
    if (!sorted.isEmpty())
        addInputs(sorted.files, sorted.folders);
}

void MainWindow::setPowerControl(std::unique_ptr<PowerControl> power)
{
    workEnd->setPowerControl(std::move(power));
}

void MainWindow::startCompression()
{
    if (queueShown())
        startList();
    else
        startOne();
}

void MainWindow::startOne()
{
    const QString inputPath = inputEdit->text();
    if (inputPath.isEmpty()) {
        QMessageBox::warning(this, tr("Kirimo"), tr("圧縮する動画を選択してください。"));
        return;
    }
    if (!QFileInfo::exists(inputPath)) {
        QMessageBox::warning(this, tr("Kirimo"), tr("動画が見つかりません。\n%1").arg(inputPath));
        return;
    }
    const QString outputDir = outputDirEdit->text();
    if (!outputDir.isEmpty() && !QFileInfo(outputDir).isDir()) {
        QMessageBox::warning(this, tr("Kirimo"),
                             tr("保存先フォルダーが見つかりません。\n%1").arg(outputDir));
        return;
    }
    // A limit that cannot be reached is said before anything else is asked, with the choices
    // that would work; one of them taken, the job starts with it.
    if (const std::optional<SizeGuide> guide = currentSizeGuide();
        guide && guide->plan.verdict != SizeVerdict::Fits && !offerSizeFixes(*guide))
        return;

    // The video is the list's one row, the row of its last run gone.
    queue->clearFinished();
    queue->setChoices(currentChoices());
    const RowId id = queue->add(inputPath);
    if (id == 0) {
        QMessageBox::warning(this, tr("Kirimo"),
                             tr("フォルダーではなく、動画ファイルを指定してください"));
        return;
    }
    const QString outputPath = queue->row(id)->outputPath;
    if (QFileInfo::exists(outputPath)) {
        const double partSec = Settings().keptPartSeconds(outputPath);
        BoxQuestion ask;
        ask.text = tr("同じ名前のファイルがすでにあります。上書きしますか？\n\n%1")
                       .arg(QDir::toNativeSeparators(outputPath)) +
                   (partSec > 0 ? QStringLiteral("\n\n") + keepUnitsTogether(keptPartNote(partSec))
                                : QString());
        ask.buttons = {{QString(), QMessageBox::YesRole, QMessageBox::Yes},
                       {QString(), QMessageBox::NoRole, QMessageBox::No}};
        ask.defaultButton = 1;
        ask.escapeButton = 1;
        if (askWithButtons(this, ask).button != 0) {
            queue->remove(id);
            return;
        }
    }
    // The job checks that the reading is of the file as it is now.
    if (inspectedInfo && inspectedPath == inputPath)
        queue->setReading(id, *inspectedInfo);
    // A prediction of this very job decides a limit's path up front and starts the remaining
    // time; one still being worked out gives way to the job.
    if (const std::optional<Prediction> prediction = currentPrediction())
        queue->setPrediction(id, *prediction);
    stopPredicting();
    smallerButton->hide();
    showInspectedInfo();
    jobLimitMb = queue->choices().sizeLimitMb;
    inputSize = QFileInfo(inputPath).size();

    // The job reads the file itself; a reading still under way would only compete with it.
    if (inspector->isRunning()) {
        inspector->cancel();
        inputInfoLabel->clear();
    }
    runQueue(ExistingResults::Overwrite);
}

void MainWindow::onProgressChanged(double percent, qlonglong remainingSec)
{
    if (percent < 0) {
        progressBar->setRange(0, 0);
        detailLabel->setText(tr("圧縮中（動画の長さが分からないため残り時間は出せません）"));
        return;
    }
    progressBar->setRange(0, 1000);
    progressBar->setValue(static_cast<int>(percent * 10));
    const bool stopping = stoppingRow != 0 && stoppingRow == queue->currentRow();
    // A row of a list is near its end long before the run is.
    const bool runAlmostDone = !queueShown() || almostDone(runRemainingSec, runPercent);
    detailLabel->setText(progressText(percent, remainingSec, stopping, runAlmostDone));
}

void MainWindow::onPreviewFrame(const QImage &image)
{
    if (previewLabel->size() == image.size()) {
        previewLabel->setPixmap(QPixmap::fromImage(image));
        return;
    }
    // A preview shrunk to fit a low screen: the picture is scaled to it, in device pixels so
    // that it stays sharp on a scaled screen.
    // The preview and the frames are both 16:9: scaled to the preview's exact device size, the
    // picture fills it without a pixel lost to rounding.
    const qreal ratio = previewLabel->devicePixelRatioF();
    const QSize device(qRound(previewLabel->width() * ratio),
                       qRound(previewLabel->height() * ratio));
    QPixmap pixmap =
        QPixmap::fromImage(image.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    previewLabel->setPixmap(pixmap);
}

void MainWindow::showReport(const CompressResult &result, bool afterQuestion)
{
    switch (result.status) {
    case Succeeded:
        reportSuccess(result, afterQuestion);
        break;
    case Cancelled:
        showPreviewPlaceholder();
        progressBar->setValue(0);
        statusLabel->setText(keepUnitsTogether(stoppedText(result)));
        if (result.partialKept) {
            detailLabel->setText(result.renamedBecause == RenameReason::None
                                     ? QDir::toNativeSeparators(result.outputPath)
                                     : tr("%1（%2）")
                                           .arg(QDir::toNativeSeparators(result.outputPath),
                                                renameReasonText(result.renamedBecause)));
        } else {
            if (result.stoppedInFirstPass)
                detailLabel->setText(firstPassStoppedText());
            else if (result.partOverLimit)
                detailLabel->setText(overLimitPartText());
            else
                detailLabel->clear();
        }
        break;
    case Failed:
        // A limit that cannot be reached is not a fault of the video: the job never began.
        if (result.failure == FailureKind::LimitRefused) {
            clearLastJob();
            QMessageBox::warning(this, tr("Kirimo"), sentencesOnLines(failureMessage(result)));
            break;
        }
        reportFailure(result);
        // Whether the file holds a video decides whether the start comes back; failed before
        // the window's reading was back, the file is read again.
        failedInput = inputEdit->text();
        if (!inspectedInfo || inspectedPath != failedInput)
            inspectChosenInput(failedInput);
        updateControls();
        break;
    default:
        break;
    }
    indicators->reportClosed();
}

void MainWindow::reportSuccess(const CompressResult &result, bool afterQuestion)
{
    // The last picture stays; a job that never sent one leaves no "preparing" text behind.
    if (previewLabel->pixmap().isNull())
        showPreviewPlaceholder();
    progressBar->setValue(1000);
    const qint64 newSize = QFileInfo(result.outputPath).size();
    const QString sizeText = sizeChangeText(inputSize, newSize);
    statusLabel->setText(tr("圧縮完了"));
    const QString limitText = jobLimitMb > 0 ? sizeLimitText(jobLimitMb, newSize) : QString();
    QString detail =
        limitText.isEmpty()
            ? tr("%1　|　%2").arg(sizeText, encoderDisplayName(result.encoder))
            : tr("%1　|　%2　|　%3").arg(sizeText, limitText, encoderDisplayName(result.encoder));
    if (result.audioConverted)
        detail += tr("　|　音声は AAC に変換");
    detailLabel->setText(detail);

    // What the result lacks comes last, a short line each.
    QString notes;
    for (const QString &note : {renameReasonText(result.renamedBecause), damageText(result),
                                leftOutText(result.leftOut)}) {
        if (!note.isEmpty())
            notes += QStringLiteral("\n\n") + note;
    }

    if (inputSize < 1 || newSize < inputSize) {
        const QString sizeLine =
            limitText.isEmpty() ? sizeText : tr("%1　|　%2").arg(sizeText, limitText);
        BoxQuestion done;
        done.icon = QMessageBox::Information;
        done.text = tr("圧縮が完了しました。\n\n%1\n\n保存先:\n%2")
                        .arg(sizeLine, QDir::toNativeSeparators(result.outputPath)) +
                    notes;
        done.buttons = {{tr("フォルダーを開く"), QMessageBox::ActionRole},
                        {QString(), QMessageBox::AcceptRole, QMessageBox::Ok}};
        if (askWithButtons(this, done).button == 0)
            FileManager::showFile(result.outputPath, this);
        return;
    }

    BoxQuestion larger;
    larger.icon = QMessageBox::Warning;
    larger.text =
        tr("圧縮したファイルのほうが元の動画より大きくなりました。\n\n元の動画: %1\n圧縮後: "
           "%2\n\n元の動画がすでに十分小さい可能性があります。圧縮したファイルを削除しますか？\n"
           "（画質を「小さめ」にすると小さくなることがあります）")
            .arg(formatSize(inputSize), formatSize(newSize)) +
        (limitText.isEmpty() ? QString() : QStringLiteral("\n\n") + limitText) + notes;
    larger.buttons = {{tr("削除する"), QMessageBox::DestructiveRole},
                      {tr("残す"), QMessageBox::RejectRole}};
    // An Enter meant for the close question that this box replaced must not delete the file.
    larger.defaultButton = afterQuestion ? 1 : 0;
    if (askWithButtons(this, larger).button == 0) {
        QFile::remove(result.outputPath);
        statusLabel->setText(tr("圧縮したファイルは大きくなったため削除しました"));
    }
}

void MainWindow::reportFailure(const CompressResult &result)
{
    showPreviewPlaceholder();
    progressBar->setValue(0);
    statusLabel->setText(tr("エラーが発生しました"));
    detailLabel->setText(failureMessage(result));
    showFailureBox(this, result);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!windowHandle())
        return;
    // The taskbar button belongs to the native window, which exists by now.
    indicators->setWindow(winId());
    if (placed)
        return;
    placed = true;
    connect(windowHandle(), &QWindow::screenChanged, this, &MainWindow::fitToScreen);
    fitToScreen();
    keepOnScreen();
}

void MainWindow::keepOnScreen()
{
    // Where the system put the window, its frame may still reach past the available area.
    const QRect area = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    const int frameBelow = std::max(frame.height(), height() + frameHeight());
    const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frameBelow));
    if (x != frame.left() || y != frame.top())
        move(x, y);
}

int MainWindow::frameHeight() const
{
    const QMargins frame = windowHandle()->frameMargins();
    const int known = frame.top() + frame.bottom();
    // Before the first show some systems do not know the frame yet (X11 until the window
    // manager has framed the window); a usual one is counted then.
    return known > 0 ? known : AssumedFrameHeight;
}

void MainWindow::setCompactLayout(bool compact)
{
    if (introLabel)
        introLabel->setVisible(!compact);
    mainLayout->setContentsMargins(18, compact ? 8 : 14, 18, compact ? 8 : 14);
    mainLayout->setSpacing(compact ? 5 : RowSpacing);
    if (formLayout)
        formLayout->setVerticalSpacing(compact ? 4 : RowSpacing);
}

void MainWindow::fitToScreen()
{
    const int available = screen()->availableGeometry().height();
    const auto otherHeight = [this] {
        // Run both layouts now rather than on their posted requests: the window's minimum
        // height and size hint only follow a change after that.
        centralWidget()->layout()->activate();
        layout()->activate();
        return sizeHint().height() - (previewLabel->isHidden() ? 0 : previewLabel->height()) +
               frameHeight();
    };
    QSize size;
    const auto fits = [&] {
        return otherHeight() + (previewLabel->isHidden() ? 0 : size.height()) <= available;
    };
    // A low screen first gets a smaller preview; where even the smallest does not fit, the
    // window also drops its introduction and draws its rows closer together.
    setCompactLayout(false);
    previewLabel->setVisible(true);
    queuePanel->list()->setVisibleRows(QueueRowsShown);
    size = fittedPreviewSize(available, otherHeight());
    if (!fits()) {
        setCompactLayout(true);
        size = fittedPreviewSize(available, otherHeight());
    }
    // A list's rows matter more than the smallest preview: it goes before they get fewer.
    if (queueShown() && !fits())
        previewLabel->setVisible(false);
    // Last, the list shows fewer rows at once; it scrolls all the same.
    for (int rows = QueueRowsShown - 1; queueShown() && rows > 0 && !fits(); --rows)
        queuePanel->list()->setVisibleRows(rows);
    previewLabel->setFixedSize(size);
    otherHeight();
    // A list widens the window to show its rows' facts whole, as far as the screen allows;
    // without it the window is as wide as it was before.
    int wide = width();
    if (queueShown()) {
        if (widthBeforeList == 0)
            widthBeforeList = width();
        const int frameWidth = std::max(0, frameGeometry().width() - width());
        wide = std::min(screen()->availableGeometry().width() - frameWidth,
                        std::max(width(), sizeHint().width()));
    } else if (widthBeforeList > 0) {
        wide = std::exchange(widthBeforeList, 0);
    }
    resize(wide, sizeHint().height());
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        auto *button = qobject_cast<QPushButton *>(watched);
        if (enter && button && button->isEnabled() &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            button->click();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!queue->isRunning()) {
        inspector->cancel();
        stopPredicting();
        event->accept();
        return;
    }
    // Confirmed already: the window goes once the work has ended.
    if (closing != Closing::No || !confirmStopAndClose()) {
        event->ignore();
        return;
    }
    // The window stays responsive while ffmpeg finishes what it keeps, and closes at the
    // run's end (the engine still kills an ffmpeg that does not stop in time).
    closing = Closing::Stopping;
    statusLabel->setText(tr("中止しています…"));
    showStopAsked();
    indicators->stopRequested();
    inspector->cancel();
    queue->stopCurrent(true);
    event->ignore();
}

bool MainWindow::confirmStopAndClose()
{
    BoxQuestion ask;
    ask.text = closeQuestionText(queue->remaining(), queueShown(), queue->stopKeeps(),
                                 queue->inFirstPass());
    ask.buttons = {{QString(), QMessageBox::YesRole, QMessageBox::Yes},
                   {QString(), QMessageBox::NoRole, QMessageBox::No}};
    ask.defaultButton = 1;
    ask.escapeButton = 1;
    // The row running goes on, but no other starts while the question is open.
    queue->setHeld(true);
    const int answer = askWithButtons(this, ask, &closeQuestion).button;
    queue->setHeld(false);

    // The work ended while the question was open: the question no longer applies.
    if (pendingSummary) {
        const QueueSummary summary = *pendingSummary;
        pendingSummary.reset();
        showRunReport(summary, true);
        return false;
    }
    return answer == 0 && queue->isRunning();
}

void MainWindow::handleTermination()
{
    // Like a confirmed close, but the system waits for no event loop: the job stops as with
    // "中止", keeping a verified part, the wait happens here, and every box still open goes
    // with the program.
    closing = Closing::Ending;
    if (queue->isRunning()) {
        statusLabel->setText(tr("終了しています…"));
        indicators->stopRequested();
        queue->stopAllAndWait(CloseWaitMs);
    }
    inspector->cancel();
    stopPredicting();
    QCoreApplication::exit(0);
}

void MainWindow::openLicensesFolder()
{
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("licenses"));
    if (QFileInfo(path).isDir()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        return;
    }
    QMessageBox::information(
        this, tr("Kirimo"),
        tr("ライセンス情報のフォルダーが見つかりません。\n%1").arg(QDir::toNativeSeparators(path)));
}

void MainWindow::showAbout()
{
    const QString text =
        tr("<h3>Kirimo %1</h3>"
           "<p>動画を小さく圧縮するアプリです。</p>"
           "<p>%2</p>"
           "<p>配布元: %3</p>"
           "<p>圧縮には <a href=\"https://ffmpeg.org/\">FFmpeg</a>（GPL バージョン 2 以降）を、"
           "画面には <a href=\"https://www.qt.io/\">Qt</a>（LGPL バージョン 3）を使っています。"
           "詳しくは「ヘルプ」→「ライセンス情報」をご覧ください。</p>")
            .arg(appVersion(), QStringLiteral("Copyright © 2026 Kirimo Project"),
                 QStringLiteral("Kirimo Project"));
    QMessageBox::about(this, tr("Kirimo について"), text);
}
