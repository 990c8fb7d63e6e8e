/*
 * Checks that the buttons of a ToolForm turn into the right requests on a device, and that the
 * form docks to a VideoForm. A click goes through the form to a signal on the FakeDevice, whose
 * record the tests read back by signature. The group control button also works the other way: the
 * fake changes its role, emits controlStateChange, and the form recolours the button. init()
 * builds a window, a device and a form for every test or data row, so toggles and records start
 * afresh.
 */
#include "fakedevice.h"
#include "toolform.h"
#include "videoform.h"

#include <QtTest>
#include <QLayout>
#include <QPushButton>

#include <memory>

class TestToolForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void form();
    void buttons_data();
    void buttons();
    void groupControlButton_data();
    void groupControlButton();
    void touchToggles();
    void deviceGoneDoesNothing();
    void dockedToMirrorWindow();

private:
    QPushButton *button(const char *name) const;

    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<FakeDevice> m_device;
    // Owned by m_window as its child; it is gone once cleanup() has reset the window.
    ToolForm *m_toolForm = nullptr;
};

void TestToolForm::init()
{
    m_window = std::make_unique<QWidget>();
    m_device = std::make_unique<FakeDevice>();
    m_toolForm = new ToolForm(m_window.get(), MagneticWidget::DP_OUTSIDE_RIGHT);
    m_toolForm->setDevice(m_device.get());
}

void TestToolForm::cleanup()
{
    // Deletes the tool form along with the window, while its device still exists.
    m_window.reset();
    m_device.reset();
}

QPushButton *TestToolForm::button(const char *name) const
{
    // Looks buttons up by object name and gives null for an unknown one.
    return m_toolForm->findChild<QPushButton *>(QString::fromLatin1(name));
}

void TestToolForm::form()
{
    QCOMPARE(m_toolForm->objectName(), QStringLiteral("ToolForm"));
    QCOMPARE(m_toolForm->windowTitle(), QStringLiteral("Tool"));
    QCOMPARE(m_toolForm->size(), QSize(63, 537));
    QVERIFY(m_toolForm->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(m_toolForm->windowType(), Qt::Tool);
    QCOMPARE(m_toolForm->parentWidget(), m_window.get());
    QCOMPARE(m_toolForm->layout()->contentsMargins().top(), 30);
    const QList<QPushButton *> buttons = m_toolForm->findChildren<QPushButton *>();
    // The 12 buttons of buttons_data() and groupControlBtn.
    QCOMPARE(buttons.size(), 13);
    for (const QPushButton *each : buttons)
        QVERIFY2(each->text().isEmpty(), qPrintable(each->objectName()));
    QVERIFY(button("groupControlBtn")->toolTip().isEmpty());
    QVERIFY(button("groupControlBtn")->styleSheet().isEmpty());
}

void TestToolForm::buttons_data()
{
    // The request is a full signature, parameter types included, because FakeDevice files its
    // records under it.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("request");
    const auto row = [](const char *name, const char *toolTip, const char *request) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(toolTip)
                            << QString::fromLatin1(request);
    };
    row("fullScreenBtn", "full screen", "switchFullScreen()");
    row("expandNotifyBtn", "expand notify", "expandNotificationPanel()");
    row("touchBtn", "touch switch", "showTouch(bool)");
    row("closeScreenBtn", "close screen", "setScreenPowerMode(ControlMsg::ScreenPowerMode)");
    row("powerBtn", "power", "postPower()");
    row("volumeUpBtn", "volume up", "postVolumeUp()");
    row("volumeDownBtn", "volume down", "postVolumeDown()");
    row("appSwitchBtn", "app switch", "postAppSwitch()");
    row("menuBtn", "menu", "postGoMenu()");
    row("homeBtn", "home", "postGoHome()");
    row("returnBtn", "return", "postGoBack()");
    row("screenShotBtn", "screen shot", "screenshot()");
}

void TestToolForm::buttons()
{
    QFETCH(QString, name);
    QFETCH(QString, toolTip);
    QFETCH(QString, request);
    QPushButton *pushButton = button(name.toLatin1().constData());
    QVERIFY(pushButton);
    QCOMPARE(pushButton->toolTip(), toolTip);
    pushButton->click();
    // Comparing the whole list shows that one click makes exactly one request and no other.
    QCOMPARE(m_device->emitted(), QStringList() << request);
    if (name == QLatin1String("closeScreenBtn"))
        QCOMPARE(m_device->m_powerMode, int(ControlMsg::POWER_MODE_OFF));
}

