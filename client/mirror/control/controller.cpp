#include "controller.h"

#include "androidinput.h"
#include "inputconvertgame.h"
#include "inputconvertnormal.h"
#include "receiver.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTcpSocket>

using namespace AndroidInput;

namespace {

QString computerClipboardText()
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

} // namespace

Controller::Controller(const QString &gameScript, QObject *parent)
    : QObject(parent)
    , m_receiver(new Receiver(this))
{
    updateKeyMapScript(gameScript);
}

// The converter goes first, while the Controller can still relay the
// cursor release that a game-mode converter makes on its way out.
Controller::~Controller()
{
    delete m_inputConvert;
}

void Controller::updateKeyMapScript(const QString &script)
{
    delete m_inputConvert;
    if (script.isEmpty()) {
        m_inputConvert = new InputConvertNormal(this);
    } else {
        auto *game = new InputConvertGame(this);
        game->loadKeyMap(script);
        m_inputConvert = game;
    }
    connect(m_inputConvert, &InputConvertBase::grabCursor, this, &Controller::grabCursor);
}

bool Controller::isCustomKeymapMode() const
{
    return m_inputConvert && m_inputConvert->isCustomKeymapMode();
}

void Controller::setControlSocket(QTcpSocket *controlSocket)
{
    if (!controlSocket || m_controlSocket)
        return;
    m_controlSocket = controlSocket;
    m_receiver->setControlSocket(controlSocket);
    // A device that reads again is told when it has drained the backlog,
    // not only when the next message comes.
    connect(controlSocket, &QIODevice::bytesWritten, this, &Controller::endDropsOnceDrained);
}

void Controller::postControlMsg(ControlMsg *msg)
{
    if (msg)
        QCoreApplication::postEvent(this, msg);
}

bool Controller::event(QEvent *event)
{
    if (event->type() != QEvent::Type(VistraneEvent::ControlEventType))
        return QObject::event(event);
    if (const auto *msg = dynamic_cast<const ControlMsg *>(event)) {
        const QByteArray bytes = msg->serializeData();
        if (!bytes.isEmpty())
            sendControlData(bytes);
    }
    return true;
}

// A closed socket drops the bytes silently, as a missing one does. A device
// that does not read gets no more than the bound queued, and the drops are
// told once when they begin and once when they end.
bool Controller::sendControlData(const QByteArray &bytes)
{
    if (bytes.isEmpty() || !m_controlSocket || !m_controlSocket->isWritable())
        return false;
    if (!hasRoomFor(bytes.size())) {
        if (m_droppedMessages++ == 0)
            qWarning("the device reads no control messages: over %lld bytes wait, further messages are dropped",
                     kMaxQueuedBytes);
        return false;
    }
    return m_controlSocket->write(bytes) == bytes.size();
}

// The socket writes on the event loop's next pass; what the system would
// take at once does not count against the bound.
bool Controller::hasRoomFor(qint64 size)
{
    if (fits(size))
        return true;
    m_controlSocket->flush();
    return fits(size);
}

// While messages are dropped, none goes out before the backlog has drained:
// room for one more message may only be the kernel's buffers growing, and a
// message sent then would slip in among dropped ones.
bool Controller::fits(qint64 size)
{
    endDropsOnceDrained();
    return m_droppedMessages == 0 && m_controlSocket->bytesToWrite() + size <= kMaxQueuedBytes;
}

void Controller::endDropsOnceDrained()
{
    if (m_droppedMessages == 0 || !m_controlSocket || m_controlSocket->bytesToWrite() >= kDrainedBytes)
        return;
    qInfo("the device reads control messages again; %d were dropped", m_droppedMessages);
    m_droppedMessages = 0;
}

void Controller::onPostGoHome()
{
    postKeyPress(AKEYCODE_HOME);
}

void Controller::onPostGoBack()
{
    postKeyPress(AKEYCODE_BACK);
}

void Controller::onPostGoMenu()
{
    postKeyPress(AKEYCODE_MENU);
}

