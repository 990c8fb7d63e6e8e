#ifndef SERVER_H
#define SERVER_H

#include "adbprocess.h"
#include "serverlaunchoptions.h"
#include "tcpserver.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>

class QAbstractSocket;
class QTcpSocket;
class VideoSocket;

// Brings up the mirroring connection of one device: pushes the component,
// opens a tunnel to its abstract socket "scrcpy", launches it through an adb
// shell and obtains the video socket (with the device name and frame size)
// and then the control socket. Runs on the GUI thread and never waits on
// it: every wait of the set-up is a timer or a socket signal.
class Server : public QObject
{
    Q_OBJECT

public:
    enum SERVER_START_STEP {
        SERVER_STEP_IDLE = 0,
        SERVER_STEP_PUSH = 1,
        SERVER_STEP_REVERSE_TUNNEL = 2,
        SERVER_STEP_FORWARD_TUNNEL = 3,
        SERVER_STEP_EXECUTE = 4,
        SERVER_STEP_RUNNING = 5,
    };

    // Lines of the component's output logged per minute; the rest are
    // counted.
    static constexpr int kComponentLogLinesPerMinute = 200;

    explicit Server(QObject *parent = nullptr);
    ~Server() override;

    // The outcome arrives through serverStartResult.
    bool start(const ServerLaunchOptions &options);
    // Only once the component runs; the outcome arrives through
    // connectToResult.
    bool connectTo();
    // Ends whatever is under way and removes a tunnel that was made.
    void stop();

    VideoSocket *getVideoSocket() const;
    QTcpSocket *getControlSocket() const;
    bool usesReverseTunnel() const;
    ServerLaunchOptions getLaunchOptions() const;

signals:
    void serverStartResult(bool success);
    void connectToResult(bool success, const QString &deviceName = QString(), const QSize &size = QSize(-1, -1));
    void onServerStop();

protected:
    void timerEvent(QTimerEvent *event) override;

private slots:
    void onWorkProcessResult(AdbProcess::ADB_EXEC_RESULT processResult);
    void onNewConnection();

private:
    using WaitDone = void (Server::*)(bool);

    bool runStartStep();
    bool pushServer();
    bool enableReverseTunnel();
    bool enableForwardTunnel();
    bool execute();
    QStringList launchArguments() const;
    bool launchValuesAreSafe() const;
    void removeReverseTunnel();
    void removeForwardTunnel();
    void removeTunnelOnEnd(AdbProcess *process, bool forward);
    void removeTunnelOfKilledStep(bool forward);
    AdbProcess *freshProcess(QPointer<AdbProcess> &slot);
    AdbProcess *freshWorkProcess();
    void discardProcess(QPointer<AdbProcess> &slot);

    void onWorkResult(AdbProcess::ADB_EXEC_RESULT result);
    void onServerProcessResult(AdbProcess::ADB_EXEC_RESULT result);

    bool readDeviceInfo(QTcpSocket *socket, QString &deviceName, QSize &size);
    void onReverseDeviceInfo(bool arrived);
    void finishReverse();
    void failConnection();

    void startAcceptTimeout();
    void stopAcceptTimeout();
    void startConnectRetry();
    void stopConnectRetry();
    void onConnectRetryTimer();
    void onAttemptVideoConnected(bool connected);
    void onAttemptFirstByte(bool arrived);
    void onAttemptControlConnected(bool connected);
    void onAttemptDeviceInfo(bool arrived);
    void connectFailed(const char *warning);
    void attemptFailed();
    void discardAttempt();
    void giveUp();
    void restartAfterTunnelRemoval();

    // One wait of the set-up at a time: a socket's connection or a number of
    // bytes on it, with a deadline.
    void awaitConnected(QAbstractSocket *socket, int msec, WaitDone done);
    void awaitBytes(QAbstractSocket *socket, qint64 bytes, int msec, WaitDone done);
    void watch(QAbstractSocket *socket, qint64 bytes, int msec, WaitDone done);
    void checkWait();
    void finishWait(bool met);
    void cancelWait();

    void killTimerId(int &timerId);
    const QString &getLocalServerPath();

    QString m_serverPath;
    QPointer<AdbProcess> m_workProcess;
    QPointer<AdbProcess> m_serverProcess;
    TcpServer m_serverSocket;
    QPointer<VideoSocket> m_videoSocket;
    QPointer<QTcpSocket> m_controlSocket;
    bool m_tunnelEnabled = false;
    bool m_tunnelForward = false;
    int m_acceptTimeoutTimer = 0;
    int m_serverStartConnectTimer = 0;
    int m_finalDeadlineTimer = 0;
    int m_serverStartConnectTimerCount = 0;
    int m_restartCount = 0;
    // The latest removal of one of this server's tunnels; it deletes itself
    // once it has ended.
    QPointer<AdbProcess> m_tunnelRemoval;
    QMetaObject::Connection m_restartAfterRemoval;
    QString m_deviceName;
    QSize m_deviceSize = QSize(-1, -1);
    bool m_deviceInfoPending = false;
    ServerLaunchOptions m_params;
    SERVER_START_STEP m_serverStartStep = SERVER_STEP_IDLE;

    QPointer<VideoSocket> m_attemptVideo;
    QPointer<QTcpSocket> m_attemptControl;

    QPointer<QAbstractSocket> m_waitSocket;
    qint64 m_waitBytes = 0;
    WaitDone m_waitDone = nullptr;
    QTimer m_waitDeadline;
    QMetaObject::Connection m_waitStateConnection;
    QMetaObject::Connection m_waitReadConnection;
};

#endif // SERVER_H
