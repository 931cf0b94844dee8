#pragma once

#include "platform/KeepAwake.h"
#include "platform/TaskbarProgress.h"

#include <QObject>

#include <memory>

// What the system shows and does while the window's job runs: the computer stays awake from
// the job's start to its end, and the taskbar button shows the job's progress (busy while the
// length is unknown, green while encoding, yellow while stopping, red after a failure until
// its report is closed). The window tells it what its job does; whatever the job's end, and
// when the window goes during a job, the computer may sleep again.
class JobIndicators : public QObject
{
    Q_OBJECT

public:
    // With the system's own services.
    explicit JobIndicators(QObject *parent = nullptr);
    ~JobIndicators() override;

    // Puts other services in place of the system's (either may be null: nothing is shown or
    // held then). Only between jobs; ignored while one runs.
    void setServices(std::unique_ptr<KeepAwake> keepAwake,
                     std::unique_ptr<TaskbarProgress> taskbar);
    // The native window whose taskbar button shows the progress.
    void setWindow(WId window);

    void jobStarted();
    // The job's progress in percent as the engine reports it; below 0 when the length of the
    // video is not known.
    void progressChanged(double percent);
    void stopRequested();
    void jobEnded(bool failed);
    // The report of the job's end has been seen.
    void reportClosed();

private:
    enum class Phase
    {
        Idle,
        Running,
        Stopping,
        // Failed; the report is still open.
        Failed,
    };

    void showState(TaskbarState state);

    std::unique_ptr<KeepAwake> keepAwake;
    std::unique_ptr<TaskbarProgress> taskbar;
    Phase phase = Phase::Idle;
    TaskbarState shown = TaskbarState::None;
    // The last amount done, 0 to 1000; -1 while none is known.
    int permille = -1;
};
