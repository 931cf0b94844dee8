#include "app/QueueList.h"

#include "app/Display.h"
#include "app/InfoTexts.h"
#include "app/PredictionTexts.h"
#include "app/QueueTexts.h"
#include "engine/InputInspector.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

enum Column : int
{
    NameColumn = 0,
    InfoColumn = 1,
    StateColumn = 2,
    // Shown between the facts and the state (see QueueList's constructor).
    PredictionColumn = 3,
};

constexpr int IdRole = Qt::UserRole;

// The widest a name takes before it is cut at its end (its tooltip has the whole path), and
// the facts of a usual video, which the list makes room for before the readings are back.
constexpr int NameColumnMaxWidth = 260;
const char *const TypicalName = "VID_20240615_183012.mp4";
const char *const TypicalFacts =
    "1920 × 1080 → 1280 × 720・29.97 fps・12分34秒・H.264 / AAC・1.21 GB";
const char *const TypicalState = "完了（224.5 MB → 83.0 MB）";
const char *const TypicalPrediction = "40〜55 MB・約 12分";

// The run's line: where its room is too narrow, cut at its end rather than its start, and told
// whole in its tooltip.
class RunLine : public QLabel
{
public:
    explicit RunLine(QWidget *parent)
        : QLabel(parent)
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(),
                              shownText(), foregroundRole());
    }

    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip)
            return QLabel::event(event);
        if (shownText() != text())
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }

private:
    QString shownText() const
    {
        return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
    }
};

// The rows as tall as the rows asked for and as wide as their columns want (a scroll area's
// own hint is a fixed guess), the columns fitted to the width there is.
class RowsView : public QTreeWidget
{
public:
    explicit RowsView(QWidget *parent)
        : QTreeWidget(parent)
    {
        // The columns always fit the width: what does not fit is cut, with a tooltip.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    QSize sizeHint() const override
    {
        int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
        for (int column = 0; column < columnCount(); ++column)
            width += wantedWidth(column);
        return {width, minimumHeight()};
    }

    // The name, the facts and the prediction as wide as they want while the state keeps room
    // for a usual one; the state takes the rest. A narrow list cuts the facts first, then the
    // name.
    void fitColumns()
    {
        const int room = viewport()->width();
        const int state = std::min(wantedWidth(StateColumn), room / 4);
        const int predicted = std::min(wantedWidth(PredictionColumn), room / 4);
        const int fixed = state + predicted;
        const int name = std::min(wantedWidth(NameColumn),
                                  std::max(room / 4, room - fixed - wantedWidth(InfoColumn)));
        const int info = std::max(0, std::min(wantedWidth(InfoColumn), room - fixed - name));
        header()->resizeSection(NameColumn, name);
        header()->resizeSection(InfoColumn, info);
        header()->resizeSection(PredictionColumn, predicted);
    }

    // Above the header, this many rows.
    int heightFor(int rows) const
    {
        const int row =
            topLevelItemCount() > 0 ? sizeHintForRow(0) : std::max(fontMetrics().height() + 4, 18);
        return header()->sizeHint().height() + rows * row + 2 * frameWidth();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QTreeWidget::resizeEvent(event);
        fitColumns();
    }

private:
    // A column as wide as its content, at least as wide as a usual video's, a name at most
    // NameColumnMaxWidth.
    int wantedWidth(int column) const
    {
        const char *typical = column == NameColumn         ? TypicalName
                              : column == InfoColumn       ? TypicalFacts
                              : column == PredictionColumn ? TypicalPrediction
                                                           : TypicalState;
        // The cell's margins beside its text, as the style draws them.
        const int padding =
            2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 4);
        const int typicalWidth =
            fontMetrics().horizontalAdvance(QString::fromUtf8(typical)) + padding;
        const int content =
            std::max({typicalWidth, sizeHintForColumn(column), header()->sectionSizeHint(column)});
        return column == NameColumn ? std::min(content, NameColumnMaxWidth) : content;
    }
};

} // namespace

