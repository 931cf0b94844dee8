/*
 * Drives a sleep hold and a taskbar button from the life cycle of one job. The job calls move
 * phase from Idle or Failed to Running, perhaps Stopping, then back to Idle or Failed, and a call
 * that does not fit the phase is ignored, which pairs each hold with one release. showState passes
 * a state on only when it differs from the last one, and either service may be null.
 */
#include "platform/JobIndicators.h"

#include <algorithm>
#include <cmath>

JobIndicators::JobIndicators(QObject *parent)
    : QObject(parent)
    , keepAwake(systemKeepAwake())
    , taskbar(systemTaskbarProgress())
{}

JobIndicators::~JobIndicators()
{
    // After a failure jobEnded has already released the hold, so only a job still under way
    // releases here.
    if (phase == Phase::Running || phase == Phase::Stopping) {
        if (keepAwake)
            keepAwake->release();
    }
    if (shown != TaskbarState::None && taskbar)
        taskbar->setState(TaskbarState::None);
}

void JobIndicators::setServices(std::unique_ptr<KeepAwake> newKeepAwake,
                                std::unique_ptr<TaskbarProgress> newTaskbar)
{
    if (phase == Phase::Running || phase == Phase::Stopping)
        return;
    keepAwake = std::move(newKeepAwake);
    taskbar = std::move(newTaskbar);
    // The new taskbar has been sent nothing yet; a remembered state would make showState skip its
    // first update.
    shown = TaskbarState::None;
}

void JobIndicators::setWindow(WId window)
{
    if (taskbar)
        taskbar->setWindow(window);
}

void JobIndicators::jobStarted()
{
    if (phase == Phase::Running || phase == Phase::Stopping)
        return;
    phase = Phase::Running;
    permille = -1;
    if (keepAwake)
        keepAwake->hold();
    // Until the first progress the length is not known.
    showState(TaskbarState::Indeterminate);
}

void JobIndicators::progressChanged(double percent)
{
    if (phase != Phase::Running && phase != Phase::Stopping)
        return;
    if (percent < 0) {
        permille = -1;
        if (phase == Phase::Running)
            showState(TaskbarState::Indeterminate);
        return;
    }
    // Tenths of a percent: 45.67 becomes 457, and 100.2 is clamped to 1000.
    const int value = std::clamp(int(std::lround(percent * 10)), 0, 1000);
    const bool changed = value != permille;
    permille = value;
    const TaskbarState state =
        phase == Phase::Stopping ? TaskbarState::Paused : TaskbarState::Normal;
    // showState sends the amount along with the new state, so permille is stored before it and no
    // second setValue follows.
    if (state != shown) {
        showState(state);
        return;
    }
    if (changed && taskbar)
        taskbar->setValue(permille);
}

void JobIndicators::stopRequested()
{
    if (phase != Phase::Running)
        return;
    phase = Phase::Stopping;
    showState(TaskbarState::Paused);
}

void JobIndicators::jobEnded(bool failed)
{
    if (phase != Phase::Running && phase != Phase::Stopping)
        return;
    if (keepAwake)
        keepAwake->release();
    if (!failed) {
        phase = Phase::Idle;
        showState(TaskbarState::None);
        return;
    }
    phase = Phase::Failed;
    // A failure before any progress shows the whole button red.
    if (permille <= 0)
        permille = -1;
    // permille must be settled before this call: showState turns -1 into a full 1000 but would
    // send 0 as it is.
    showState(TaskbarState::Error);
}

void JobIndicators::reportClosed()
{
    if (phase != Phase::Failed)
        return;
    phase = Phase::Idle;
    showState(TaskbarState::None);
}

void JobIndicators::showState(TaskbarState state)
{
    if (state == shown)
        return;
    shown = state;
    if (!taskbar)
        return;
    taskbar->setState(state);
    if (state == TaskbarState::Normal)
        taskbar->setValue(std::max(permille, 0));
    // Yellow or red with no amount known yet (stopped while reading the input, the length
    // unknown) shows a full bar, or nothing would show.
    else if (state == TaskbarState::Paused || state == TaskbarState::Error)
        taskbar->setValue(permille >= 0 ? permille : 1000);
}
