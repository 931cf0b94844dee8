#include "app/MainWindow.h"

#include "app/AppIdentity.h"
#include "app/Display.h"
#include "app/GuideDialog.h"
#include "app/InfoTexts.h"
#include "app/QueueList.h"
#include "app/Settings.h"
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

namespace {

// Between the window's parts, and between the parts of a row.
constexpr int RowSpacing = 10;

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(tr("Kirimo %1").arg(appVersion()));
    setAcceptDrops(true);

    compressor = new Compressor(this);
    connect(compressor, &Compressor::statusChanged, this,
            [this](const QString &text) { statusLabel->setText(text); });
    connect(compressor, &Compressor::progressChanged, this, &MainWindow::onProgressChanged);
    connect(compressor, &Compressor::previewFrame, this, &MainWindow::onPreviewFrame);
    connect(compressor, &Compressor::finished, this, &MainWindow::handleCompressFinished);
    indicators = new JobIndicators(this);
    indicators->setObjectName(QStringLiteral("jobIndicators"));
    inspector = new InputInspector(this);
    connect(inspector, &InputInspector::inspected, this, &MainWindow::showInputInfo);
    predictor = new Predictor(this);
    connect(predictor, &Predictor::predicted, this, &MainWindow::showPrediction);
    predictionTimer = new QTimer(this);
    predictionTimer->setSingleShot(true);
    connect(predictionTimer, &QTimer::timeout, this, &MainWindow::startPrediction);
    connect(new TerminationWatcher(this), &TerminationWatcher::terminationRequested, this,
            &MainWindow::handleTermination);

    buildUi();
    buildMenu();

    applyStoredOptions();
    connectOptionChanges();
    connectQueue();

    setJobRunning(false);
    checkFfmpeg();
}

MainWindow::~MainWindow() = default;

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

    // What the chosen video is. Its text never widens the window, and the line keeps its
    // height while empty, so that nothing moves when a video is chosen.
    inputInfoLabel = new QLabel(central);
    inputInfoLabel->setObjectName(QStringLiteral("inputInfoLabel"));
    inputInfoLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    inputInfoLabel->setMinimumHeight(inputInfoLabel->fontMetrics().height());
    form->addRow(QString(), inputInfoLabel);
    buildQueue();
    form->addRow(QString(), queueList);
    form->setRowVisible(queueList, false);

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
    sizeRow->addSpacing(6);
    for (const int mb : {10, 25, 100}) {
        auto *button = new QPushButton(tr("%1 MB").arg(mb), central);
        button->setObjectName(QStringLiteral("sizeChoice%1").arg(mb));
        // As wide as the text needs: the three stay beside the size on a narrow window.
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) + 20);
        connect(button, &QPushButton::clicked, sizeLimitSpin,
                [this, mb] { sizeLimitSpin->setValue(mb); });
        sizeRow->addWidget(button);
        sizeChoiceButtons.append(button);
    }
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
    buttons->addStretch();
    buttons->addWidget(startButton);
    buttons->addSpacing(12);
    buttons->addWidget(cancelButton);
    buttons->addStretch();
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

void MainWindow::setJobRunning(bool running)
{
    const bool ready = encodersReady();
    // A running list takes new rows, and changed choices for the rows not begun: only a
    // single job locks the fields below.
    const bool busy = running || queue->isRunning();
    const bool startable = queueShown() ? hasWaitingRow() : !inputHasNoVideo();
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
    setJobRunning(compressor->isRunning());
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
    queueList->setFfmpegPath(ffmpegPath);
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
        setJobRunning(false);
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
        encoderBox->addItem(
            encoderEntryText(encoder, encoderStates.value(encoder, EncoderState::Failed)), value);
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
    setJobRunning(false);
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
    clearLastJob();
    inspectChosenInput(inputEdit->text());
    setJobRunning(false);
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
    if ((path == takenInput && !readingFailed) || compressor->isRunning())
        return;
    if (path.isEmpty()) {
        takenInput.clear();
        inputEdit->clear();
        inspector->cancel();
        inspectedInfo.reset();
        inspectedPath.clear();
        inputInfoLabel->clear();
        updateSizeGuide();
        setJobRunning(false);
        return;
    }
    const QFileInfo info(path);
    if (info.isFile()) {
        takeInput(path);
        return;
    }
    // Not taken: the line says why, and the start button's own checks still apply.
    inspector->cancel();
    inspectedInfo.reset();
    inspectedPath.clear();
    takenInput = path;
    updateSizeGuide();
    setJobRunning(false);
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
    setJobRunning(compressor->isRunning());
}

