/*
 * Brings up a simulated phone with command-line tools and hands the caller two connected sockets
 * and the frame size. start() follows a fixed sequence: the listener needs a port before the
 * reverse tunnel can name it, and the tunnel must stand before the component is launched and
 * connects back. A failed check ends start() with a text, and the destructor stops the processes
 * and then the phone.
 */
#ifndef SIMMIRRORPHONE_H
#define SIMMIRRORPHONE_H

#include "tcpserver.h"
#include "videosocket.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

// A simulated phone whose mirroring component was launched through the fake
// adb over the reverse tunnel, as the client launches it. The listener makes
// the first connection a VideoSocket; the information block is read, so the
// video socket holds only packets. The caller runs in a network namespace
// of its own (the component's socket is an abstract one).
class SimMirrorPhone
{
public:
    static constexpr int kWaitMs = 30000;

    struct Options
    {
        bool live = false; // the clock changes the picture every second
        int maxSize = 720;
        int maxFps = 30;
        int bitRate = 2000000;
    };

    // Child processes inherit this variable, so it must be set before the first tool runs. It
    // belongs to the whole test process, which leaves room for one phone at a time.
    SimMirrorPhone() { qputenv("QUOR_SIM_HOME", m_home.path().toLocal8Bit()); }
    ~SimMirrorPhone()
    {
        if (m_component.state() != QProcess::NotRunning) {
            m_component.kill();
            m_component.waitForFinished(kWaitMs);
        }
        if (m_ticker.state() != QProcess::NotRunning) {
            m_ticker.terminate();
            m_ticker.waitForFinished(kWaitMs);
        }
        // Comes after both processes have been told to end; m_home still exists because members
        // are destroyed after this body.
        run(simTool("phone"), {"stop", root()});
    }

    QString root() const { return m_home.filePath(QStringLiteral("phone")); }

    // Empty, or why the phone did not come up.
    QString start(const Options &options)
    {
        if (!run(simTool("phone"), {"create", root(), "--serial", serial(), "--model", "Video Phone"}))
            return QStringLiteral("phone not created");
        if (options.live)
            m_ticker.start(simTool("phone"), {"live", root()});
        QFile component(m_home.filePath(QStringLiteral("scrcpy-server")));
        if (!component.open(QIODevice::WriteOnly) || component.write("placeholder\n") < 0)
            return QStringLiteral("no component file");
        component.close();
        // Without a port argument the system picks a free one, which serverPort() then gives to
        // the tunnel.
        if (!m_listener.listen(QHostAddress::LocalHost) || !adb({"push", component.fileName(), componentPath()})
            || !adb({"reverse", "localabstract:scrcpy", QStringLiteral("tcp:%1").arg(m_listener.serverPort())}))
            return QStringLiteral("no reverse tunnel");
        m_component.start(simTool("adb"),
                          {"-s", serial(), "shell", "CLASSPATH=" + componentPath(), "app_process", "/",
                           "com.genymobile.scrcpy.Server", "1.21", "log_level=info",
                           QStringLiteral("max_size=%1").arg(options.maxSize),
                           QStringLiteral("bit_rate=%1").arg(options.bitRate),
                           QStringLiteral("max_fps=%1").arg(options.maxFps), "lock_video_orientation=-1",
                           "tunnel_forward=false", "control=true", "display_id=0", "show_touches=false",
                           "stay_awake=false"});
        // Connections are taken in order of arrival, video before control. The cast gives null
        // both on a timeout and for a socket of another type.
        video = qobject_cast<VideoSocket *>(accept());
        control = accept();
        if (!video || !control)
            return QStringLiteral("component never connected: ") + m_component.readAllStandardError();
        if (!QTest::qWaitFor([this] { return video->bytesAvailable() >= 68; }, kWaitMs))
            return QStringLiteral("no information block");
        // Bytes 64 to 67 carry width and height, high byte first: 02 D0 05 00 reads as 720 x 1280.
        const QByteArray block = video->read(68);
        frameSize = QSize(qFromBigEndian<quint16>(block.constData() + 64), qFromBigEndian<quint16>(block.constData() + 66));
        return frameSize.isEmpty() ? QStringLiteral("empty frame size") : QString();
    }

    VideoSocket *video = nullptr;
    QTcpSocket *control = nullptr;
    QSize frameSize;

private:
    static QString serial() { return QStringLiteral("VID1"); }
    static QString componentPath() { return QStringLiteral("/data/local/tmp/scrcpy-server.jar"); }
    static QString simTool(const char *name) { return QStringLiteral(QUOR_SIM_FOLDER "/") + QLatin1String(name); }

    static bool run(const QString &program, const QStringList &args)
    {
        QProcess process;
        process.start(program, args);
        // Also false when the program cannot start or outlasts the wait.
        return process.waitForFinished(kWaitMs) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    static bool adb(const QStringList &args) { return run(simTool("adb"), QStringList{"-s", serial()} + args); }

    QTcpSocket *accept()
    {
        if (!QTest::qWaitFor([this] { return m_listener.hasPendingConnections(); }, kWaitMs))
            return nullptr;
        QTcpSocket *socket = m_listener.nextPendingConnection();
        // The listener owns the socket, so video and control are valid only while this object
        // lives.
        socket->setParent(&m_listener);
        return socket;
    }

    QTemporaryDir m_home;
    TcpServer m_listener;
    QProcess m_ticker;
    QProcess m_component;
};

#endif // SIMMIRRORPHONE_H
