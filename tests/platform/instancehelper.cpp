// A start of the program as far as the one-program-per-user goes, for tst_singleinstance:
//   instancehelper NAME TIMEOUT_MS [PATH...]
// Prints how the start went ("handed-over", "first" or "alone") and ends at once, except as the
// first, which then prints "open N" and N lines "path P" for every later start, until killed.
#include "platform/SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void say(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: instancehelper NAME TIMEOUT_MS [PATH...]\n");
        return 2;
    }
    SingleInstance instance(args.at(1));
    switch (instance.start(args.mid(3), args.at(2).toInt())) {
    case SingleInstance::Role::HandedOver:
        say(QStringLiteral("handed-over"));
        return 0;
    case SingleInstance::Role::Alone:
        say(QStringLiteral("alone"));
        return 0;
    case SingleInstance::Role::First:
        break;
    }
    QObject::connect(&instance, &SingleInstance::openRequested, &app, [](const QStringList &paths) {
        say(QStringLiteral("open %1").arg(paths.size()));
        for (const QString &path : paths)
            say(QStringLiteral("path ") + path);
    });
    say(QStringLiteral("first"));
    return app.exec();
}