QueueList::QueueList(JobQueue *queue, QWidget *parent)
    : QWidget(parent)
    , queue(queue)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    runLabel = new RunLine(this);
    runLabel->setObjectName(QStringLiteral("queueRunLabel"));
    // Laid out by the window, beside its start and stop buttons (see runLine()).
    runLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    runLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    tree = new RowsView(this);
    tree->setObjectName(QStringLiteral("queueRows"));
    tree->setColumnCount(4);
    tree->setHeaderLabels({tr("動画"), tr("情報"), tr("状態"), tr("予想")});
    // The predicted size beside the input's, the state last, taking the width that is left.
    tree->header()->moveSection(PredictionColumn, StateColumn);
    tree->headerItem()->setToolTip(
        PredictionColumn, tr("短い部分を試しに圧縮して予想した、圧縮後の大きさと時間です。"));
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // A fact, a name or a reason too long for its column is cut at its end; its tooltip has it
    // whole.
    tree->setTextElideMode(Qt::ElideRight);
    tree->header()->setStretchLastSection(true);
    tree->header()->setSectionResizeMode(QHeaderView::Interactive);
    // The rows are the list's room: they take the height the window has beyond its needs.
    tree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    tree->installEventFilter(this);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, &QueueList::updateButtons);

    upButton = new QPushButton(tr("上へ"), this);
    upButton->setObjectName(QStringLiteral("queueUpButton"));
    connect(upButton, &QPushButton::clicked, this, [this] { moveSelected(true); });
    downButton = new QPushButton(tr("下へ"), this);
    downButton->setObjectName(QStringLiteral("queueDownButton"));
    connect(downButton, &QPushButton::clicked, this, [this] { moveSelected(false); });
    removeButton = new QPushButton(tr("一覧から外す"), this);
    removeButton->setObjectName(QStringLiteral("queueRemoveButton"));
    removeButton->setToolTip(tr("選んだ動画を一覧から外します（Delete キーでも外せます）。"));
    connect(removeButton, &QPushButton::clicked, this, &QueueList::removeSelected);
    clearButton = new QPushButton(tr("一覧を空にする"), this);
    clearButton->setObjectName(QStringLiteral("queueClearButton"));
    clearButton->setToolTip(tr("圧縮中の動画のほかは、すべて一覧から外します。"));
    connect(clearButton, &QPushButton::clicked, queue, &JobQueue::clear);

    // The buttons beside the rows, two by two so that one row is hardly lower than they are.
    auto *rowsAndButtons = new QHBoxLayout;
    rowsAndButtons->setSpacing(6);
    rowsAndButtons->addWidget(tree, 1);
    auto *buttons = new QGridLayout;
    buttons->setSpacing(4);
    buttons->addWidget(upButton, 0, 0);
    buttons->addWidget(downButton, 0, 1);
    buttons->addWidget(removeButton, 1, 0);
    buttons->addWidget(clearButton, 1, 1);
    buttons->setRowStretch(2, 1);
    rowsAndButtons->addLayout(buttons);
    layout->addLayout(rowsAndButtons, 1);

    connect(queue, &JobQueue::rowAdded, this, &QueueList::addRow);
    connect(queue, &JobQueue::rowRemoved, this, [this](RowId id, int) { removeRow(id); });
    connect(queue, &JobQueue::rowMoved, this, [this](RowId id, int, int to) { moveRow(id, to); });
    connect(queue, &JobQueue::rowChanged, this, &QueueList::updateRow);
    connect(queue, &JobQueue::currentProgressChanged, this,
            [this](RowId id, double, qlonglong) { updateRow(id); });

    for (int i = 0; i < ReadingsAtOnce; ++i) {
        auto *inspector = new InputInspector(this);
        connect(inspector, &InputInspector::inspected, this,
                [this, inspector](const QString &, const InputInfo &info) {
                    handleReading(inspector, info);
                });
        idle.append(inspector);
    }
    setVisibleRows(shownRows);
    updateButtons();
}

QueueList::~QueueList() = default;

void QueueList::setFfmpegPath(const QString &path)
{
    ffmpegPath = path;
    readNext();
}

void QueueList::setMaxShortSide(int value)
{
    maxShortSide = value;
    for (auto it = infos.cbegin(); it != infos.cend(); ++it)
        updateInfo(it.key());
}

void QueueList::setVisibleRows(int rows)
{
    shownRows = rows;
    // The header and the rows as the tree draws them, and its frame; the list scrolls beyond.
    tree->setMinimumHeight(static_cast<RowsView *>(tree)->heightFor(rows));
    tree->updateGeometry();
}

void QueueList::fitColumns()
{
    static_cast<RowsView *>(tree)->fitColumns();
    tree->updateGeometry();
}

void QueueList::showRunProgress(int endedRows, int totalRows, double percent, qint64 remainingSec)
{
    // The one video's run is a list of one: there is no list to tell about.
    if (!readsRows)
        return;
    runLabel->setText(
        keepUnitsTogether(queueProgressText(endedRows, totalRows, percent, remainingSec)));
}

void QueueList::clearRunProgress()
{
    runLabel->clear();
}

void QueueList::setPredictingRow(RowId id)
{
    const RowId before = std::exchange(predictingRow, id);
    if (before == id)
        return;
    updateRow(before);
    updateRow(id);
}

void QueueList::showPredictionTotal(const QString &text)
{
    // No total to tell takes back only a total: what a run said of itself stays.
    if (text.isEmpty() && runLabel->text() != shownTotal)
        return;
    shownTotal = keepUnitsTogether(text);
    runLabel->setText(shownTotal);
}

int QueueList::readingsRunning() const
{
    return int(reading.size());
}

bool QueueList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tree && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        removeSelected();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void QueueList::addRow(RowId id, int index)
{
    const QueueRow *row = queue->row(id);
    if (!row)
        return;
    auto *item = new QTreeWidgetItem;
    item->setData(NameColumn, IdRole, QVariant::fromValue(id));
    item->setText(NameColumn, QFileInfo(row->inputPath).fileName());
    item->setToolTip(NameColumn, QDir::toNativeSeparators(row->inputPath));
    item->setText(InfoColumn, tr("読み取り待ち"));
    tree->insertTopLevelItem(index, item);
    items.insert(id, item);
    updateRow(id);
    fitColumns();
    toRead.append(id);
    readNext();
    updateButtons();
}

