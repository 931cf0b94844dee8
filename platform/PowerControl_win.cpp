#include "platform/PowerControl.h"

#include <windows.h>

#include <powrprof.h>
#include <reason.h>

bool enableShutdownPrivilege()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool ok = LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid) &&
              AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    // AdjustTokenPrivileges succeeds even where the privilege is not held, and says so here.
    ok = ok && GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return ok;
}

namespace {

class WindowsPowerControl : public PowerControl
{
public:
    bool request(PowerAction action) override
    {
        switch (action) {
        case PowerAction::None:
            return true;
        case PowerAction::Sleep:
            // Sleep, not hibernation, with the programs told as usual.
            return enableShutdownPrivilege() && SetSuspendState(FALSE, FALSE, FALSE);
        case PowerAction::ShutDown:
            // Other programs are asked to close, not forced: unsaved work elsewhere wins.
            return enableShutdownPrivilege() &&
                   InitiateShutdownW(nullptr, nullptr, 0, SHUTDOWN_POWEROFF,
                                     SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_MINOR_OTHER |
                                         SHTDN_REASON_FLAG_PLANNED) == ERROR_SUCCESS;
        }
        return false;
    }
};

} // namespace

std::unique_ptr<PowerControl> systemPowerControl()
{
    return std::make_unique<WindowsPowerControl>();
}
