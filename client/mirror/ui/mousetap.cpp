/*
 * Chooses a cursor confinement for the running platform on first use and shares that one object
 * with later callers.
 */
#include "mousetap.h"

#include <QGuiApplication>

#if defined(Q_OS_WIN)
#include "winmousetap.h"
#elif defined(QUOR_HAVE_XCB)
#include "xcbmousetap.h"
#endif

namespace {

// Where the desktop offers no confinement (Wayland, offscreen).
class InertMouseTap : public MouseTap
{
public:
    void initMouseTap() override {}
    void quitMouseTap() override {}
    void confineCursor(QRect, bool) override {}
};

MouseTap *createPlatformTap()
{
#if defined(Q_OS_WIN)
    return new WinMouseTap;
#else
#if defined(QUOR_HAVE_XCB)
    // The same build can run under another platform plugin, so the choice waits until run time.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return new XcbMouseTap;
#endif
    return new InertMouseTap;
#endif
}

MouseTap *s_instance = nullptr;

} // namespace

MouseTap::~MouseTap() = default;

MouseTap *MouseTap::getInstance()
{
    if (!s_instance)
        s_instance = createPlatformTap();
    return s_instance;
}

MouseTap *MouseTap::setInstance(MouseTap *tap)
{
    // Going through getInstance makes a missing tap first, so even a first call gives back a tap
    // to restore.
    MouseTap *previous = getInstance();
    s_instance = tap;
    return previous;
}
