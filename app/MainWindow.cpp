#include "app/MainWindow.h"

#include "app/AppIdentity.h"
#include "app/GuideDialog.h"
#include "encoders/EncoderProbe.h"
#include "engine/Containers.h"
#include "engine/Display.h"
#include "engine/InfoTexts.h"
#include "engine/InputInspector.h"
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
#include <QSettings>
#include <QShowEvent>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

const char OutputDirKey[] = "outputDir";
const char QualityKey[] = "quality";
const char EncoderKey[] = "encoder";
const char InputDirKey[] = "inputDir";
const char ResolutionKey[] = "resolution";
const char SizeLimitOnKey[] = "sizeLimitOn";
const char SizeLimitMbKey[] = "sizeLimitMb";

// A stored switch: true or false as QSettings writes them; anything else means off.
bool storedSwitch(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString().trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1");
}

// Parts kept after a stop, so that a later overwrite question can say what it would replace:
// one entry a file, "size<TAB>modified ms<TAB>saved seconds<TAB>path", the newest last.
const char KeptPartsKey[] = "keptParts";
constexpr int KeptPartsKept = 20;

QString keptPartEntry(const QString &path, double savedSec)
{
    const QFileInfo file(path);
    return QStringLiteral("%1\t%2\t%3\t%4")
        .arg(file.size())
        .arg(file.lastModified().toMSecsSinceEpoch())
        .arg(savedSec)
        .arg(QDir::toNativeSeparators(file.absoluteFilePath()));
}

void rememberKeptPart(const QString &path, double savedSec)
{
    QSettings settings;
    QStringList parts = settings.value(KeptPartsKey).toStringList();
    const QString suffix =
        QLatin1Char('\t') + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    parts.erase(std::remove_if(parts.begin(), parts.end(),
                               [&suffix](const QString &entry) { return entry.endsWith(suffix); }),
                parts.end());
    parts.append(keptPartEntry(path, savedSec));
    settings.setValue(KeptPartsKey, parts.mid(qMax(0, int(parts.size()) - KeptPartsKept)));
}

// The saved length of the part at path, when the file is still the one that was kept; -1 else.
double keptPartSeconds(const QString &path)
{
    const QStringList now = keptPartEntry(path, 0).split(QLatin1Char('\t'));
    const QStringList parts = QSettings().value(KeptPartsKey).toStringList();
    for (const QString &entry : parts) {
        const QStringList fields = entry.split(QLatin1Char('\t'));
        if (fields.size() == 4 && fields.at(0) == now.at(0) && fields.at(1) == now.at(1) &&
            fields.at(3) == now.at(3))
            return fields.at(2).toDouble();
    }
    return -1;
}

