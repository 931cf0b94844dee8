#pragma once

#include "engine/InputInfo.h"
#include "engine/JobQueue.h"

#include <QHash>
#include <QList>
#include <QWidget>

class InputInspector;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// How many readings of the listed videos run at once: each is a short ffmpeg run, and a drop
// of a few hundred files must not start a few hundred programs.
constexpr int ReadingsAtOnce = 3;
// Rows the list shows at least before it scrolls; a screen too low for them gets fewer, a taller
// window more.
constexpr int QueueRowsShown = 5;

// The list of videos under the input row: one line a row of the queue with its name, the facts
// of its reading and its state, and beside the rows buttons to move a waiting row, remove any
// row but the running one and empty the list; and the run's line. It only shows the queue and
// asks it; the readings run a few at a time in the background.
class QueueList : public QWidget
{
    Q_OBJECT

public:
    explicit QueueList(JobQueue *queue, QWidget *parent = nullptr);
    ~QueueList() override;

    // The ffmpeg that reads the rows; rows added before it is known are read once it is.
    void setFfmpegPath(const QString &path);
    // The resolution choice, shown in the facts as the picture's new size.
    void setMaxShortSide(int maxShortSide);
    // Whether the rows are read for their facts: the list shown, not the window's one video
    // run as a list of one. Turned on, the rows not read yet are.
    void setReadsRows(bool on);
    // How many rows show at least before the list scrolls.
    void setVisibleRows(int rows);
    int visibleRows() const { return shownRows; }
    // The run's line: "4 本目 / 全 10 本・残り 約 12分".
    void showRunProgress(int endedRows, int totalRows, double percent, qint64 remainingSec);
    void clearRunProgress();
    // The row whose prediction is being worked out, told so in its column; 0 for none.
    void setPredictingRow(RowId id);
    // The run's line before a run: what the rows' predictions add up to; an empty text clears
    // only a total.
    void showPredictionTotal(const QString &text);
    // The run's line, for the window to lay out where it takes no line of its own.
    QLabel *runLine() const { return runLabel; }
    // Readings running now and rows still to be read.
    int readingsRunning() const;
    int readingsWaiting() const { return int(toRead.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addRow(RowId id, int index);
    void removeRow(RowId id);
    void moveRow(RowId id, int to);
    void updateRow(RowId id);
    void updateInfo(RowId id);
    void updateButtons();
    // The name and facts columns as wide as their content (a name up to a limit), the state
    // taking the rest.
    void fitColumns();
    RowId selectedRow() const;
    void removeSelected();
    void moveSelected(bool up);

    void readNext();
    void handleReading(InputInspector *inspector, const InputInfo &info);

    JobQueue *queue;
    QString ffmpegPath;
    int maxShortSide = 0;
    int shownRows = QueueRowsShown;
    bool readsRows = false;
    QLabel *runLabel = nullptr;
    QTreeWidget *tree = nullptr;
    QPushButton *upButton = nullptr;
    QPushButton *downButton = nullptr;
    QPushButton *removeButton = nullptr;
    QPushButton *clearButton = nullptr;
    QHash<RowId, QTreeWidgetItem *> items;
    // The row last seen beginning, scrolled into sight then.
    RowId runningRow = 0;
    RowId predictingRow = 0;
    // The total the run's line shows, while it shows one.
    QString shownTotal;
    QHash<RowId, InputInfo> infos;
    QList<RowId> toRead;
    QList<InputInspector *> idle;
    QHash<InputInspector *, RowId> reading;
};
