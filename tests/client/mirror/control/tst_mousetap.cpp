/*
 * Checks pointer confinement on a live X server by moving the real pointer and reading back where
 * it stopped. Each test starts with the pointer warped to the middle of kArea, sets a confinement
 * through the shared MouseTap instance, pushes the pointer with relative motion and compares the
 * position the server reports. Cleanup lifts the confinement, so that the next test's warp starts
 * from a free pointer. The expected positions need a screen on which x = 1200 and y = 500 exist.
 */
#include "mousetap.h"
#include "recordingtap.h"

#include <QGuiApplication>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <sys/uio.h>

namespace {

// Moves the X server's pointer the way a mouse does: relative motion through
// the XTEST extension, which pointer confinement applies to. A warp would
// jump past it.
class XPointer
{
public:
    ~XPointer()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    bool open()
    {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        // xcb_connect reports failure through the connection's error state, not with null, so even
        // a failed connection is kept for the destructor to release.
        if (xcb_connection_has_error(m_connection))
            return false;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        // The iterator starts at screen 0 and has no random access, so it is stepped to the screen
        // that the display name selected.
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&screens);
        m_root = screens.data->root;
        // The reply belongs to xcb's cache for this connection and must not be freed here.
        const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(m_connection, &s_xtest);
        return xtest && xtest->present;
    }

    bool moveBy(int dx, int dy)
    {
        // XTEST's FakeInput request; detail 1 makes a motion relative.
        struct {
            // xcb_send_request fills in both opcodes and the length, so these three fields stay
            // zero here.
            uint8_t majorOpcode;
            uint8_t minorOpcode;
            uint16_t length;
            uint8_t type;
            uint8_t detail;
            uint8_t pad0[2];
            uint32_t time;
            xcb_window_t root;
            uint8_t pad1[8];
            int16_t rootX;
            int16_t rootY;
            uint8_t pad2[7];
            uint8_t deviceId;
        } request{};
        static_assert(sizeof(request) == 36, "FakeInput is nine words");
        request.type = XCB_MOTION_NOTIFY;
        request.detail = 1;
        request.rootX = int16_t(dx);
        request.rootY = int16_t(dy);
        // xcb_send_request may use the two entries in front of the vector it is given, so the
        // request sits in the third and the call passes parts + 2.
        iovec parts[3];
        parts[2].iov_base = &request;
        parts[2].iov_len = sizeof(request);
        // One part, the extension, minor opcode 2, and no reply expected.
        const xcb_protocol_request_t fakeInput = {1, &s_xtest, 2, 1};
        const xcb_void_cookie_t cookie = {xcb_send_request(m_connection, XCB_REQUEST_CHECKED, parts + 2, &fakeInput)};
        // The request was sent as checked, so an error comes back here and not in the event queue.
        // The check waits for the server, so the motion has been processed when it returns.
        xcb_generic_error_t *error = xcb_request_check(m_connection, cookie);
        std::free(error);
        return !error;
    }

    // True once the server has put the pointer there; the tap talks to the
    // server on a connection of its own, so only a round trip orders the two.
    [[nodiscard]] bool warpTo(const QPoint &at)
    {
        // With no source window the move is unconditional, and the coordinates count from the root
        // window's corner.
        xcb_warp_pointer(m_connection, XCB_WINDOW_NONE, m_root, 0, 0, 0, 0, int16_t(at.x()), int16_t(at.y()));
        return position() == at;
    }

    QPoint position()
    {
        xcb_query_pointer_reply_t *reply =
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
        if (!reply)
            return QPoint(-1, -1);
        const QPoint at(reply->root_x, reply->root_y);
        std::free(reply);
        return at;
    }

private:
    // Not const, because the type is xcb's lookup key for the extension and xcb numbers it on
    // first use.
    inline static xcb_extension_t s_xtest = {"XTEST", 0};
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

// Left 100 to 299, top 100 to 199 in Qt's inclusive terms.
const QRect kArea(100, 100, 200, 100);

} // namespace

class TestMouseTap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void isOneInstance();
    void recorderStandsInForTheTap();
    void holdsTheCursorInside_data();
    void holdsTheCursorInside();
    void bringsAnOutsideCursorIn();
    void invalidRectangleKeepsTheConfinement();
    void freedCursorLeaves();

