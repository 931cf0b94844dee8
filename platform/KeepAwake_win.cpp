#include "platform/KeepAwake.h"

#include <windows.h>

namespace {

// The system may not sleep while the flag is set; the display may still turn off, so
// ES_DISPLAY_REQUIRED is left out.
class ExecutionStateKeepAwake : public KeepAwake
{
public:
    ~ExecutionStateKeepAwake() override { release(); }

    bool hold() override
    {
        // ES_CONTINUOUS keeps the flag set until it is changed again by this thread.
        held = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
        return held;
    }

    void release() override
    {
        if (!held)
            return;
        held = false;
        SetThreadExecutionState(ES_CONTINUOUS);
    }

private:
    bool held = false;
};

} // namespace

std::unique_ptr<KeepAwake> systemKeepAwake()
{
    return std::make_unique<ExecutionStateKeepAwake>();
}
