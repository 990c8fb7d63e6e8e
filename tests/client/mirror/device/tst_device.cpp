/*
 * Checks the rules of a device and of the registry that manages devices, with no phone and no adb.
 * PATH is replaced by an empty temporary folder, so starting the server fails and a device ends by
 * itself as soon as the event loop runs. Tests that need a living device therefore do their work
 * before they spin the loop, while others wait for that end on purpose. A recording tap takes the
 * place of the platform's, so cursor confinement is observed as a list of calls.
 */
#include "device.h"
#include "devicemanage.h"
#include "mousetap.h"
#include "recordingtap.h"

#include <QtTest>
#include <QTemporaryDir>

#include <memory>

namespace {

// Options for a device without a window, which is accepted only together with a file to record to.
DeviceStartOptions recordOnly(const QString &serial, const QString &file)
{
    DeviceStartOptions options;
    options.serial = serial;
    options.display = false;
    options.recordFileName = file;
    return options;
}

} // namespace

// A device's own rules, without a phone: nothing here connects (adb is not
// on PATH, so every launch fails and the device ends).
class TestDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusesDisplayOffWithoutRecording_data();
    void refusesDisplayOffWithoutRecording();
    void controlStateChangesOnce();
    void clientDoesNotGrabCursor();
    void endingDeviceFreesGrabbedCursor();
    void registryLimitAndFreePort();

private:
    QTemporaryDir m_dir;
    RecordingTap m_tap;
};

void TestDevice::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("PATH", QFile::encodeName(m_dir.path()));
    qputenv("VISTRANE_CONFIG_PATH", QFile::encodeName(m_dir.path()));
    // The platform's tap, made on the way, is never used here.
    delete MouseTap::setInstance(&m_tap);
    // Lets the signal spies store the enum arguments and give them back through value().
    qRegisterMetaType<DeviceSignals::GroupControlState>();
}

void TestDevice::refusesDisplayOffWithoutRecording_data()
{
    QTest::addColumn<QString>("recordFile");
    QTest::newRow("no file") << QString();
    // A name of spaces alone must count as no file.
    QTest::newRow("blank file") << QStringLiteral("  ");
}

void TestDevice::refusesDisplayOffWithoutRecording()
{
    QFETCH(QString, recordFile);
    DeviceManage manage;
    // The expectation has to be set before the call that logs. A message that never comes fails
    // the test, so this also proves the refusal.
    QTest::ignoreMessage(QtCriticalMsg, "not display must be recorded");
    // The registry accepts the device although its options are refused, so the serial is taken and
    // the second attempt fails until the device has ended.
    QVERIFY(manage.connectDevice(recordOnly(QStringLiteral("refused"), recordFile)));
    QVERIFY(!manage.connectDevice(recordOnly(QStringLiteral("refused"), recordFile)));
    // It ends on the next pass of the event loop and leaves the registry.
    QTest::ignoreMessage(QtCriticalMsg, "not display must be recorded");
    bool reopened = false;
    // Each failed attempt is followed by a short wait that runs the event loop, where the old
    // device gets to end; five seconds bound the whole.
    const QDeadlineTimer deadline(5000);
    while (!(reopened = manage.connectDevice(recordOnly(QStringLiteral("refused"), recordFile)))
           && !deadline.hasExpired())
        QTest::qWait(10);
    QVERIFY(reopened);
}

