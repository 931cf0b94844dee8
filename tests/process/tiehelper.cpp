// Helper of tst_processutil: starts a long-running child, prints its process id and waits to
// be killed.
//   tiehelper tied PROGRAM [ARGS...]    the child is started through ProcessUtil's helpers
//   tiehelper untied PROGRAM [ARGS...]  a plain QProcess, for comparison
#include "process/ProcessUtil.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3 ||
        (args.at(1) != QLatin1String("tied") && args.at(1) != QLatin1String("untied"))) {
        std::fprintf(stderr, "usage: tiehelper tied|untied PROGRAM [ARGS...]\n");
        return 2;
    }
    const bool tied = args.at(1) == QLatin1String("tied");

    auto *child = new QProcess(&app);
    if (tied)
        ProcessUtil::prepareChild(*child);
    QObject::connect(child, &QProcess::started, &app, [child, tied] {
        if (tied)
            ProcessUtil::attachToJob(*child);
        std::printf("%lld\n", static_cast<long long>(child->processId()));
        std::fflush(stdout);
    });
    QObject::connect(child, &QProcess::errorOccurred, &app, [] { QCoreApplication::exit(3); });
    QObject::connect(child, &QProcess::finished, &app, [] { QCoreApplication::exit(0); });
    child->start(args.at(2), args.mid(3));
    return app.exec();
}
