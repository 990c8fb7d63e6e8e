#ifndef TRANSMISSION_H
#define TRANSMISSION_H

#include "adbprocess.h"
#include "adbqueue.h"
#include "deviceprofile.h"
#include "samplestream.h"
#include "util_data_total.h"
#include "util_para_total.h"

#include <QAbstractSocket>
#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;

// The desktop end of the sampling link: starts the service on a device over
// adb, keeps the device's facts, sends commands and receives samples.
class Transmission : public QObject
{
    Q_OBJECT

public:
    enum ServiceStartStep {
        SERVICE_STEP_IDLE = 0,
        SERVICE_STEP_PUSH = 1,
        SERVICE_STEP_FORWARD = 2,
        SERVICE_STEP_START = 3,
        SERVICE_STEP_RUNNING = 4,
    };
    Q_ENUM(ServiceStartStep)

    explicit Transmission(QObject *parent = nullptr);
    ~Transmission() override;

    // Stops an old service, reads the device facts and pushes, forwards and
    // starts the service, each adb command after the one before it has
    // ended; returns at once. deviceFactsRead and serverStartEnded tell how
    // far it got.
    int startServer(const QString &serial, bool wifi);
    // With refresh, queues the reading of the device facts into the record
    // and returns it as it is; deviceFactsRead follows once they are in.
    DeviceProfile &readDeviceProfile(bool refresh);
    int nextStep();
    int pushServer();
    int forwardPort();
    int runServer();
    QString getServerPath() const;
    void removeForward();

    // The sampling connection. Virtual, so that a session can be driven by
    // a link that stands in for the phone.
    // Waits for the connection with the event loop running.
    virtual bool connectServer();
    // True when the whole command was handed to a connected socket.
    virtual bool sendOrder(UTIL_PARA_TOTAL &para);
    virtual QAbstractSocket::SocketState socketState() const;

    ServiceStartStep serviceStep() const;
    // How long the service's launch may take to daemonise before the start
    // counts as failed (the launch is killed); the tests shorten it.
    void setLaunchLimit(int ms);

    static void processEventsFor(int ms);

signals:
    void recvDataSingal(UTIL_DATA_TOTAL &data);
    // The fact commands of a start have ended; the record holds their values.
    void deviceFactsRead();
    // The start of the service has ended: it runs and the connection was
    // tried, or a step failed.
    void serverStartEnded(bool running);
    // The sampling connection was closed by the other side or lost.
    void connectionLost();

public slots:
    void adbResult(AdbProcess::ADB_EXEC_RESULT processResult);
    void recvData();

private:
    void factResult(AdbProcess::ADB_EXEC_RESULT result);
    void stepResult(AdbProcess::ADB_EXEC_RESULT result);
    void launchEnded(AdbProcess::ADB_EXEC_RESULT result);
    void removeAndConnect();
    void failStep(const char *why);
    void runFact(const QStringList &args);
    bool connectTo(const QString &address, quint16 port, int waitMs);
    // Drops the connection without reporting it as lost.
    void dropConnection();

    ServiceStartStep m_step = SERVICE_STEP_IDLE;
    AdbProcess *m_stepProcess = nullptr;
    AdbProcess *m_factProcess = nullptr;
    AdbQueue *m_stepQueue = nullptr;
    AdbQueue *m_factQueue = nullptr;
    // The service gets a moment after its start before its file is removed
    // and the connection is made.
    QTimer m_startPause;
    int m_launchLimitMs = AdbQueue::kCommandLimitMs;
    DeviceProfile m_profile;
    QTcpSocket *m_socket = nullptr;
    SampleStream m_stream;
    bool m_droppingConnection = false;
    // Proves to the service that commands come from the client that started
    // it; made anew at every start and never logged.
    QString m_token;
};

#endif // TRANSMISSION_H