void TestDevice::controlStateChangesOnce()
{
    // The device deletes itself, so it is held by a QPointer, which turns null at that moment.
    const QPointer<Device> device = new Device(recordOnly(QStringLiteral("state"), m_dir.filePath("a.mp4")));
    QSignalSpy changes(device.data(), &DeviceSignals::controlStateChange);
    QSignalSpy gone(device.data(), &DeviceSignals::deviceDisconnect);
    QCOMPARE(device->getControlState(), DeviceSignals::GCS_FREE);
    emit device->setControlState(device, DeviceSignals::GCS_HOST);
    emit device->setControlState(device, DeviceSignals::GCS_HOST);
    emit device->setControlState(device, DeviceSignals::GCS_CLIENT);
    // Three requests make two changes, because asking for the state already held reports nothing.
    // Each report carries the old state as argument 1 and the new one as argument 2.
    QCOMPARE(changes.count(), 2);
    QCOMPARE(changes.at(0).at(1).value<DeviceSignals::GroupControlState>(), DeviceSignals::GCS_FREE);
    QCOMPARE(changes.at(0).at(2).value<DeviceSignals::GroupControlState>(), DeviceSignals::GCS_HOST);
    QCOMPARE(changes.at(1).at(2).value<DeviceSignals::GroupControlState>(), DeviceSignals::GCS_CLIENT);
    // No picture has arrived yet, so the frame size is still invalid.
    QCOMPARE(device->getFrameSize(), QSize(-1, -1));
    QVERIFY(!device->isCustomKeymapMode());
    // Without adb the server cannot start: the device ends by itself.
    QTRY_VERIFY(device.isNull());
    QCOMPARE(gone.count(), 1);
    QCOMPARE(gone.at(0).at(0).toString(), QStringLiteral("state"));
}

void TestDevice::clientDoesNotGrabCursor()
{
    DeviceStartOptions options;
    options.serial = QStringLiteral("grab");
    // Owning the device here works because this test never runs the event loop, on which a device
    // could delete itself first.
    auto device = std::make_unique<Device>(options);
    m_tap.calls.clear();
    emit device->setControlState(device.get(), DeviceSignals::GCS_CLIENT);
    emit device->grabCursor(true);
    // As a client of a group the device must not confine the cursor; only after it is free again
    // do grab and release reach the tap, one call each.
    QVERIFY(m_tap.calls.isEmpty());
    emit device->setControlState(device.get(), DeviceSignals::GCS_FREE);
    emit device->grabCursor(true);
    emit device->grabCursor(false);
    QCOMPARE(m_tap.calls.size(), 2);
    QVERIFY(m_tap.calls.at(0).second);
    QVERIFY(!m_tap.calls.at(1).second);
    // Given back already: the end confines nothing more.
    device.reset();
    QCOMPARE(m_tap.calls.size(), 2);
}

void TestDevice::endingDeviceFreesGrabbedCursor()
{
    DeviceStartOptions options;
    options.serial = QStringLiteral("grab-held");
    auto device = std::make_unique<Device>(options);
    m_tap.calls.clear();
    emit device->grabCursor(true);
    device.reset();
    // The first call is the grab, the second the release made by the destructor; without it the
    // cursor would stay confined after the device is gone.
    QCOMPARE(m_tap.calls.size(), 2);
    QVERIFY(!m_tap.calls.at(1).second);
}

void TestDevice::registryLimitAndFreePort()
{
    DeviceManage manage;
    QCOMPARE(manage.findFreePort(), quint16(27183));
    const QString file = m_dir.filePath(QStringLiteral("limit.mp4"));
    // Registers limit-0 to limit-1000. The loop never runs the event loop, so the devices stay
    // registered while the count builds up.
    for (int i = 0; i < 1001; ++i)
        QVERIFY(manage.connectDevice(recordOnly(QStringLiteral("limit-%1").arg(i), file)));
    // 1001 registered: the next one is refused.
    QTest::ignoreMessage(QtInfoMsg, "over the maximum number of connections");
    QVERIFY(!manage.connectDevice(recordOnly(QStringLiteral("limit-1001"), file)));
    QVERIFY(manage.disconnectDevice(QStringLiteral("limit-0")));
    // The serial leaves the registry during the first call, so a repeat finds nothing, and the
    // place is free at once for limit-1001.
    QVERIFY(!manage.disconnectDevice(QStringLiteral("limit-0")));
    QVERIFY(!manage.disconnectDevice(QString()));
    QVERIFY(manage.connectDevice(recordOnly(QStringLiteral("limit-1001"), file)));
    // Every device's server is meant for the reverse tunnel on the first
    // port until it runs.
    QCOMPARE(manage.findFreePort(), quint16(27184));
    manage.disconnectAllDevices();
    // Reusing limit-0 right away shows that disconnecting all empties the registry without waiting
    // for the event loop.
    QVERIFY(manage.connectDevice(recordOnly(QStringLiteral("limit-0"), file)));
    manage.disconnectAllDevices();
}

QTEST_MAIN(TestDevice)
#include "tst_device.moc"
