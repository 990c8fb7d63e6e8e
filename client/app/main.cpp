/*
 * Prepares the application, gives a pending update precedence, and otherwise shows the main window
 * and runs the event loop.
 */
#include "mainwindow.h"
#include "startup.h"
#include "updateatstartup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Startup::setApplicationFont();
    Startup::setPathVariables();
    // Without a screen there is no geometry to scale by, and this step is skipped.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        Startup::setScreenScale(screen->availableGeometry());
    // The updater has run: the new version is started by it, not by us.
    if (updateAtStartup(Startup::kVersionMajor, Startup::kVersionMinor, Startup::kVersionFixed))
        return 0;

    // Declared after app, so it is destroyed first, as widgets require.
    MainWindow window;
    window.setWindowIcon(QIcon(QStringLiteral(":/res/Brimlet.jpg")));
    window.setWindowTitle(Startup::makeWindowTitle());
    window.show();
    return app.exec();
}
