// Helper of tst_processutil: starts a long sleep, prints its process id and waits to be killed.
//   tiehelper tied SECONDS    the sleep is started through ProcessUtil's helpers
//   tiehelper untied SECONDS  a plain QProcess, for comparison
#include "process/ProcessUtil.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3 ||
        (args.at(1) != QLatin1String("tied") && args.at(1) != QLatin1String("untied"))) {
        std::fprintf(stderr, "usage: tiehelper tied|untied SECONDS\n");
        return 2;
    }
    const bool tied = args.at(1) == QLatin1String("tied");

    auto *sleeper = new QProcess(&app);
    if (tied)
        ProcessUtil::hideConsole(*sleeper);
    QObject::connect(sleeper, &QProcess::started, &app, [sleeper, tied] {
        if (tied)
            ProcessUtil::attachToJob(*sleeper);
        std::printf("%lld\n", static_cast<long long>(sleeper->processId()));
        std::fflush(stdout);
    });
    QObject::connect(sleeper, &QProcess::errorOccurred, &app, [] { QCoreApplication::exit(3); });
    QObject::connect(sleeper, &QProcess::finished, &app, [] { QCoreApplication::exit(0); });
    sleeper->start(QStringLiteral("sleep"), {args.at(2)});
    return app.exec();
}