void QueueList::removeRow(RowId id)
{
    delete items.take(id);
    infos.remove(id);
    toRead.removeAll(id);
    updateButtons();
}

void QueueList::moveRow(RowId id, int to)
{
    QTreeWidgetItem *item = items.value(id);
    if (!item)
        return;
    const bool selected = item->isSelected();
    tree->takeTopLevelItem(tree->indexOfTopLevelItem(item));
    tree->insertTopLevelItem(to, item);
    if (selected) {
        tree->setCurrentItem(item);
        item->setSelected(true);
    }
    updateButtons();
}

void QueueList::updateRow(RowId id)
{
    QTreeWidgetItem *item = items.value(id);
    const QueueRow *row = queue->row(id);
    if (!item || !row)
        return;
    QString state = rowStateText(*row);
    // A waiting row that its reading found no video in is told so at once: the run will not
    // compress it.
    const auto info = infos.constFind(id);
    if (row->state == RowState::Waiting && info != infos.cend() &&
        info->readingEnd == ReadingEnd::Finished && !hasVideo(*info))
        state = notVideoRowText(*info);
    item->setText(StateColumn, state);
    item->setToolTip(StateColumn, state);
    // A finished row's result says what came of it: no prediction beside it.
    QString predicted;
    QString predictedTip;
    if (!row->isFinished() && row->prediction) {
        predicted = rowPredictionText(*row->prediction);
        predictedTip = predictionText(*row->prediction);
    } else if (!row->isFinished() && id == predictingRow) {
        predicted = rowPredictingText();
    }
    item->setText(PredictionColumn, predicted);
    item->setToolTip(PredictionColumn, predictedTip);
    // The row at work stays in sight as the run goes down a long list.
    if (row->state == RowState::Running && id != runningRow) {
        runningRow = id;
        tree->scrollToItem(item);
    }
    if (row->state != RowState::Waiting && item->isSelected())
        updateButtons();
}

void QueueList::updateInfo(RowId id)
{
    QTreeWidgetItem *item = items.value(id);
    const QueueRow *row = queue->row(id);
    if (!item || !row || !infos.contains(id))
        return;
    const QString text =
        inputInfoText(infos.value(id), QFileInfo(row->inputPath).size(), maxShortSide);
    item->setText(InfoColumn, text);
    item->setToolTip(InfoColumn, text);
    fitColumns();
}

RowId QueueList::selectedRow() const
{
    const QList<QTreeWidgetItem *> selected = tree->selectedItems();
    if (selected.isEmpty())
        return 0;
    return selected.first()->data(NameColumn, IdRole).value<RowId>();
}

void QueueList::updateButtons()
{
    const RowId id = selectedRow();
    const QueueRow *row = queue->row(id);
    const bool waiting = row && row->state == RowState::Waiting;
    const int index = queue->indexOf(id);
    // Any row but the one being compressed leaves the list.
    removeButton->setEnabled(row && row->state != RowState::Running);
    const QList<QueueRow> &rows = queue->rows();
    clearButton->setEnabled(std::any_of(rows.begin(), rows.end(), [](const QueueRow &each) {
        return each.state != RowState::Running;
    }));
    upButton->setEnabled(waiting && index > 0);
    downButton->setEnabled(waiting && index >= 0 && index + 1 < queue->count());
}

void QueueList::removeSelected()
{
    const RowId id = selectedRow();
    const int index = queue->indexOf(id);
    if (!queue->remove(id))
        return;
    // The selection moves on to the row that took the removed one's place.
    const int next = std::min(index, tree->topLevelItemCount() - 1);
    if (next >= 0)
        tree->setCurrentItem(tree->topLevelItem(next));
}

void QueueList::moveSelected(bool up)
{
    const RowId id = selectedRow();
    if (up)
        queue->moveUp(id);
    else
        queue->moveDown(id);
}

void QueueList::setReadsRows(bool on)
{
    readsRows = on;
    readNext();
}

void QueueList::readNext()
{
    if (ffmpegPath.isEmpty() || !readsRows)
        return;
    while (!idle.isEmpty() && !toRead.isEmpty()) {
        const RowId id = toRead.takeFirst();
        const QueueRow *row = queue->row(id);
        if (!row)
            continue;
        InputInspector *inspector = idle.takeLast();
        reading.insert(inspector, id);
        if (QTreeWidgetItem *item = items.value(id))
            item->setText(InfoColumn, tr("読み取っています…"));
        inspector->inspect(ffmpegPath, row->inputPath);
    }
}

void QueueList::handleReading(InputInspector *inspector, const InputInfo &info)
{
    const RowId id = reading.take(inspector);
    idle.append(inspector);
    if (queue->row(id)) {
        infos.insert(id, info);
        // The engine takes the reading instead of making its own while the file is unchanged.
        queue->setReading(id, info);
        updateInfo(id);
        updateRow(id);
    }
    readNext();
}
