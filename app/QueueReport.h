#pragma once

#include "engine/JobQueue.h"

#include <optional>

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QPushButton;
class QTableWidget;

// The one report at the end of a queue's run: what became of every row (a failed row's whole
// reason, and its details as one job's failure box shows them), the sizes together, the results
// larger than their videos with one choice to delete them, and the folder.
class QueueReport : public QDialog
{
    Q_OBJECT

public:
    QueueReport(const JobQueue &queue, const QueueSummary &summary, QWidget *parent = nullptr);

    // The first line: "10 本中 9 本を圧縮しました（1 本は失敗）".
    QString summaryText() const;
    // The results deleted by the choice, for the window's status.
    int deletedCount() const { return deleted; }

private:
    void deleteLarger();
    void showSelectedDetails();
    void updateDetailsButton();

    struct Line
    {
        QString name;
        QString outputPath;
        bool larger = false;
        // A failed row's result, for its details.
        std::optional<CompressResult> failure;
    };
    QList<Line> lines;
    int deleted = 0;
    QLabel *summaryLabel = nullptr;
    QLabel *largerLabel = nullptr;
    QTableWidget *table = nullptr;
    QPushButton *deleteButton = nullptr;
    QPushButton *detailsButton = nullptr;
};
