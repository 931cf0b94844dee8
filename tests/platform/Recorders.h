#pragma once

#include "platform/KeepAwake.h"
#include "platform/PowerControl.h"
#include "platform/TaskbarProgress.h"

#include <QString>
#include <QStringList>

#include <memory>

// Stand-ins for the system's services that write every call into one shared log, in order:
// "hold", "release", "window N", "state NAME", "value N".
class RecordingKeepAwake : public KeepAwake
{
public:
    explicit RecordingKeepAwake(std::shared_ptr<QStringList> log)
        : log(std::move(log))
    {}
    bool hold() override
    {
        log->append(QStringLiteral("hold"));
        return true;
    }
    void release() override { log->append(QStringLiteral("release")); }

private:
    std::shared_ptr<QStringList> log;
};

class RecordingTaskbar : public TaskbarProgress
{
public:
    explicit RecordingTaskbar(std::shared_ptr<QStringList> log)
        : log(std::move(log))
    {}
    void setWindow(WId window) override
    {
        log->append(QStringLiteral("window %1").arg(quintptr(window)));
    }
    void setState(TaskbarState state) override
    {
        static const char *const names[] = {"None", "Indeterminate", "Normal", "Paused", "Error"};
        log->append(QStringLiteral("state ") + QLatin1String(names[int(state)]));
    }
    void setValue(int permille) override { log->append(QStringLiteral("value %1").arg(permille)); }

private:
    std::shared_ptr<QStringList> log;
};

// Takes the place of the system's sleep and shut-down: "sleep" or "shut down" in the log, and
// the answer it is told to give. The system's own is never made by a test.
class RecordingPower : public PowerControl
{
public:
    explicit RecordingPower(std::shared_ptr<QStringList> log, bool accepts = true)
        : log(std::move(log))
        , accepts(accepts)
    {}
    bool request(PowerAction action) override
    {
        log->append(action == PowerAction::Sleep ? QStringLiteral("sleep")
                                                 : QStringLiteral("shut down"));
        return accepts;
    }

private:
    std::shared_ptr<QStringList> log;
    bool accepts;
};