// A stored whole number, or fallback when there is none or it is not one.
int storedNumber(const QVariant &value, int fallback)
{
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok);
    return ok ? number : fallback;
}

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
    connect(new TerminationWatcher(this), &TerminationWatcher::terminationRequested, this,
            &MainWindow::handleTermination);

    buildUi();
    buildMenu();

    {
        QSettings settings;
        outputDirEdit->setText(settings.value(OutputDirKey).toString());
        qualityBox->setCurrentIndex(std::clamp(settings.value(QualityKey, 1).toInt(), 0, 2));
    }
    applyStoredOptions();
    connectOptionChanges();

    setJobRunning(false);
    checkFfmpeg();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildUi()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(10);

    auto *introLabel =
        new QLabel(tr("動画を小さく圧縮します。ここに動画をドラッグしても選べます。"), central);
    introLabel->setObjectName(QStringLiteral("introLabel"));
    layout->addWidget(introLabel, 0);

    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

    inputEdit = new QLineEdit(central);
    inputEdit->setObjectName(QStringLiteral("inputEdit"));
    inputEdit->setReadOnly(true);
    inputEdit->setPlaceholderText(tr("圧縮する動画を選んでください"));
    inputBrowseButton = new QPushButton(tr("選択…"), central);
    inputBrowseButton->setObjectName(QStringLiteral("inputBrowseButton"));
    connect(inputBrowseButton, &QPushButton::clicked, this, &MainWindow::chooseInput);
    auto *inputRow = new QHBoxLayout;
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

    outputDirEdit = new QLineEdit(central);
    outputDirEdit->setObjectName(QStringLiteral("outputDirEdit"));
    outputDirEdit->setReadOnly(true);
    outputDirEdit->setPlaceholderText(tr("（空欄なら元の動画と同じフォルダー）"));
    outputBrowseButton = new QPushButton(tr("選択…"), central);
    outputBrowseButton->setObjectName(QStringLiteral("outputBrowseButton"));
    connect(outputBrowseButton, &QPushButton::clicked, this, &MainWindow::chooseOutputDir);
    outputResetButton = new QPushButton(tr("空欄に戻す"), central);
    outputResetButton->setObjectName(QStringLiteral("outputResetButton"));
    connect(outputResetButton, &QPushButton::clicked, this, &MainWindow::resetOutputDir);
    auto *outputRow = new QHBoxLayout;
    outputRow->addWidget(outputDirEdit, 1);
    outputRow->addWidget(outputBrowseButton, 0);
    outputRow->addWidget(outputResetButton, 0);
    form->addRow(tr("保存先フォルダー:"), outputRow);

    qualityBox = new QComboBox(central);
    qualityBox->setObjectName(QStringLiteral("qualityBox"));
    for (int level = 0; level <= 2; ++level)
        qualityBox->addItem(qualityLabel(level), level);
    connect(qualityBox, &QComboBox::currentIndexChanged, this, &MainWindow::saveQuality);
    // The resolution shares the quality's row: both are about the picture, and the window
    // stays as low as it was.
    resolutionBox = new QComboBox(central);
    resolutionBox->setObjectName(QStringLiteral("resolutionBox"));
    for (const int choice : resolutionChoices())
        resolutionBox->addItem(resolutionLabel(choice), choice);
    auto *resolutionCaption = new QLabel(tr("解像度:"), central);
    resolutionCaption->setObjectName(QStringLiteral("resolutionCaption"));
    resolutionCaption->setBuddy(resolutionBox);
    auto *qualityRow = new QHBoxLayout;
    qualityRow->addWidget(qualityBox);
    qualityRow->addSpacing(16);
    qualityRow->addWidget(resolutionCaption);
    qualityRow->addWidget(resolutionBox);
    qualityRow->addStretch();
    form->addRow(tr("画質:"), qualityRow);

    sizeLimitCheck = new QCheckBox(tr("指定する"), central);
    sizeLimitCheck->setObjectName(QStringLiteral("sizeLimitCheck"));
    sizeLimitSpin = new QSpinBox(central);
    sizeLimitSpin->setObjectName(QStringLiteral("sizeLimitSpin"));
    sizeLimitSpin->setRange(MinSizeLimitMb, MaxSizeLimitMb);
    sizeLimitSpin->setValue(DefaultSizeLimitMb);
    sizeLimitSpin->setSuffix(tr(" MB"));
    auto *sizeRow = new QHBoxLayout;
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

    encoderBox = new QComboBox(central);
    encoderBox->setObjectName(QStringLiteral("encoderBox"));
    encoderBox->addItem(tr("確認しています…"));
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
    connect(cancelButton, &QPushButton::clicked, this, &MainWindow::stopJob);
    auto *buttons = new QHBoxLayout;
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
    startButton->setEnabled(!running && ready);
    cancelButton->setEnabled(running);
    inputBrowseButton->setEnabled(!running);
    outputBrowseButton->setEnabled(!running);
    outputResetButton->setEnabled(!running);
    const bool limited = sizeLimitCheck->isChecked();
    // A size limit decides the quality itself.
    qualityBox->setEnabled(!running && !limited);
    resolutionBox->setEnabled(!running);
    sizeLimitCheck->setEnabled(!running);
    sizeLimitSpin->setEnabled(!running && limited);
    for (QPushButton *button : std::as_const(sizeChoiceButtons))
        button->setEnabled(!running && limited);
    encoderBox->setEnabled(!running && ready);
}

void MainWindow::saveQuality(int index)
{
    QSettings().setValue(QualityKey, index);
}

void MainWindow::applyStoredOptions()
{
    QSettings settings;
    const int resolution = validResolution(storedNumber(settings.value(ResolutionKey), 0));
    resolutionBox->setCurrentIndex(std::max(0, resolutionBox->findData(resolution)));
    sizeLimitCheck->setChecked(storedSwitch(settings.value(SizeLimitOnKey)));
    sizeLimitSpin->setValue(
        validSizeLimitMb(storedNumber(settings.value(SizeLimitMbKey), DefaultSizeLimitMb)));
}

void MainWindow::connectOptionChanges()
{
    connect(resolutionBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        QSettings().setValue(ResolutionKey, resolutionBox->itemData(index).toInt());
    });
    connect(sizeLimitCheck, &QCheckBox::toggled, this, &MainWindow::sizeLimitToggled);
    connect(sizeLimitSpin, &QSpinBox::valueChanged, this,
            [](int mb) { QSettings().setValue(SizeLimitMbKey, mb); });
}

void MainWindow::sizeLimitToggled(bool on)
{
    QSettings().setValue(SizeLimitOnKey, on);
    setJobRunning(compressor->isRunning());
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

    const QString saved = QSettings().value(EncoderKey).toString();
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
    QSettings().setValue(EncoderKey, name);
}

void MainWindow::chooseInput()
{
    const QString startDir = QSettings().value(InputDirKey).toString();
    const QString path = QFileDialog::getOpenFileName(
        this, tr("圧縮する動画を選択"), startDir,
        tr("動画ファイル (*.mp4 *.mov *.m4v *.mkv *.avi *.mts *.m2ts *.ts *.wmv *.webm);;"
           "すべてのファイル (*.*)"));
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    QSettings().setValue(InputDirKey, info.absolutePath());
    inputEdit->setText(QDir::toNativeSeparators(path));
    inputSize = info.size();
    clearLastJob();
    inspectChosenInput(inputEdit->text());
}