void MainWindow::showInspectedInfo()
{
    if (!inspectedInfo || inspectedPath != inputEdit->text())
        return;
    QString text = inputInfoText(*inspectedInfo, QFileInfo(inspectedPath).size(),
                                 resolutionBox->currentData().toInt());
    if (const QString predicted = predictionLine(); !predicted.isEmpty())
        text += QStringLiteral("　") + predicted;
    inputInfoLabel->setText(text);
    inputInfoLabel->setToolTip(text);
}

bool MainWindow::inputHasNoVideo() const
{
    return inspectedInfo && inspectedPath == inputEdit->text() && inspectedInfo->opened &&
           !hasVideo(*inspectedInfo);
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
    if (predictor->isRunning() && !currentPredictionRequest())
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
    smallerButton->setVisible(offeredChoice.has_value() && !compressor->isRunning());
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
    QMessageBox box(QMessageBox::Warning, tr("Kirimo"),
                    sentencesOnLines(sizeRefusalText(guide.plan, limitMb)), QMessageBox::NoButton,
                    this);
    QPushButton *resolutionFix = nullptr;
    QPushButton *limitFix = nullptr;
    QPushButton *noLimit = nullptr;
    if (guide.plan.resolution > 0)
        resolutionFix =
            box.addButton(tr("%1 で圧縮する").arg(resolutionLabel(guide.plan.resolution)),
                          QMessageBox::AcceptRole);
    if (guide.plan.verdict == SizeVerdict::NoDuration)
        noLimit = box.addButton(tr("上限なしで圧縮する"), QMessageBox::AcceptRole);
    else if (guide.smallestMb > limitMb && guide.smallestMb <= MaxSizeLimitMb)
        limitFix =
            box.addButton(tr("上限を %1 MB にする").arg(guide.smallestMb), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(tr("キャンセル"), QMessageBox::RejectRole);
    // Enter must not change the user's choices behind their back.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    if (clicked && clicked == resolutionFix) {
        resolutionBox->setCurrentIndex(resolutionBox->findData(guide.plan.resolution));
        return true;
    }
    if (clicked && clicked == limitFix) {
        sizeLimitSpin->setValue(guide.smallestMb);
        return true;
    }
    if (clicked && clicked == noLimit) {
        sizeLimitCheck->setChecked(false);
        return true;
    }
    return false;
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
}

