/*
 * Turns the holds of several objects into one request to the platform: setHeld counts them in
 * heldTotal and calls stayAwake only when the first hold begins or the last one ends. The count
 * and the cookie are process-wide and have no lock.
 */
#include "keepawake.h"

#include <QDebug>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#endif

namespace {

int heldTotal = 0;

#ifdef Q_OS_WIN

void stayAwake(bool awake)
{
    // The request belongs to the calling thread, so the same thread must end it; ES_CONTINUOUS
    // alone clears it.
    SetThreadExecutionState(awake ? ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED
                                  : ES_CONTINUOUS);
}

#else

// A missing or slow screen saver must not hold up the window for long.
constexpr int screenSaverTimeoutMs = 500;
// The screen saver's cookie for the current inhibition; 0 when none.
uint inhibitCookie = 0;

void stayAwake(bool awake)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusInterface screenSaver(QStringLiteral("org.freedesktop.ScreenSaver"),
                               QStringLiteral("/org/freedesktop/ScreenSaver"),
                               QStringLiteral("org.freedesktop.ScreenSaver"), bus);
    screenSaver.setTimeout(screenSaverTimeoutMs);
    if (awake) {
        const QDBusReply<uint> reply = screenSaver.call(
            QStringLiteral("Inhibit"), QCoreApplication::applicationName(),
            QStringLiteral("mirroring a device in full screen"));
        // After a failure the cookie stays 0, and the later release sends nothing.
        if (reply.isValid())
            inhibitCookie = reply.value();
        else
            qWarning() << "screen saver inhibit failed:" << reply.error().message();
    } else if (inhibitCookie != 0) {
        screenSaver.call(QStringLiteral("UnInhibit"), inhibitCookie);
        inhibitCookie = 0;
    }
}

#endif

} // namespace

KeepAwake::~KeepAwake()
{
    setHeld(false);
}

void KeepAwake::setHeld(bool held)
{
    // A repeated call must not count twice; this also lets the destructor release unconditionally.
    if (held == m_held)
        return;
    m_held = held;
    heldTotal += held ? 1 : -1;
    // With two holders the count goes 1, 2, 1, 0: only the first 1 and the final 0 match.
    if (heldTotal == (held ? 1 : 0))
        stayAwake(held);
}

int KeepAwake::heldCount()
{
    return heldTotal;
}