void Controller::onPostAppSwitch()
{
    postKeyPress(AKEYCODE_APP_SWITCH);
}

void Controller::onPostPower()
{
    postKeyPress(AKEYCODE_POWER);
}

void Controller::onPostVolumeUp()
{
    postKeyPress(AKEYCODE_VOLUME_UP);
}

void Controller::onPostVolumeDown()
{
    postKeyPress(AKEYCODE_VOLUME_DOWN);
}

void Controller::onCopy()
{
    postKeyPress(AKEYCODE_COPY);
}

void Controller::onCut()
{
    postKeyPress(AKEYCODE_CUT);
}

void Controller::onExpandNotificationPanel()
{
    postPlain(ControlMsg::MK_EXPAND_NOTIFICATION_PANEL);
}

void Controller::onCollapsePanel()
{
    postPlain(ControlMsg::MK_COLLAPSE_PANELS);
}

void Controller::onSetScreenPowerMode(ControlMsg::ScreenPowerMode mode)
{
    auto *msg = new ControlMsg(ControlMsg::MK_SET_SCREEN_POWER_MODE);
    msg->setScreenPowerModeData(mode);
    postControlMsg(msg);
}

void Controller::onPostBackOrScreenOn(bool down)
{
    auto *msg = new ControlMsg(ControlMsg::MK_BACK_OR_SCREEN_ON);
    msg->setBackOrScreenOnData(down);
    postControlMsg(msg);
}

void Controller::onSetDeviceClipboard(bool paste)
{
    QString text = computerClipboardText();
    if (text.isEmpty())
        return;
    auto *msg = new ControlMsg(ControlMsg::MK_SET_CLIPBOARD);
    msg->setSetClipboardData(text, paste);
    postControlMsg(msg);
}

void Controller::onClipboardPaste()
{
    QString text = computerClipboardText();
    onPostTextInput(text);
}

void Controller::onPostTextInput(QString &text)
{
    auto *msg = new ControlMsg(ControlMsg::MK_TEXT);
    msg->setTextData(text);
    postControlMsg(msg);
}

void Controller::onGetDeviceClipboard(bool cut)
{
    auto *msg = new ControlMsg(ControlMsg::MK_GET_CLIPBOARD);
    msg->setGetClipboardData(cut ? COPY_KEY_CUT : COPY_KEY_COPY);
    postControlMsg(msg);
}

// Asks for the clipboard as a copy would, the one request the device knows.
void Controller::onRequestDeviceClipboard()
{
    onGetDeviceClipboard(false);
}

void Controller::onMouseEvent(const QMouseEvent *from, const QSize &frameSize, const QSize &showSize)
{
    if (m_inputConvert)
        m_inputConvert->mouseEvent(from, frameSize, showSize);
}

void Controller::onWheelEvent(const QWheelEvent *from, const QSize &frameSize, const QSize &showSize)
{
    if (m_inputConvert)
        m_inputConvert->wheelEvent(from, frameSize, showSize);
}

void Controller::onKeyEvent(const QKeyEvent *from, const QSize &frameSize, const QSize &showSize)
{
    if (m_inputConvert)
        m_inputConvert->keyEvent(from, frameSize, showSize);
}

void Controller::postKeyPress(int keycode)
{
    for (int action : {AKEY_EVENT_ACTION_DOWN, AKEY_EVENT_ACTION_UP}) {
        auto *msg = new ControlMsg(ControlMsg::MK_KEYCODE);
        msg->setKeycodeData(action, keycode, 0, 0);
        postControlMsg(msg);
    }
}

void Controller::postTouchDown(const QRect &position)
{
    auto *msg = new ControlMsg(ControlMsg::MK_TOUCH);
    msg->setTouchData(POINTER_ID_MOUSE, AMOTION_EVENT_ACTION_DOWN, AMOTION_EVENT_BUTTON_PRIMARY,
                      position, 1.0f);
    postControlMsg(msg);
}

void Controller::postPlain(ControlMsg::MsgKind type)
{
    postControlMsg(new ControlMsg(type));
}
