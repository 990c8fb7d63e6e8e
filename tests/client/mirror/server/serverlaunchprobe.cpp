// Starts one Server with the config folder of its environment and reports
// how the set-up ended: exit status 0 once both sockets are held, 1 when
// the start failed or the component ended, 2 when neither came. It quits
// when the set-up ended, or with --quit-on-input only once its standard
// input is readable or closed. Config is read once per process, so each
// configuration of the launch test runs here in a process of its own.
//
//   serverlaunchprobe SERIAL [--crop W:H:X:Y] [--forward] [--quit-on-input]

#include "server.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    ServerLaunchOptions options;
    options.serial = args.value(1);
    options.maxSize = 1920;
    options.bitRate = 2000000;
    options.maxFps = 30;
    const int crop = args.indexOf(QStringLiteral("--crop"));
    if (crop > 0)
        options.crop = args.value(crop + 1);
    options.useReverse = !args.contains(QStringLiteral("--forward"));

    Server server;
    int status = 2;
    const bool quitOnInput = args.contains(QStringLiteral("--quit-on-input"));
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(quitOnInput);
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    const auto finish = [&](int result) {
        status = result;
        if (!quitOnInput)
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
    };
    QObject::connect(&server, &Server::serverStartResult, &app, [&](bool success) {
        if (success)
            server.connectTo();
        else
            finish(1);
    });
    QObject::connect(&server, QOverload<bool, const QString &, const QSize &>::of(&Server::connectToResult), &app,
                     [&](bool success) {
                         if (success)
                             finish(0);
                     });
    QObject::connect(&server, &Server::onServerStop, &app, [&] { finish(1); });
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    server.start(options);
    if (status == 2 || quitOnInput)
        app.exec();
    server.stop();
    return status;
}
