/*
 * Lets a real Controller talk to a simulated phone and checks what the phone understood.
 * MirroredPhone creates the phone with the simulator's tools, sets up a reverse tunnel to its own
 * listener, launches the component and accepts its two connections. init() hands the control
 * connection to a new controller, the tests make requests, and the phone's log, one JSON object
 * per line, is compared with the expected messages in their order. Clipboard texts are also
 * followed on their way back to the computer.
 */
#include "controller.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtEndian>
#include <QtTest>

namespace {

// The deadline of a single wait, not of a whole test: starting a phone goes through several of
// them.
constexpr int kWaitMs = 20000;
const QString kSerial = QStringLiteral("CTL1");
const QString kComponentPath = QStringLiteral("/data/local/tmp/scrcpy-server.jar");

// QUOR_SIM_FOLDER has to be defined as a string literal by the build, since it is joined with the
// slash at compile time.
QString simTool(const char *name)
{
    return QStringLiteral(QUOR_SIM_FOLDER "/") + QLatin1String(name);
}

// One simulated phone whose mirroring component was launched over the
// reverse tunnel as the client launches it, with the video and control
// connections held; the video is read and thrown away.
class MirroredPhone
{
public:
    // Set in this process's own environment, which the tools started later inherit. A scenario
    // left over from the calling environment is removed so that it does not reach them.
    MirroredPhone()
    {
        qputenv("QUOR_SIM_HOME", m_home.path().toLocal8Bit());
        qunsetenv("QUOR_SIM_SCENARIO");
    }

    // The component is ended before its phone is stopped. Both happen while the temporary folder
    // still exists, because members are destroyed only after this body has run.
    ~MirroredPhone()
    {
        if (m_component.state() != QProcess::NotRunning) {
            m_component.kill();
            m_component.waitForFinished(kWaitMs);
        }
        run(simTool("phone"), {"stop", root()});
    }

    QString root() const { return m_home.filePath(QStringLiteral("phone")); }
    QString mirrorFile(const char *name) const { return root() + QStringLiteral("/.sim/mirror/") + QLatin1String(name); }
    QTcpSocket *control() const { return m_control; }
    QSize frameSize() const { return m_frameSize; }

    // False, with the reason in failure, when a step did not come through.
    bool start(QString &failure)
    {
        if (!run(simTool("phone"), {"create", root(), "--serial", kSerial, "--model", "Sim Phone"})) {
            failure = QStringLiteral("phone not created");
            return false;
        }
        // The file's content is only a placeholder; it gives the push below something to copy.
        QFile component(m_home.filePath(QStringLiteral("scrcpy-server")));
        if (!component.open(QIODevice::WriteOnly) || component.write("placeholder\n") < 0)
            return false;
        component.close();
        // The listener comes first because the system picks its port, and the reverse tunnel has
        // to be told that port.
        if (!m_listener.listen(QHostAddress::LocalHost)
            || !adb({"push", component.fileName(), kComponentPath})
            || !adb({"reverse", "localabstract:scrcpy", QStringLiteral("tcp:%1").arg(m_listener.serverPort())})) {
            failure = QStringLiteral("no reverse tunnel");
            return false;
        }
        // Only started here and left running. Whether it came up shows in the two connections it
        // must make through the tunnel, as tunnel_forward=false asks.
        m_component.start(simTool("adb"), {"-s", kSerial, "shell", "CLASSPATH=" + kComponentPath, "app_process", "/",
                                           "com.genymobile.scrcpy.Server", "1.21", "log_level=info", "max_size=720",
                                           "bit_rate=2000000", "max_fps=30", "lock_video_orientation=-1",
                                           "tunnel_forward=false", "control=true", "display_id=0",
                                           "show_touches=false", "stay_awake=false"});
        // The connections are told apart by their order alone: the first is the video, the second
        // the control.
        m_video = accept();
        m_control = accept();
        if (!m_video || !m_control) {
            failure = QStringLiteral("component never connected: ") + m_component.readAllStandardError();
            return false;
        }
        if (!readFrameSize()) {
            failure = QStringLiteral("no information block");
            return false;
        }
        // The socket's buffer has no limit by default, so unread video would pile up in memory for
        // as long as the phone runs.
        QObject::connect(m_video, &QIODevice::readyRead, m_video, [this] { m_video->readAll(); });
        return true;
    }

