#ifndef RECEIVER_H
#define RECEIVER_H

#include <QObject>
#include <QPointer>

class DeviceMsg;
class QTcpSocket;

// Reads the device's messages from the control socket and puts the device's
// clipboard on the computer's clipboard.
class Receiver : public QObject
{
    Q_OBJECT

public:
    explicit Receiver(QObject *parent = nullptr);

    // The first live socket stays; a later one, or none, is ignored.
    void setControlSocket(QTcpSocket *controlSocket);
    void processMsg(DeviceMsg *deviceMsg);

public slots:
    void onReadyRead();

private:
    QPointer<QTcpSocket> m_controlSocket;
    // Set by a message that breaks the protocol: nothing after it on this
    // socket can be told apart from garbage.
    bool m_broken = false;
};

#endif // RECEIVER_H
