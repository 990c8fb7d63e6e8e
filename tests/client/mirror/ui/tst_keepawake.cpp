/*
 * Checks that several KeepAwake holders share one screen saver inhibition on the session bus.
 * KeepAwake's calls travel over D-Bus to FakeScreenSaver, which logs them on its own thread, and
 * the tests compare that log with the number of holders. The fake lives for the whole run and its
 * cookies keep counting, so the expected numbers depend on the order of the tests.
 */
#include "keepawake.h"

#include <QtTest>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QThread>

#include <memory>

// The session's screen saver, as far as inhibiting goes; it answers on a
// connection and thread of its own, so that the calls made from the test's
// thread block as they do against a real one.
class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    // Runs on the test's thread while the slots run on the service thread, hence the lock and the
    // returned copy.
    QStringList calls() const
    {
        QMutexLocker locker(&m_mutex);
        return m_calls;
    }

public slots:
    uint Inhibit(const QString &application, const QString &reason)
    {
        QMutexLocker locker(&m_mutex);
        // Incremented before use: the first cookie is 41.
        m_calls << QStringLiteral("Inhibit %1").arg(++m_lastCookie);
        Q_UNUSED(application)
        Q_UNUSED(reason)
        return m_lastCookie;
    }
    void UnInhibit(uint cookie)
    {
        QMutexLocker locker(&m_mutex);
        m_calls << QStringLiteral("UnInhibit %1").arg(cookie);
    }

private:
    mutable QMutex m_mutex;
    QStringList m_calls;
    uint m_lastCookie = 40;
};

class TestKeepAwake : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstHolderInhibitsLastReleases();
    void holderGoneGivesItsHoldBack();

private:
    QThread m_serviceThread;
    FakeScreenSaver *m_screenSaver = nullptr;
};

void TestKeepAwake::initTestCase()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus: the hold is inert");
    // Has no parent, since an object with one cannot be moved to another thread; cleanupTestCase()
    // deletes it once that thread has stopped.
    m_screenSaver = new FakeScreenSaver;
    m_screenSaver->moveToThread(&m_serviceThread);
    m_serviceThread.start();
    QDBusConnection service = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                            QStringLiteral("fake-screen-saver"));
    // The object is exported before the name is claimed, so whoever finds the service also finds
    // the object. Claiming fails if another process owns the name.
    QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), m_screenSaver,
                                   QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
}

void TestKeepAwake::cleanupTestCase()
{
    m_serviceThread.quit();
    m_serviceThread.wait();
    delete m_screenSaver;
}

void TestKeepAwake::firstHolderInhibitsLastReleases()
{
    const int before = m_screenSaver->calls().size();
    KeepAwake first;
    KeepAwake second;
    first.setHeld(true);
    QCOMPARE(KeepAwake::heldCount(), 1);
    second.setHeld(true);
    // Holding twice counts once, and so does releasing twice below: the count goes 1, 2, 2, 1, 1,
    // 0, with bus calls only at the first step and the last.
    first.setHeld(true);
    QCOMPARE(KeepAwake::heldCount(), 2);
    first.setHeld(false);
    first.setHeld(false);
    QCOMPARE(KeepAwake::heldCount(), 1);
    second.setHeld(false);
    QCOMPARE(KeepAwake::heldCount(), 0);
    QCOMPARE(m_screenSaver->calls().mid(before), QStringList() << "Inhibit 41" << "UnInhibit 41");
}

void TestKeepAwake::holderGoneGivesItsHoldBack()
{
    const int before = m_screenSaver->calls().size();
    auto holder = std::make_unique<KeepAwake>();
    holder->setHeld(true);
    QVERIFY(holder->isHeld());
    // Destroying a holder that still holds must release it, here as the last one.
    holder.reset();
    QCOMPARE(KeepAwake::heldCount(), 0);
    // Cookie 42 follows the 41 taken by the test before; run alone, this test would get 41.
    QCOMPARE(m_screenSaver->calls().mid(before), QStringList() << "Inhibit 42" << "UnInhibit 42");
}

QTEST_GUILESS_MAIN(TestKeepAwake)
#include "tst_keepawake.moc"
