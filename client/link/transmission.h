#ifndef TRANSMISSION_H
#define TRANSMISSION_H

#include "adbprocess.h"
#include "deviceprofile.h"
#include "samplestream.h"
#include "util_data_total.h"
#include "util_para_total.h"

#include <QAbstractSocket>
#include <QObject>
#include <QString>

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

    // Stops an old service, reads the device facts and starts the push of
    // the service; the rest of the start follows from the adb results.
    int startServer(const QString &serial, bool wifi);
    DeviceProfile &readDeviceProfile(bool refresh);
    int nextStep();
    int pushServer();
    int forwardPort();
    int runServer();
    QString getServerPath() const;
    void removeForward();

    bool connectServer();
    // True when the whole command was handed to a connected socket.
    bool sendOrder(UTIL_PARA_TOTAL &para);

    ServiceStartStep serviceStep() const;
    QAbstractSocket::SocketState socketState() const;

    static void processEventsFor(int ms);

signals:
    void recvDataSingal(UTIL_DATA_TOTAL &data);

public slots:
    void adbResult(AdbProcess::ADB_EXEC_RESULT processResult);
    void recvData();

private:
    void factResult(AdbProcess::ADB_EXEC_RESULT result);
    void stepResult(AdbProcess::ADB_EXEC_RESULT result);
    void serviceStarted();
    // Runs one fact command on an idle fact process and waits for its end.
    void runFact(const QStringList &args);
    void makeIdle(AdbProcess *process);
    bool connectTo(const QString &address, quint16 port, int waitMs);

    ServiceStartStep m_step = SERVICE_STEP_IDLE;
    AdbProcess *m_stepProcess = nullptr;
    AdbProcess *m_factProcess = nullptr;
    DeviceProfile m_profile;
    QTcpSocket *m_socket = nullptr;
    SampleStream m_stream;
    // Proves to the service that commands come from the client that started
    // it; made anew at every start and never logged.
    QString m_token;
};

#endif // TRANSMISSION_H