    // The control log's lines once it holds count of them, or those it holds
    // at the deadline.
    QList<QJsonObject> controlLog(int count) const
    {
        QList<QJsonObject> lines;
        static_cast<void>(QTest::qWaitFor([&] {
            // The whole file is read anew on each try, so lines from the try before have to go or
            // they would be counted twice.
            lines.clear();
            QFile log(mirrorFile("control.log"));
            if (log.open(QIODevice::ReadOnly)) {
                for (const QByteArray &line : log.readAll().split('\n')) {
                    if (!line.isEmpty())
                        lines << QJsonDocument::fromJson(line).object();
                }
            }
            // At least count, not exactly: surplus lines already in the log are returned too and
            // make the caller's comparison fail.
            return lines.size() >= count;
        }, kWaitMs));
        return lines;
    }

private:
    // True only for a program that ended by itself in time with code 0. The exit code means
    // nothing after a crash, hence the check of the exit status before it.
    static bool run(const QString &program, const QStringList &args)
    {
        QProcess process;
        process.start(program, args);
        return process.waitForFinished(kWaitMs) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    static bool adb(const QStringList &args)
    {
        return run(simTool("adb"), QStringList{"-s", kSerial} + args);
    }

    // Null when no connection came in time. The socket belongs to m_listener and lives as long as
    // the phone object, so callers must not delete it.
    QTcpSocket *accept()
    {
        if (!QTest::qWaitFor([this] { return m_listener.hasPendingConnections(); }, kWaitMs))
            return nullptr;
        QTcpSocket *socket = m_listener.nextPendingConnection();
        socket->setParent(&m_listener);
        return socket;
    }

    // The information block: 64 bytes of name, then the frame's width and
    // height.
    bool readFrameSize()
    {
        // 64 bytes of name and two each for width and height make 68. Exactly that many are read,
        // so what follows stays in the stream.
        if (!QTest::qWaitFor([this] { return m_video->bytesAvailable() >= 68; }, kWaitMs))
            return false;
        const QByteArray block = m_video->read(68);
        m_frameSize = QSize(qFromBigEndian<quint16>(block.constData() + 64),
                            qFromBigEndian<quint16>(block.constData() + 66));
        // A width or height of zero counts as a failed start.
        return !m_frameSize.isEmpty();
    }

    // Declared first and so destroyed last: the folder is removed only after the process and the
    // listener are gone.
    QTemporaryDir m_home;
    QTcpServer m_listener;
    QProcess m_component;
    QTcpSocket *m_video = nullptr;
    QTcpSocket *m_control = nullptr;
    QSize m_frameSize;
};

// Comparing parsed objects makes the order of keys and the spacing irrelevant. Text that does not
// parse gives an empty object.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

class TestControlPeer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void messagesArriveAsWritten();
    void clipboardsTravelBothWays();
    void keyMapTapsTheMappedPixel();

private:
    MirroredPhone *m_phone = nullptr;
    Controller *m_controller = nullptr;
};

void TestControlPeer::init()
{
    m_phone = new MirroredPhone;
    QString failure;
    QVERIFY2(m_phone->start(failure), qPrintable(failure));
    // An empty script leaves the controller without a key map, so keys go out as key codes.
    m_controller = new Controller(QString());
    m_controller->setControlSocket(m_phone->control());
}

// The controller goes first, while the socket it was given still exists; the phone takes that
// socket with it.
void TestControlPeer::cleanup()
{
    delete m_controller;
    delete m_phone;
}

// Sends one message after another of many kinds and expects them in the log in the same order,
// with shown positions turned into positions on the device.
void TestControlPeer::messagesArriveAsWritten()
{
    const QSize frame = m_phone->frameSize();
    // Shown at half size: the device point is twice the shown one.
    const QSize shown = frame / 2;
    m_controller->onPostGoHome();
    // Only the press is sent, so one line is expected: key code 29 with meta state 4097, which is
    // 0x1001 for Ctrl and Shift.
    const QKeyEvent keyA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    m_controller->onKeyEvent(&keyA, frame, shown);
    // Doubled, this is 101 and 200.5, and the expected y of 201 shows that the result is rounded,
    // not cut.
    const QMouseEvent press(QEvent::MouseButtonPress, QPointF(50.5, 100.25), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // A move names no button of its own but still has the left one held, so its message says
    // buttons 1. The release below has none held any more and says 0.
    const QMouseEvent move(QEvent::MouseMove, QPointF(60, 110), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    const QMouseEvent release(QEvent::MouseButtonRelease, QPointF(60, 110), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    for (const QMouseEvent *event : {&press, &move, &release})
        m_controller->onMouseEvent(event, frame, shown);
    const QWheelEvent wheel(QPointF(10, 20), QPointF(10, 20), QPoint(), QPoint(-15, 240), Qt::NoButton,
                            Qt::NoModifier, Qt::NoScrollPhase, false);
    m_controller->onWheelEvent(&wheel, frame, shown);
    m_controller->onPostBackOrScreenOn(true);
    m_controller->onExpandNotificationPanel();
    m_controller->onCollapsePanel();
    QString text = QString::fromUtf8("h\xC3\xA9llo");
    m_controller->onPostTextInput(text);
    m_controller->onSetScreenPowerMode(ControlMsg::POWER_MODE_OFF);

    // The frame size is known only at run time. The piece starts with a comma because it takes the
    // place of %1 right after the y value.
    const QString size = QStringLiteral(",\"width\":%1,\"height\":%2").arg(frame.width()).arg(frame.height());
    const auto at = [&](const char *fields) { return json(qPrintable(QString::fromLatin1(fields).arg(size))); };
    // The home request accounts for two lines, down and up. The pointer id is 2 to the power of 64
    // less 1, too large for a JSON integer in Qt; expected and logged text go through the same
    // parser, so both become the same number. The line with the accent is no raw literal because
    // its bytes are written as escapes.
    const QList<QJsonObject> expected{
        json(R"({"type":"keycode","action":0,"keycode":3,"repeat":0,"metastate":0})"),
        json(R"({"type":"keycode","action":1,"keycode":3,"repeat":0,"metastate":0})"),
        json(R"({"type":"keycode","action":0,"keycode":29,"repeat":0,"metastate":4097})"),
        at(R"({"type":"touch","action":0,"pointerId":18446744073709551615,"x":101,"y":201%1,"pressure":65535,"buttons":1})"),
        at(R"({"type":"touch","action":2,"pointerId":18446744073709551615,"x":120,"y":220%1,"pressure":0,"buttons":1})"),
        at(R"({"type":"touch","action":1,"pointerId":18446744073709551615,"x":120,"y":220%1,"pressure":0,"buttons":0})"),
        at(R"({"type":"scroll","x":20,"y":40%1,"hscroll":-2,"vscroll":2})"),
        json(R"({"type":"back_or_screen_on","action":0})"),
        json(R"({"type":"expand_notification_panel"})"),
        json(R"({"type":"collapse_panels"})"),
        json("{\"type\":\"text\",\"text\":\"h\xC3\xA9llo\"}"),
        json(R"({"type":"set_screen_power_mode","mode":0})"),
    };
    QCOMPARE(m_phone->controlLog(expected.size()), expected);
}

void TestControlPeer::clipboardsTravelBothWays()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("from the computer"));
    m_controller->onSetDeviceClipboard(false);
    // Without this the first text would still be on the computer's clipboard, and the wait below
    // would succeed before the phone answered.
    clipboard->setText(QStringLiteral("replaced"));
    m_controller->onGetDeviceClipboard(false);
    // The answer comes back over the control socket, so the event loop has to run until it is
    // there.
    QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(), QStringLiteral("from the computer"), kWaitMs);

    // Writing the phone's clipboard file stands for a copy made on the phone. It is closed before
    // the request so that the text is on disk when the phone looks.
    QFile phoneClipboard(m_phone->mirrorFile("clipboard"));
    QVERIFY(phoneClipboard.open(QIODevice::WriteOnly | QIODevice::Truncate));
    phoneClipboard.write("from the phone \xE2\x9C\x93");
    phoneClipboard.close();
    // True asks for a cut, logged as copyKey 2, where the copy above gives 1.
    m_controller->onGetDeviceClipboard(true);
    QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(), QString::fromUtf8("from the phone \xE2\x9C\x93"), kWaitMs);

