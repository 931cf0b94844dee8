#pragma once

#include <QObject>

// Tells when the system asks the program to end while it may be running a job: SIGTERM,
// SIGHUP and SIGINT on Linux (shutdown, logout, kill, a closed terminal); the session ending on
// Windows. The receiver must finish what it has to save before its slot returns: on Windows
// the session ends as soon as the request has been answered.
class TerminationWatcher : public QObject
{
    Q_OBJECT

public:
    // One watcher at a time; it takes over the signals' handling until it is destroyed.
    explicit TerminationWatcher(QObject *parent = nullptr);
    ~TerminationWatcher() override;

signals:
    void terminationRequested();
};
