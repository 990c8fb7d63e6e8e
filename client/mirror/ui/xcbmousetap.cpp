/*
 * Encloses the cursor with four XFixes pointer barriers, one for each edge of the rectangle. A
 * confinement takes down the old barriers, brings the pointer inside, then puts up the new edges
 * one by one; if one is refused the rest come down, so no half-open fence stays. Disabling only
 * removes barriers and never opens a connection. The connection and root window are found on the
 * first valid request and kept until destruction, while the init and quit hooks do nothing.
 */
#include "xcbmousetap.h"

#include <QDebug>

#include <algorithm>
#include <cstdlib>

namespace {

// Pointer barriers came with this version of the extension.
constexpr uint32_t kBarrierMajorVersion = 5;

// Barrier coordinates are unsigned 16-bit: a rectangle starting at -5 gives 0 here, where a bare
// cast would wrap it to 65531.
uint16_t toCoordinate(int value)
{
    return static_cast<uint16_t>(std::clamp(value, 0, 0xffff));
}

} // namespace

XcbMouseTap::XcbMouseTap() = default;

XcbMouseTap::~XcbMouseTap()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

void XcbMouseTap::initMouseTap()
{
}

void XcbMouseTap::quitMouseTap()
{
}

void XcbMouseTap::confineCursor(QRect rect, bool enable)
{
    if (!enable) {
        removeBarriers();
        return;
    }
    // An empty rectangle is ignored, and barriers from an earlier call stay up.
    if (!rect.isValid() || !ensureConnection())
        return;
    removeBarriers();
    moveInside(rect);
    // The server stops a pointer moving right or down one pixel before a
    // barrier, and one moving left or up on it.
    const int left = rect.left();
    const int top = rect.top();
    // QRect's right() is its last column: x 100 and width 200 give 299, so the barrier stands at
    // 300 and the pointer stops at 299.
    const int right = rect.right() + 1;
    const int bottom = rect.bottom() + 1;
    const bool placed = addBarrier(left, top, left, bottom) && addBarrier(right, top, right, bottom)
        && addBarrier(left, top, right, top) && addBarrier(left, bottom, right, bottom);
    if (!placed) {
        qWarning() << "cursor confinement refused by the X server for" << rect;
        removeBarriers();
    }
}

bool XcbMouseTap::ensureConnection()
{
    if (m_connection)
        return true;
    if (m_unavailable)
        return false;
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    xcb_xfixes_query_version_reply_t *version = nullptr;
    if (!xcb_connection_has_error(connection)) {
        version = xcb_xfixes_query_version_reply(
            connection, xcb_xfixes_query_version(connection, kBarrierMajorVersion, 0), nullptr);
    }
    // A failed connection or query leaves version null, which counts as having no barriers.
    const bool barriers = version && version->major_version >= kBarrierMajorVersion;
    std::free(version);
    if (!barriers) {
        qWarning() << "cursor confinement unavailable: the X server has no pointer barriers";
        // xcb_connect() returns an object even when it fails, so it is released on this path too.
        xcb_disconnect(connection);
        m_unavailable = true;
        return false;
    }
    // The screen number comes from the display name; for ":0.1" the loop steps once, to the second
    // root.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
    // Set last, so a non-null m_connection also means that m_root is valid and barriers are
    // supported.
    m_connection = connection;
    return true;
}

// Barriers hold a cursor on the side where it is, so it goes inside first.
void XcbMouseTap::moveInside(const QRect &rect)
{
    xcb_query_pointer_reply_t *pointer =
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
    if (!pointer)
        return;
    const QPoint at(pointer->root_x, pointer->root_y);
    std::free(pointer);
    if (rect.contains(at))
        return;
    const int x = std::clamp(at.x(), rect.left(), rect.right());
    const int y = std::clamp(at.y(), rect.top(), rect.bottom());
    // With no source window the warp is unconditional, and the coordinates are relative to the
    // root.
    xcb_warp_pointer(m_connection, XCB_WINDOW_NONE, m_root, 0, 0, 0, 0, static_cast<int16_t>(x),
                     static_cast<int16_t>(y));
}

bool XcbMouseTap::addBarrier(int x1, int y1, int x2, int y2)
{
    const xcb_xfixes_barrier_t barrier = xcb_generate_id(m_connection);
    const xcb_void_cookie_t cookie = xcb_xfixes_create_pointer_barrier_checked(
        m_connection, barrier, m_root, toCoordinate(x1), toCoordinate(y1), toCoordinate(x2),
        toCoordinate(y2), 0, 0, nullptr);
    xcb_generic_error_t *error = xcb_request_check(m_connection, cookie);
    if (error) {
        std::free(error);
        return false;
    }
    m_barriers.push_back(barrier);
    return true;
}

// Waits until the server has taken the barriers down, so that the cursor is
// free once the call returns.
void XcbMouseTap::removeBarriers()
{
    if (!m_connection || m_barriers.empty())
        return;
    xcb_void_cookie_t last{};
    for (xcb_xfixes_barrier_t barrier : m_barriers)
        last = xcb_xfixes_delete_pointer_barrier_checked(m_connection, barrier);
    m_barriers.clear();
    // The server handles a connection's requests in order, so waiting for the last deletion covers
    // the earlier ones.
    std::free(xcb_request_check(m_connection, last));
}
