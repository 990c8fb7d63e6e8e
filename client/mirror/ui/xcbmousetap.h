#ifndef XCBMOUSETAP_H
#define XCBMOUSETAP_H

#include "mousetap.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <vector>

// Confines the cursor on an X server with four pointer barriers around the
// rectangle. The barriers belong to a connection of the tap's own, so they
// never disturb the events of the application's connection, and go with it.
class XcbMouseTap : public MouseTap
{
public:
    XcbMouseTap();
    ~XcbMouseTap() override;

    void initMouseTap() override;
    void quitMouseTap() override;
    void confineCursor(QRect rect, bool enable) override;

private:
    // Opens the connection on first use; false (with one warning) when the
    // server cannot confine.
    bool ensureConnection();
    void moveInside(const QRect &rect);
    bool addBarrier(int x1, int y1, int x2, int y2);
    void removeBarriers();

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    bool m_unavailable = false;
    std::vector<xcb_xfixes_barrier_t> m_barriers;
};

#endif // XCBMOUSETAP_H
