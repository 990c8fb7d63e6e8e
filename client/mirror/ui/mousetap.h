#ifndef MOUSETAP_H
#define MOUSETAP_H

#include <QRect>

// Confines the desktop cursor to a rectangle of global screen pixels, or frees
// it; one instance serves the whole process. The confinement is the desktop's
// state: it lasts until it is freed or the desktop drops it.
class MouseTap
{
public:
    // The process-wide tap, made on first use for the platform in use and
    // kept until the process ends.
    static MouseTap *getInstance();
    // Puts tap in place of the process-wide one (a test's recorder) and gives
    // back the one it replaces; the caller keeps both alive.
    static MouseTap *setInstance(MouseTap *tap);

    virtual void initMouseTap() = 0;
    virtual void quitMouseTap() = 0;
    // enable false frees the cursor, whatever rect holds; enable true with an
    // invalid rect changes nothing.
    virtual void confineCursor(QRect rect, bool enable) = 0;
    virtual ~MouseTap();
};

#endif // MOUSETAP_H
