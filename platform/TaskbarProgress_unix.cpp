#include "platform/TaskbarProgress.h"

// Linux desktops have no common taskbar progress; the window's own bar shows it.
std::unique_ptr<TaskbarProgress> systemTaskbarProgress()
{
    return nullptr;
}