    const QList<QJsonObject> log = m_phone->controlLog(3);
    QCOMPARE(log, (QList<QJsonObject>{
                      json(R"({"type":"set_clipboard","sequence":0,"paste":false,"text":"from the computer"})"),
                      json(R"({"type":"get_clipboard","copyKey":1})"),
                      json(R"({"type":"get_clipboard","copyKey":2})"),
                  }));
}

// A device started with a key-map script: after the switch key a mapped key
// is a finger on its pixel of the device's frame, and after the second switch
// it is a key again.
void TestControlPeer::keyMapTapsTheMappedPixel()
{
    // The controller from init() has no script, so it is replaced by one that has. The new one
    // takes over the same control socket.
    delete m_controller;
    m_controller = new Controller(QStringLiteral(R"({
      "switchKey": "Key_QuoteLeft",
      "keyMapNodes": [{"type": "KMT_CLICK", "key": "Key_J", "pos": {"x": 0.25, "y": 0.75}, "switchMap": false}]})"));
    m_controller->setControlSocket(m_phone->control());
    const QSize frame = m_phone->frameSize();
    const QSize shown = frame / 2;
    // Sends a key as a press and a release, since a mapped key puts the finger down with the first
    // and lifts it with the second.
    const auto press = [&](int key) {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            const QKeyEvent event(type, key, Qt::NoModifier);
            m_controller->onKeyEvent(&event, frame, shown);
        }
    };
    // The switch key changes the mode and is not passed on: the expected log has no line for it.
    press(Qt::Key_QuoteLeft);
    QVERIFY(m_controller->isCustomKeymapMode());
    press(Qt::Key_J);
    press(Qt::Key_QuoteLeft);
    QVERIFY(!m_controller->isCustomKeymapMode());
    press(Qt::Key_J);

    // The adjacent literals form one string, and each arg() fills the lowest number left. A mapped
    // key is a finger with pointer id 0 and no buttons, unlike the mouse.
    const QString touch = QStringLiteral(R"({"type":"touch","action":%1,"pointerId":0,"x":%2,"y":%3,)"
                                         R"("width":%4,"height":%5,"pressure":%6,"buttons":0})");
    // The place is a share of the frame: with a width of 720, the 0.25 of the script is pixel 180.
    // Full pressure goes with the finger down, zero with the finger up.
    const auto touchAt = [&](int action, int pressure) {
        return QJsonDocument::fromJson(touch.arg(action)
                                           .arg(qRound(frame.width() * 0.25))
                                           .arg(qRound(frame.height() * 0.75))
                                           .arg(frame.width())
                                           .arg(frame.height())
                                           .arg(pressure)
                                           .toUtf8())
            .object();
    };
    // The first two lines come from J while the key map is on, the last two from J after it was
    // switched off, now as key code 38.
    const QList<QJsonObject> expected{
        touchAt(0, 65535),
        touchAt(1, 0),
        json(R"({"type":"keycode","action":0,"keycode":38,"repeat":0,"metastate":0})"),
        json(R"({"type":"keycode","action":1,"keycode":38,"repeat":0,"metastate":0})"),
    };
    QCOMPARE(m_phone->controlLog(expected.size()), expected);
}

// The clipboard needs a GUI application, and this makes one.
QTEST_MAIN(TestControlPeer)
#include "tst_controlpeer.moc"
