#pragma once

#include <QtGui/qwindowdefs.h>

#include <memory>

// What the window's taskbar button shows of a job.
enum class TaskbarState
{
    None,          // no progress: the plain button
    Indeterminate, // busy, the amount done is not known
    Normal,        // green, at the value
    Paused,        // yellow, at the value: the job is stopping
    Error,         // red, at the value: the job failed
};

// Progress on the window's taskbar button. The Windows one waits for the shell's
// "TaskbarButtonCreated" message for the window before it can show anything, then shows the
// latest state and value, and again whenever the button is made anew (Explorer restarted).
// Where the taskbar interface is missing it stays silent. Implementations clear the button
// when they are destroyed.
class TaskbarProgress
{
public:
    virtual ~TaskbarProgress() = default;

    // The native window whose button shows the progress.
    virtual void setWindow(WId window) = 0;
    virtual void setState(TaskbarState state) = 0;
    // The amount done, 0 to 1000.
    virtual void setValue(int permille) = 0;
};

// The system's own: ITaskbarList3 on Windows; nothing elsewhere (null).
std::unique_ptr<TaskbarProgress> systemTaskbarProgress();

#ifdef Q_OS_WIN
// What the Windows one has seen and done, for the checks of the real calls: whether the
// shell's message for its window arrived, whether the taskbar interface was obtained, and the
// result of its last call (an HRESULT; 0 before any).
struct TaskbarReport
{
    bool buttonCreated = false;
    bool connected = false;
    long lastResult = 0;
};
TaskbarReport taskbarReport(const TaskbarProgress &progress);
#endif