private:
    XPointer m_pointer;
};

void TestMouseTap::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(m_pointer.open());
}

void TestMouseTap::init()
{
    // From (200, 150) a move of 1000 in any direction crosses an edge of kArea.
    QVERIFY(m_pointer.warpTo(QPoint(200, 150)));
}

void TestMouseTap::cleanup()
{
    MouseTap::getInstance()->confineCursor(QRect(), false);
}

void TestMouseTap::isOneInstance()
{
    QVERIFY(MouseTap::getInstance());
    QCOMPARE(MouseTap::getInstance(), MouseTap::getInstance());
}

void TestMouseTap::recorderStandsInForTheTap()
{
    RecordingTap recorder;
    MouseTap *platform = MouseTap::setInstance(&recorder);
    MouseTap::getInstance()->confineCursor(kArea, true);
    // The platform's tap goes back before anything else is compared, since a failed QCOMPARE
    // returns at once and the recorder lives on this stack. The value handed back must be the
    // recorder.
    QCOMPARE(MouseTap::setInstance(platform), &recorder);
    QCOMPARE(MouseTap::getInstance(), platform);
    QCOMPARE(recorder.calls, (QList<QPair<QRect, bool>>{qMakePair(kArea, true)}));
    // Only the recorder saw the confinement, so the server lets the pointer run from 200 to 1200.
    QVERIFY(m_pointer.moveBy(1000, 0));
    QCOMPARE(m_pointer.position(), QPoint(1200, 150));
}

void TestMouseTap::holdsTheCursorInside_data()
{
    QTest::addColumn<QPoint>("move");
    QTest::addColumn<QPoint>("stop");

    QTest::newRow("right") << QPoint(1000, 0) << QPoint(299, 150);
    QTest::newRow("left") << QPoint(-1000, 0) << QPoint(100, 150);
    QTest::newRow("down") << QPoint(0, 1000) << QPoint(200, 199);
    QTest::newRow("up") << QPoint(0, -1000) << QPoint(200, 100);
    // Both axes are clamped on their own: 200 + 500 stops at 299 and 150 + 500 at 199.
    QTest::newRow("down right") << QPoint(500, 500) << QPoint(299, 199);
    QTest::newRow("inside") << QPoint(-50, 20) << QPoint(150, 170);
}

void TestMouseTap::holdsTheCursorInside()
{
    QFETCH(QPoint, move);
    QFETCH(QPoint, stop);
    MouseTap::getInstance()->confineCursor(kArea, true);
    QVERIFY(m_pointer.moveBy(move.x(), move.y()));
    QCOMPARE(m_pointer.position(), stop);
}

void TestMouseTap::bringsAnOutsideCursorIn()
{
    QVERIFY(m_pointer.warpTo(QPoint(10, 500)));
    MouseTap::getInstance()->confineCursor(kArea, true);
    // Confining alone moves the pointer to the nearest point inside: x rises from 10 to 100, y
    // falls from 500 to 199.
    QCOMPARE(m_pointer.position(), QPoint(100, 199));
    QVERIFY(m_pointer.moveBy(-30, 30));
    QCOMPARE(m_pointer.position(), QPoint(100, 199));
}

void TestMouseTap::invalidRectangleKeepsTheConfinement()
{
    MouseTap::getInstance()->confineCursor(kArea, true);
    // A default QRect is invalid; asking to confine to it must leave kArea in force, so the move
    // still stops at 299.
    MouseTap::getInstance()->confineCursor(QRect(), true);
    QVERIFY(m_pointer.moveBy(1000, 0));
    QCOMPARE(m_pointer.position(), QPoint(299, 150));
}

void TestMouseTap::freedCursorLeaves()
{
    MouseTap::getInstance()->confineCursor(kArea, true);
    MouseTap::getInstance()->confineCursor(QRect(), false);
    // Unconfined, the full distance counts: 200 + 400 and 150 + 300.
    QVERIFY(m_pointer.moveBy(400, 300));
    QCOMPARE(m_pointer.position(), QPoint(600, 450));
}

QTEST_MAIN(TestMouseTap)
#include "tst_mousetap.moc"
