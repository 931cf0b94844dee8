/*
 * Shows the end of a queue's run as a dialog with a summary line, a table and buttons. The
 * constructor does nearly all the work: for a row the queue still finds it fills a table row and
 * adds a Line with what the buttons need later. The slots take the table's current row as an index
 * into lines, so the table must stay unsorted and the two in step. The details and delete buttons
 * exist only when some line calls for them, and their slots are connected only then, which is why
 * those slots use their widgets without a null check.
 */
#include "app/QueueReport.h"

#include "app/Display.h"
#include "app/InfoTexts.h"
#include "app/MessageBoxes.h"
#include "app/QueueTexts.h"
#include "platform/FileManager.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The order is shared by hand with the header labels and the cells array in the constructor, which
// also write the count 5 out. A new column has to be added in all of these places.
enum Column : int
{
    NameColumn = 0,
    ResultColumn = 1,
    BeforeColumn = 2,
    AfterColumn = 3,
    NotesColumn = 4,
};

// A negative size gives an empty cell, while 0 is still shown as a size.
QString sizeCell(qint64 bytes)
{
    return bytes >= 0 ? formatSize(bytes) : QString();
}

// The row's メモ: why it was not done or what its stop kept first, then the rest of a failure's
// message, why the result has another name, what the result lacks.
QStringList resultNotes(const QueueRow &row)
{
    QStringList notes;
    if (const QString note = reportNoteText(row); !note.isEmpty())
        notes.append(note);
    // A row that was refused, or stopped before its turn, has no result to read, so the reason is
    // its only note.
    if (!row.hasResult)
        return notes;
    const CompressResult &result = row.result;
    // A failure, or a limit refused before anything ran: the rest of its message.
    if (result.status == Failed) {
        const QString message = failureMessage(result).trimmed();
        // The first line is cut off because the note above already gives the reason: "A\nB\nC"
        // leaves "B C". Without a line break indexOf gives -1 and mid(0) is the whole message, so
        // the check below for a break keeps a one-line message from being added here.
        const QString rest = message.mid(message.indexOf(QLatin1Char('\n')) + 1).simplified();
        if (message.contains(QLatin1Char('\n')) && !rest.isEmpty())
            notes.append(rest);
        return notes;
    }
    for (const QString &note : {renameReasonText(result.renamedBecause), damageText(result),
                                leftOutText(result.leftOut)}) {
        if (!note.isEmpty())
            notes.append(note);
    }
    return notes;
}

} // namespace

