/*
 * Spins a nested event loop that a single-shot timer quits; zero or negative msec handles the
 * pending events once instead.
 */
#include "processeventsfor.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

void processEventsFor(int msec)
{
    if (msec <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(msec);
    loop.exec();
}
