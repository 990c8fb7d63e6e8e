#include "receiver.h"

#include "devicemsg.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QTcpSocket>

Receiver::Receiver(QObject *parent)
    : QObject(parent)
{
}

void Receiver::setControlSocket(QTcpSocket *controlSocket)
{
    if (!controlSocket || m_controlSocket)
        return;
    m_controlSocket = controlSocket;
    connect(controlSocket, &QIODevice::readyRead, this, &Receiver::onReadyRead);
}

// A message is taken off the socket only once it is complete; until then each
// arrival looks at its header and the count of bytes buffered, nothing more.
void Receiver::onReadyRead()
{
    while (m_controlSocket && m_controlSocket->bytesAvailable() > 0) {
        if (m_broken) {
            // Dropped, so that a peer that goes on sending fills no buffer.
            m_controlSocket->skip(m_controlSocket->bytesAvailable());
            return;
        }
        const qint64 size = DeviceMsg::messageSize(m_controlSocket->peek(DeviceMsg::kHeaderBytes));
        if (size < 0) {
            m_broken = true;
            continue;
        }
        if (size == 0 || m_controlSocket->bytesAvailable() < size)
            return;
        DeviceMsg deviceMsg;
        deviceMsg.deserialize(m_controlSocket->read(size));
        processMsg(&deviceMsg);
    }
}

void Receiver::processMsg(DeviceMsg *deviceMsg)
{
    if (deviceMsg->type() != DeviceMsg::DMT_CLIPBOARD)
        return;
    qInfo("Device clipboard copied");
    QString text;
    deviceMsg->clipboardText(text);
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard->text() == text) {
        qDebug("Computer clipboard unchanged");
        return;
    }
    clipboard->setText(text);
}