// Neither queue nor summary is kept. What is needed after construction is copied into lines, so
// the dialog does not depend on the queue staying as it was.
QueueReport::QueueReport(const JobQueue &queue, const QueueSummary &summary, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Kirimo"));
    setObjectName(QStringLiteral("queueReport"));
    auto *layout = new QVBoxLayout(this);

    summaryLabel = new QLabel(queueSummaryText(summary), this);
    summaryLabel->setObjectName(QStringLiteral("queueSummaryLabel"));
    layout->addWidget(summaryLabel);
    // With no row done there is no total change in size to tell, so the label is left out.
    if (summary.done > 0) {
        auto *totals = new QLabel(
            tr("合計: %1").arg(sizeChangeText(summary.bytesBefore, summary.bytesAfter)), this);
        totals->setObjectName(QStringLiteral("queueTotalsLabel"));
        layout->addWidget(totals);
    }

    table = new QTableWidget(int(summary.rows.size()), 5, this);
    table->setObjectName(QStringLiteral("queueReportTable"));
    table->setHorizontalHeaderLabels(
        {tr("動画"), tr("結果"), tr("元のサイズ"), tr("圧縮後"), tr("メモ")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setWordWrap(false);
    // Decides three things below: the text of the larger label, the count on the delete button,
    // and whether either of them exists.
    QStringList largerNames;
    for (int i = 0; i < summary.rows.size(); ++i) {
        const QueueRow *row = queue.row(summary.rows.at(i));
        if (!row)
            continue;
        Line line;
        line.name = QFileInfo(row->inputPath).fileName();
        line.outputPath = row->outputPath;
        line.larger = row->resultLarger();
        // A failed row that has no result leaves failure empty. That keeps the details button off
        // for it, since the failure box is built from a result.
        if (row->state == RowState::Failed && row->hasResult)
            line.failure = row->result;
        QStringList notes = resultNotes(*row);
        if (line.larger) {
            notes.prepend(tr("元の動画より大きくなりました"));
            largerNames.append(line.name);
        }
        // In the order of Column. The size after is given only for rows done or stopped; a failed
        // or skipped row gets an empty cell whatever its outputBytes holds.
        const QString cells[] = {
            line.name,
            reportResultText(*row),
            sizeCell(row->inputBytes),
            row->state == RowState::Done || row->state == RowState::Stopped
                ? sizeCell(row->outputBytes)
                : QString(),
            notes.join(QLatin1Char(' ')),
        };
        for (int column = 0; column < 5; ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            // Wrapping is off, so a long note is cut at the column's edge; the tooltip is where it
            // can be read whole.
            item->setToolTip(cells[column]);
            table->setItem(i, column, item);
        }
        lines.append(line);
    }
    // The widths are fitted to the contents first, so the cells must be filled by now. The last
    // column, the notes, then takes the space left over.
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setMinimumSize(680, 200);
    layout->addWidget(table, 1);

    if (!largerNames.isEmpty()) {
        largerLabel = new QLabel(tr("元の動画より大きくなった %1 本: %2")
                                     .arg(largerNames.size())
                                     .arg(largerNames.join(tr("、"))),
                                 this);
        largerLabel->setObjectName(QStringLiteral("queueLargerLabel"));
        largerLabel->setWordWrap(true);
        layout->addWidget(largerLabel);
    }

    auto *buttons = new QDialogButtonBox(this);
    // updateDetailsButton uses detailsButton unchecked, so the signals that lead to it are
    // connected only inside this block, after the button is made.
    if (std::any_of(lines.begin(), lines.end(), [](const Line &line) { return line.failure; })) {
        detailsButton = buttons->addButton(tr("失敗の詳細…"), QDialogButtonBox::ActionRole);
        detailsButton->setObjectName(QStringLiteral("queueDetailsButton"));
        // A push button in a dialog is auto-default and would take Enter while it has the focus.
        // It is switched off on each action button so that Enter stays with 閉じる.
        detailsButton->setAutoDefault(false);
        connect(detailsButton, &QPushButton::clicked, this, &QueueReport::showSelectedDetails);
        connect(table, &QTableWidget::currentCellChanged, this, &QueueReport::updateDetailsButton);
        connect(table, &QTableWidget::cellDoubleClicked, this, &QueueReport::showSelectedDetails);
        // The first failed row is chosen, so that the button says something at once.
        for (int i = 0; i < lines.size(); ++i) {
            if (lines.at(i).failure) {
                table->setCurrentCell(i, NameColumn);
                break;
            }
        }
        // setCurrentCell signals only when the current cell changes, so the button's first state
        // is set here directly.
        updateDetailsButton();
    }
    // The same condition as for largerLabel, which deleteLarger writes to: the button never exists
    // without the label.
    if (!largerNames.isEmpty()) {
        deleteButton =
            buttons->addButton(tr("大きくなった %1 本を削除する").arg(largerNames.size()),
                               QDialogButtonBox::ActionRole);
        deleteButton->setObjectName(QStringLiteral("deleteLargerButton"));
        deleteButton->setAutoDefault(false);
        connect(deleteButton, &QPushButton::clicked, this, &QueueReport::deleteLarger);
    }
    // Holds the path of a result, not of a folder: the first one in table order whose file exists
    // while the dialog is being built. If there is none, the button is left out.
    QString folderOf;
    for (const Line &line : std::as_const(lines)) {
        if (!line.outputPath.isEmpty() && QFileInfo::exists(line.outputPath)) {
            folderOf = line.outputPath;
            break;
        }
    }
    if (!folderOf.isEmpty()) {
        QPushButton *folder =
            buttons->addButton(tr("フォルダーを開く"), QDialogButtonBox::ActionRole);
        folder->setObjectName(QStringLiteral("openFolderButton"));
        folder->setAutoDefault(false);
        connect(folder, &QPushButton::clicked, this,
                [this, folderOf] { FileManager::showFile(folderOf, this); });
    }
    QPushButton *close = buttons->addButton(tr("閉じる"), QDialogButtonBox::AcceptRole);
    close->setObjectName(QStringLiteral("closeReportButton"));
    // Enter closes the report; deleting takes a click of its own.
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

void QueueReport::updateDetailsButton()
{
    // currentRow is -1 while no cell is current.
    const int index = table->currentRow();
    detailsButton->setEnabled(index >= 0 && index < lines.size() && lines.at(index).failure);
}

void QueueReport::showSelectedDetails()
{
    // Checked again although the button is disabled for such rows, because a double click on any
    // cell also leads here.
    const int index = table->currentRow();
    if (index < 0 || index >= lines.size() || !lines.at(index).failure)
        return;
    showFailureBox(this, *lines.at(index).failure);
}

QString QueueReport::summaryText() const
{
    return summaryLabel->text();
}

void QueueReport::deleteLarger()
{
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).larger)
            continue;
        // The file is removed for good, not moved to a trash folder. Only a removal that succeeds
        // is counted and changes the row's note: with 3 larger results and one that cannot be
        // removed, deleted ends at 2.
        if (QFile::remove(lines.at(i).outputPath)) {
            ++deleted;
            table->item(i, NotesColumn)->setText(tr("大きくなったため削除しました"));
        }
    }
    // One pass only: a second click would go through the same lines again, including those whose
    // files are gone.
    deleteButton->setEnabled(false);
    largerLabel->setText(tr("大きくなった %1 本を削除しました").arg(deleted));
}