void TestToolForm::groupControlButton_data()
{
    // A newState of -1 means that no request is expected; for a client the click must change
    // neither the role nor the style.
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("newState");
    QTest::addColumn<QString>("colour");
    QTest::newRow("free becomes host") << int(DeviceSignals::GCS_FREE) << int(DeviceSignals::GCS_HOST)
                                       << "color: red";
    QTest::newRow("host becomes free") << int(DeviceSignals::GCS_HOST) << int(DeviceSignals::GCS_FREE)
                                       << "color: #DCDCDC";
    QTest::newRow("client stays") << int(DeviceSignals::GCS_CLIENT) << -1 << QString();
}

void TestToolForm::groupControlButton()
{
    QFETCH(int, state);
    QFETCH(int, newState);
    QFETCH(QString, colour);
    // Setting the field directly sends no controlStateChange, so the button has no colour before
    // the click.
    m_device->m_state = DeviceSignals::GroupControlState(state);
    button("groupControlBtn")->click();
    if (newState < 0) {
        QVERIFY(m_device->emitted().isEmpty());
    } else {
        QCOMPARE(m_device->lastArguments("setControlState(DeviceSignals*,DeviceSignals::GroupControlState)")
                     .at(1)
                     .value<DeviceSignals::GroupControlState>(),
                 DeviceSignals::GroupControlState(newState));
    }
    QCOMPARE(m_device->getControlState(),
             DeviceSignals::GroupControlState(newState < 0 ? state : newState));
    // For host and free the colour has made the round trip: click, setControlState, the fake's new
    // role, controlStateChange, style sheet.
    QCOMPARE(button("groupControlBtn")->styleSheet(), colour);

    // The colour follows the device's state at the change, not the
    // signal's arguments.
    m_device->m_state = DeviceSignals::GCS_CLIENT;
    emit m_device->controlStateChange(m_device.get(), DeviceSignals::GCS_FREE, DeviceSignals::GCS_HOST);
    QCOMPARE(button("groupControlBtn")->styleSheet(), QStringLiteral("color: green"));
}

void TestToolForm::touchToggles()
{
    // Clicks alternate between showing and hiding, starting with showing. After three of them
    // touches are on, so the fourth asks for false and the fifth for true; clear() drops the
    // fake's records but not the form's toggle.
    button("touchBtn")->click();
    button("touchBtn")->click();
    button("touchBtn")->click();
    const char *signature = "showTouch(bool)";
    QCOMPARE(m_device->emitted().count(QString::fromLatin1(signature)), 3);
    m_device->clear();
    button("touchBtn")->click();
    QCOMPARE(m_device->lastArguments(signature).at(0).toBool(), false);
    button("touchBtn")->click();
    QCOMPARE(m_device->lastArguments(signature).at(0).toBool(), true);
}

void TestToolForm::deviceGoneDoesNothing()
{
    // The form outlives its device here, and clicks in between must neither crash nor reach
    // anything. They include one on touchBtn, which must not leave the toggle flipped for the next
    // device.
    m_device.reset();
    for (QPushButton *each : m_toolForm->findChildren<QPushButton *>())
        each->click();
    // A new device's first touch click still asks to show touches.
    m_device = std::make_unique<FakeDevice>();
    m_toolForm->setDevice(m_device.get());
    button("touchBtn")->click();
    QCOMPARE(m_device->lastArguments("showTouch(bool)").at(0).toBool(), true);
}

void TestToolForm::dockedToMirrorWindow()
{
    // Uses a mirror window of its own instead of m_toolForm. The window makes its tool form only
    // when that is first shown, hence the check for none before.
    auto *form = new VideoForm(false);
    const std::unique_ptr<VideoForm> owner(form);
    form->setDevice(m_device.get());
    form->setGeometry(300, 100, 420, 840);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QVERIFY(!form->findChild<ToolForm *>());
    form->setToolFormVisible(true);
    auto *toolForm = form->findChild<ToolForm *>();
    QVERIFY(toolForm);
    QTRY_VERIFY(toolForm->isVisible());
    // Placed just right of the window, it snaps onto its last column and
    // then follows the window.
    QTRY_COMPARE(toolForm->pos(), QPoint(form->x() + form->width() - 1, form->y() + 30));
    QTRY_VERIFY(toolForm->isDocked());
    form->move(400, 150);
    // The last column is 400 + 420 - 1 = 819, and the top stays 30 px below the window's: 150 + 30
    // = 180.
    QTRY_COMPARE(toolForm->pos(), QPoint(400 + 420 - 1, 180));
    // The bar's buttons reach the window's device.
    toolForm->findChild<QPushButton *>(QStringLiteral("homeBtn"))->click();
    // Looks for the one request among the others, as the mirror window shares this device and may
    // make requests too.
    QVERIFY(m_device->emitted().contains(QStringLiteral("postGoHome()")));
}

QTEST_MAIN(TestToolForm)
#include "tst_toolform.moc"
