/*
 * Checks how a USB arrival or removal is recognised and passed on. A table feeds message numbers,
 * wParam values and broadcast headers to the static USBStatus::deviceChange, which needs neither a
 * window nor a real device for that. On Linux the tests also emit the monitor's signals by hand
 * and count what leaves USBStatus, and build a monitor on a null source, which has to stay
 * inactive.
 */
#include "usbstatus.h"

#include <QtTest>
#include <QApplication>

#ifdef Q_OS_LINUX
#include "udevmonitor.h"
#endif

namespace {

const quint32 kDeviceChange = 0x0219;
const quintptr kArrival = 0x8000;
const quintptr kQueryRemove = 0x8001;
const quintptr kRemovePending = 0x8003;
const quintptr kRemoveComplete = 0x8004;
const quintptr kNodesChanged = 0x0007;
const quint32 kInterface = 5;
const quint32 kVolume = 2;

// Three 32-bit fields laid out like the start of a Windows device broadcast, declared here so that
// the table also builds where no Windows header exists.
struct Header
{
    quint32 size;
    quint32 deviceType;
    quint32 reserved;
};

} // namespace

Q_DECLARE_METATYPE(USBStatus::DeviceChange)

class TestUSBStatus : public QObject
{
    Q_OBJECT

private slots:
    void messageFilter_data();
    void messageFilter();
#ifdef Q_OS_LINUX
    void forwardsMonitorSignals();
    void monitorInertWithoutSource();
#endif
};

void TestUSBStatus::messageFilter_data()
{
    QTest::addColumn<quint32>("message");
    QTest::addColumn<quintptr>("wParam");
    // 0: no lParam at all (null), else the broadcast's device type.
    QTest::addColumn<quint32>("deviceType");
    QTest::addColumn<USBStatus::DeviceChange>("change");

    QTest::newRow("interface arrival") << kDeviceChange << kArrival << kInterface << USBStatus::DC_ADDED;
    QTest::newRow("interface removal") << kDeviceChange << kRemoveComplete << kInterface << USBStatus::DC_REMOVED;
    QTest::newRow("nodes changed, null lParam") << kDeviceChange << kNodesChanged << 0u << USBStatus::DC_NONE;
    QTest::newRow("query remove") << kDeviceChange << kQueryRemove << kInterface << USBStatus::DC_NONE;
    QTest::newRow("remove pending") << kDeviceChange << kRemovePending << kInterface << USBStatus::DC_NONE;
    QTest::newRow("volume arrival") << kDeviceChange << kArrival << kVolume << USBStatus::DC_NONE;
    QTest::newRow("arrival, null lParam") << kDeviceChange << kArrival << 0u << USBStatus::DC_NONE;
    // Only the message number differs from the first row, so the different result must come from
    // checking it.
    QTest::newRow("other message") << quint32(0x0010) << kArrival << kInterface << USBStatus::DC_NONE;
}

void TestUSBStatus::messageFilter()
{
    QFETCH(quint32, message);
    QFETCH(quintptr, wParam);
    QFETCH(quint32, deviceType);
    QFETCH(USBStatus::DeviceChange, change);

    const Header header = {sizeof(Header), deviceType, 0};
    const void *lParam = deviceType == 0 ? nullptr : &header;
    QCOMPARE(USBStatus::deviceChange(message, wParam, lParam), change);
}

#ifdef Q_OS_LINUX

void TestUSBStatus::forwardsMonitorSignals()
{
    USBStatus status;
    QCOMPARE(status.parent(), nullptr);
    QVERIFY(status.isHidden());
    // The lookup goes through the object tree, so the monitor has to sit below the status object.
    UdevMonitor *monitor = status.findChild<UdevMonitor *>();
    QVERIFY(monitor != nullptr);

    QSignalSpy added(&status, &USBStatus::addDeviceSignal);
    QSignalSpy removed(&status, &USBStatus::removeDeviceSignal);
    // Two arrivals against one removal: crossed connections would give 1 and 2 instead of 2 and 1.
    emit monitor->deviceAdded();
    emit monitor->deviceAdded();
    emit monitor->deviceRemoved();
    QCOMPARE(added.count(), 2);
    QCOMPARE(removed.count(), 1);
}

void TestUSBStatus::monitorInertWithoutSource()
{
    // Has to precede the constructor that triggers the warning; the test fails if no matching
    // message arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("USB device watching unavailable"));
    UdevMonitor monitor(nullptr, "no-such-group");
    QVERIFY(!monitor.isActive());
    QVERIFY(monitor.findChild<QSocketNotifier *>() == nullptr);
}

#endif

QTEST_MAIN(TestUSBStatus)
#include "tst_usbstatus.moc"