void MainWindow::resetOutputDir()
{
    outputDirEdit->clear();
    Settings().setOutputDir(QString());
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (compressor->isRunning())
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
    if (compressor->isRunning())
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

void MainWindow::startCompression()
{
    if (queueShown()) {
        startQueue();
        return;
    }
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
    const QString outputPath = outputPathFor(inputPath, outputDir);
    // A limit that cannot be reached is said before anything else is asked, with the choices
    // that would work; one of them taken, the job starts with it.
    if (const std::optional<SizeGuide> guide = currentSizeGuide();
        guide && guide->plan.verdict != SizeVerdict::Fits && !offerSizeFixes(*guide))
        return;
    if (QFileInfo::exists(outputPath)) {
        const double partSec = Settings().keptPartSeconds(outputPath);
        const auto answer = QMessageBox::question(
            this, tr("Kirimo"),
            tr("同じ名前のファイルがすでにあります。上書きしますか？\n\n%1")
                    .arg(QDir::toNativeSeparators(outputPath)) +
                (partSec > 0 ? QStringLiteral("\n\n") + keptPartNote(partSec) : QString()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }

    CompressRequest request;
    request.ffmpegPath = ffmpegPath;
    request.inputPath = inputPath;
    request.outputPath = outputPath;
    request.quality = qualityBox->currentData().toInt();
    request.encoders = encodersForChoice(encoderBox->currentData().toInt(), availableEncoders);
    request.maxShortSide = resolutionBox->currentData().toInt();
    request.sizeLimitMb = sizeLimitCheck->isChecked() ? sizeLimitSpin->value() : 0;
    // The job checks that the reading is of the file as it is now.
    if (inspectedInfo && inspectedPath == inputPath)
        request.inputReading = inspectedInfo;
    // A prediction of this very job decides a limit's path up front and starts the remaining
    // time; one still being worked out gives way to the job.
    if (const std::optional<Prediction> prediction = currentPrediction()) {
        request.predictedFit = prediction->fit;
        request.predictedSec = prediction->jobSec;
    }
    predictionTimer->stop();
    predictor->cancel();
    smallerButton->hide();
    showInspectedInfo();
    jobLimitMb = request.sizeLimitMb;

    inputSize = QFileInfo(inputPath).size();
    previewLabel->setPixmap(QPixmap());
    previewLabel->setText(tr("プレビュー準備中…"));
    progressBar->setRange(0, 1000);
    progressBar->setValue(0);
    detailLabel->setText(tr("準備中…"));

    // The job reads the file itself; a reading still under way would only compete with it.
    if (inspector->isRunning()) {
        inspector->cancel();
        inputInfoLabel->clear();
    }
    setJobRunning(true);
    cancelButton->setFocus();
    indicators->jobStarted();
    compressor->start(request);
}

void MainWindow::stopJob()
{
    indicators->stopRequested();
    compressor->cancel();
}

void MainWindow::onProgressChanged(double percent, qlonglong remainingSec)
{
    indicators->progressChanged(percent);
    if (percent < 0) {
        progressBar->setRange(0, 0);
        detailLabel->setText(tr("圧縮中（動画の長さが分からないため残り時間は出せません）"));
        return;
    }
    progressBar->setRange(0, 1000);
    progressBar->setValue(static_cast<int>(percent * 10));
    detailLabel->setText(progressText(percent, remainingSec));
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

void MainWindow::handleCompressFinished(const CompressResult &result)
{
    // A limit that cannot be reached is refused before anything runs: no failure to show.
    indicators->jobEnded(result.status == Failed && !result.limitRefused);
    if (result.status == Cancelled && result.partialKept)
        Settings().rememberKeptPart(result.outputPath, result.savedSec);
    setJobRunning(false);
    startButton->setFocus();
    progressBar->setRange(0, 1000);
    if (closing)
        return;
    // Two boxes never stack: the close question goes first, and the report follows it.
    if (closeQuestion) {
        pendingReport = result;
        closeQuestion->done(QMessageBox::No);
        return;
    }
    showReport(result, false);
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
        statusLabel->setText(stoppedText(result));
        if (result.partialKept) {
            detailLabel->setText(
                result.renamedBecause.isEmpty()
                    ? QDir::toNativeSeparators(result.outputPath)
                    : tr("%1（%2）")
                          .arg(QDir::toNativeSeparators(result.outputPath), result.renamedBecause));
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
        if (result.limitRefused) {
            clearLastJob();
            QMessageBox::warning(this, tr("Kirimo"), sentencesOnLines(result.message));
            break;
        }
        reportFailure(result);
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
    for (const QString &note :
         {result.renamedBecause, damageText(result), leftOutText(result.leftOut)}) {
        if (!note.isEmpty())
            notes += QStringLiteral("\n\n") + note;
    }

    if (inputSize < 1 || newSize < inputSize) {
        const QString sizeLine =
            limitText.isEmpty() ? sizeText : tr("%1　|　%2").arg(sizeText, limitText);
        QMessageBox box(QMessageBox::Information, tr("Kirimo"),
                        tr("圧縮が完了しました。\n\n%1\n\n保存先:\n%2")
                                .arg(sizeLine, QDir::toNativeSeparators(result.outputPath)) +
                            notes,
                        QMessageBox::NoButton, this);
        QPushButton *folderButton = box.addButton(tr("フォルダーを開く"), QMessageBox::ActionRole);
        box.addButton(QMessageBox::Ok);
        box.exec();
        if (box.clickedButton() == folderButton)
            FileManager::showFile(result.outputPath, this);
        return;
    }

    QMessageBox box(
        QMessageBox::Warning, tr("Kirimo"),
        tr("圧縮したファイルのほうが元の動画より大きくなりました。\n\n元の動画: %1\n圧縮後: "
           "%2\n\n元の動画がすでに十分小さい可能性があります。圧縮したファイルを削除しますか？\n"
           "（画質を「小さめ」にすると小さくなることがあります）")
                .arg(formatSize(inputSize), formatSize(newSize)) +
            (limitText.isEmpty() ? QString() : QStringLiteral("\n\n") + limitText) + notes,
        QMessageBox::NoButton, this);
    QPushButton *deleteButton = box.addButton(tr("削除する"), QMessageBox::DestructiveRole);
    QPushButton *keepButton = box.addButton(tr("残す"), QMessageBox::RejectRole);
    // An Enter meant for the close question that this box replaced must not delete the file.
    box.setDefaultButton(afterQuestion ? keepButton : deleteButton);
    box.exec();
    if (box.clickedButton() == deleteButton) {
        QFile::remove(result.outputPath);
        statusLabel->setText(tr("圧縮したファイルは大きくなったため削除しました"));
    }
}

void MainWindow::reportFailure(const CompressResult &result)
{
    showPreviewPlaceholder();
    progressBar->setValue(0);
    statusLabel->setText(tr("エラーが発生しました"));
    detailLabel->setText(result.message);
    QMessageBox box(QMessageBox::Critical, tr("Kirimo"), QString(), QMessageBox::Ok, this);
    box.setDetailedText(result.details);
    // The instruction names the details button by the label Qt gave it, in whatever language
    // Qt's own texts are in.
    QString detailsButton = QMessageBox::tr("Show Details...");
    const QList<QPushButton *> buttons = box.findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (box.standardButton(button) == QMessageBox::NoButton)
            detailsButton = button->text();
    }
    box.setText(failureText(result.message, detailsButton, result.destinationProblem));
    box.exec();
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
        return sizeHint().height() - previewLabel->height() + frameHeight();
    };
    // A low screen first gets a smaller preview; where even the smallest does not fit, the
    // window also drops its introduction and draws its rows closer together.
    setCompactLayout(false);
    queueList->setVisibleRows(QueueRowsShown);
    QSize size = fittedPreviewSize(available, otherHeight());
    if (otherHeight() + size.height() > available) {
        setCompactLayout(true);
        size = fittedPreviewSize(available, otherHeight());
    }
    // Last, the list shows fewer rows at once; it scrolls all the same.
    for (int rows = QueueRowsShown - 1;
         queueShown() && rows > 0 && otherHeight() + size.height() > available; --rows) {
        queueList->setVisibleRows(rows);
        size = fittedPreviewSize(available, otherHeight());
    }
    previewLabel->setFixedSize(size);
    otherHeight();
    resize(width(), sizeHint().height());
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
    if (queue->isRunning()) {
        if (!confirmStopAndClose(tr("圧縮中です。あと %1 本残っています。中止して終了しますか？\n"
                                    "（ここまでの動画は保存されます）")
                                     .arg(queue->remaining()))) {
            event->ignore();
            return;
        }
        queue->stopAllAndWait(CloseWaitMs);
        inspector->cancel();
        event->accept();
        return;
    }
    if (!compressor->isRunning()) {
        inspector->cancel();
        event->accept();
        return;
    }
    // The analysis pass of two makes no video yet: nothing would be kept. The run at the
    // quality level under a limit keeps its part only when that is within the limit.
    const QString text =
        compressor->inFirstPass()
            ? tr("中止して終了しますか？（1 回目の処理の途中のため、動画は保存されません）")
        : compressor->inQualityPass()
            ? tr("圧縮中です。中止して終了しますか？\n（ここまでの動画は、上限に収まっていれば保"
                 "存されます）")
            : tr("圧縮中です。中止して終了しますか？\n（ここまでの動画は保存されます）");
    if (!confirmStopAndClose(text)) {
        event->ignore();
        return;
    }
    compressor->cancelAndWait(CloseWaitMs);
    inspector->cancel();
    event->accept();
}

bool MainWindow::confirmStopAndClose(const QString &text)
{
    QMessageBox question(QMessageBox::Question, tr("Kirimo"), text,
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setDefaultButton(QMessageBox::No);
    closeQuestion = &question;
    const int answer = question.exec();
    closeQuestion = nullptr;

    // The work ended while the question was open: the question no longer applies.
    if (pendingReport) {
        const CompressResult result = *pendingReport;
        pendingReport.reset();
        showReport(result, true);
        return false;
    }
    if (pendingSummary) {
        const QueueSummary summary = *pendingSummary;
        pendingSummary.reset();
        showQueueReport(summary);
        return false;
    }
    if (answer != QMessageBox::Yes)
        return false;
    closing = true;
    statusLabel->setText(tr("終了しています…"));
    indicators->stopRequested();
    return true;
}

void MainWindow::handleTermination()
{
    // Like a confirmed close: the job stops as with "中止", keeping a verified part, and every
    // box still open goes with the program.
    closing = true;
    if (compressor->isRunning()) {
        statusLabel->setText(tr("終了しています…"));
        indicators->stopRequested();
        compressor->cancelAndWait(CloseWaitMs);
    }
    if (queue->isRunning()) {
        statusLabel->setText(tr("終了しています…"));
        indicators->stopRequested();
        queue->stopAllAndWait(CloseWaitMs);
    }
    inspector->cancel();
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