void MainWindow::inspectChosenInput(const QString &path)
{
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
    inputInfoLabel->setText(inputInfoText(info, QFileInfo(path).size()));
}

QString MainWindow::sizeLimitRefusal(const QString &inputPath, const QString &outputPath) const
{
    if (!inspectedInfo || inspectedPath != inputPath)
        return {};
    const QString suffix = QFileInfo(outputPath).suffix();
    const SizePlan plan = planSizeTarget(
        sizeTargetInput(*inspectedInfo, planStreams(*inspectedInfo, suffix), suffix,
                        sizeLimitSpin->value(), resolutionBox->currentData().toInt()));
    return sizeRefusalText(plan, sizeLimitSpin->value());
}

void MainWindow::chooseOutputDir()
{
    const QString dir = QFileDialog::getExistingDirectory(
        this, tr("保存先フォルダーを選択"), outputDirEdit->text(), QFileDialog::ShowDirsOnly);
    if (dir.isEmpty())
        return;
    outputDirEdit->setText(QDir::toNativeSeparators(dir));
    QSettings().setValue(OutputDirKey, outputDirEdit->text());
}

void MainWindow::resetOutputDir()
{
    outputDirEdit->clear();
    QSettings().remove(OutputDirKey);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (compressor->isRunning())
        return;
    const QMimeData *data = event->mimeData();
    if (!data->hasUrls() || data->urls().isEmpty() || !data->urls().first().isLocalFile())
        return;
    event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    const QFileInfo info(urls.first().toLocalFile());
    if (!info.isFile())
        return;
    inputEdit->setText(QDir::toNativeSeparators(info.filePath()));
    inputSize = info.size();
    clearLastJob();
    inspectChosenInput(inputEdit->text());
    event->acceptProposedAction();
}

void MainWindow::startCompression()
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
    const QString outputPath = outputPathFor(inputPath, outputDir);
    // A limit that cannot be reached is said before anything else is asked.
    if (sizeLimitCheck->isChecked()) {
        const QString refusal = sizeLimitRefusal(inputPath, outputPath);
        if (!refusal.isEmpty()) {
            QMessageBox::warning(this, tr("Kirimo"), refusal);
            return;
        }
    }
    if (QFileInfo::exists(outputPath)) {
        const double partSec = keptPartSeconds(outputPath);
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
    const qreal ratio = previewLabel->devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(
        image.scaled(previewLabel->size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    previewLabel->setPixmap(pixmap);
}

void MainWindow::handleCompressFinished(const CompressResult &result)
{
    // A limit that cannot be reached is refused before anything runs: no failure to show.
    indicators->jobEnded(result.status == Failed && !result.limitRefused);
    if (result.status == Cancelled && result.partialKept)
        rememberKeptPart(result.outputPath, result.savedSec);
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
            else
                detailLabel->clear();
        }
        break;
    case Failed:
        // A limit that cannot be reached is not a fault of the video: the job never began.
        if (result.limitRefused) {
            clearLastJob();
            QMessageBox::warning(this, tr("Kirimo"), result.message);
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

    // Where the system put the window, its frame may still reach past the available area.
    const QRect area = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    if (x != frame.left() || y != frame.top())
        move(x, y);
}

void MainWindow::fitToScreen()
{
    const QMargins frame = windowHandle()->frameMargins();
    const int otherHeight =
        sizeHint().height() - previewLabel->height() + frame.top() + frame.bottom();
    const QSize size = fittedPreviewSize(screen()->availableGeometry().height(), otherHeight);
    if (size == previewLabel->size())
        return;
    previewLabel->setFixedSize(size);
    // Run both layouts now rather than on their posted requests: the window's minimum height
    // and size hint only follow the smaller preview after that.
    centralWidget()->layout()->activate();
    layout()->activate();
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
    if (!compressor->isRunning()) {
        inspector->cancel();
        event->accept();
        return;
    }
    // The first of two passes makes no video yet: nothing would be kept.
    QMessageBox question(
        QMessageBox::Question, tr("Kirimo"),
        compressor->inFirstPass()
            ? tr("中止して終了しますか？（1 回目の処理の途中のため、動画は保存されません）")
            : tr("圧縮中です。中止して終了しますか？\n（ここまでの動画は保存されます）"),
        QMessageBox::Yes | QMessageBox::No, this);
    question.setDefaultButton(QMessageBox::No);
    closeQuestion = &question;
    const int answer = question.exec();
    closeQuestion = nullptr;

    // The job ended while the question was open: the question no longer applies.
    if (pendingReport) {
        const CompressResult result = *pendingReport;
        pendingReport.reset();
        event->ignore();
        showReport(result, true);
        return;
    }
    if (answer != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    closing = true;
    statusLabel->setText(tr("終了しています…"));
    indicators->stopRequested();
    compressor->cancelAndWait(CloseWaitMs);
    inspector->cancel();
    event->accept();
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
