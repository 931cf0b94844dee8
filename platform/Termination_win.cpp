#include "platform/Termination.h"

#include <QGuiApplication>
#include <QSessionManager>

TerminationWatcher::TerminationWatcher(QObject *parent)
    : QObject(parent)
{
    // Sent while Windows asks the programs whether the session may end; it waits for the answer,
    // so the receiver's work is done before the session goes on ending.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager &) { emit terminationRequested(); });
}

TerminationWatcher::~TerminationWatcher() = default;
