#include "platform/TaskbarProgress.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>

#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

namespace {

TBPFLAG flagOf(TaskbarState state)
{
    switch (state) {
    case TaskbarState::None:
        return TBPF_NOPROGRESS;
    case TaskbarState::Indeterminate:
        return TBPF_INDETERMINATE;
    case TaskbarState::Normal:
        return TBPF_NORMAL;
    case TaskbarState::Paused:
        return TBPF_PAUSED;
    case TaskbarState::Error:
        return TBPF_ERROR;
    }
    return TBPF_NOPROGRESS;
}

// Whether the state shows a value. A value set in the other states would turn the button to
// the normal state.
bool showsValue(TaskbarState state)
{
    return state == TaskbarState::Normal || state == TaskbarState::Paused ||
           state == TaskbarState::Error;
}

// The shell sends "TaskbarButtonCreated" to a window once its button exists; ITaskbarList3
// calls made before that are lost. The filter sees the messages of Qt's windows (and those
// posted to any window of the thread) before they are handled.
class ShellTaskbarProgress : public TaskbarProgress, public QAbstractNativeEventFilter
{
public:
    ShellTaskbarProgress()
        : buttonMessage(RegisterWindowMessageW(L"TaskbarButtonCreated"))
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->installNativeEventFilter(this);
    }

    ~ShellTaskbarProgress() override
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        if (taskbar) {
            if (window)
                taskbar->SetProgressState(window, TBPF_NOPROGRESS);
            taskbar->Release();
        }
        if (comStarted)
            CoUninitialize();
    }

    void setWindow(WId id) override { window = reinterpret_cast<HWND>(id); }

    void setState(TaskbarState newState) override
    {
        state = newState;
        showState();
    }

    void setValue(int permille) override
    {
        value = permille;
        if (showsValue(state))
            showValue();
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG" && eventType != "windows_dispatcher_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (buttonMessage != 0 && msg->message == buttonMessage && window && msg->hwnd == window) {
            report.buttonCreated = true;
            connectTaskbar();
            showState();
        }
        return false;
    }

    TaskbarReport report;

private:
    void connectTaskbar()
    {
        if (taskbar || triedTaskbar)
            return;
        triedTaskbar = true;
        const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // S_FALSE: already started on this thread, still to be balanced.
        comStarted = SUCCEEDED(started);
        ITaskbarList3 *list = nullptr;
        HRESULT result = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_ITaskbarList3, reinterpret_cast<void **>(&list));
        if (SUCCEEDED(result)) {
            result = list->HrInit();
            if (FAILED(result)) {
                list->Release();
                list = nullptr;
            }
        }
        report.lastResult = long(result);
        taskbar = list;
        report.connected = taskbar != nullptr;
    }

    void showState()
    {
        if (!taskbar || !window)
            return;
        report.lastResult = long(taskbar->SetProgressState(window, flagOf(state)));
        if (showsValue(state))
            showValue();
    }

    void showValue()
    {
        if (!taskbar || !window)
            return;
        report.lastResult = long(taskbar->SetProgressValue(window, ULONGLONG(value), 1000));
    }

    const UINT buttonMessage;
    HWND window = nullptr;
    ITaskbarList3 *taskbar = nullptr;
    // Asked once: where the interface is missing, it stays missing.
    bool triedTaskbar = false;
    bool comStarted = false;
    TaskbarState state = TaskbarState::None;
    int value = 0;
};

} // namespace

std::unique_ptr<TaskbarProgress> systemTaskbarProgress()
{
    return std::make_unique<ShellTaskbarProgress>();
}

TaskbarReport taskbarReport(const TaskbarProgress &progress)
{
    const auto *shell = dynamic_cast<const ShellTaskbarProgress *>(&progress);
    return shell ? shell->report : TaskbarReport();
}
