/*
 * Gives the window tests a device that answers its queries from plain fields and records what a
 * window asks of it. The constructor puts a QSignalSpy on the DeviceSignals signals whose
 * arguments can be copied, and only then connects its own handlers, so a request is counted before
 * the fake reacts to it. The handlers keep the role, the screen power mode and copies of input
 * events; a role change is announced through controlStateChange, which is counted as well.
 */
#ifndef FAKEDEVICE_H
#define FAKEDEVICE_H

#include "devicesignals.h"

#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>

#include <map>
#include <memory>
#include <vector>

Q_DECLARE_METATYPE(const QMouseEvent *)
Q_DECLARE_METATYPE(const QWheelEvent *)
Q_DECLARE_METATYPE(const QKeyEvent *)

// What a device saw of one borrowed input event, copied at the emission.
struct SeenInput
{
    // Fields without meaning for a kind of event stay neutral: wheel and key events have NoButton,
    // and a key event also has a null pos.
    QEvent::Type type = QEvent::None;
    Qt::MouseButton button = Qt::NoButton;
    QPoint pos;
    int key = 0;
    bool autoRepeat = false;
    QSize frameSize;
    QSize showSize;
};

// A device with the window's view of one: the role changes as a device's do,
// every request is counted by its signature and input events are copied.
class FakeDevice : public DeviceSignals
{
    Q_OBJECT

public:
    explicit FakeDevice(QString serial = QStringLiteral("fake-serial"))
        : m_serial(std::move(serial))
    {
        // Registration has to precede the loop below: a parameter type unknown to the meta-type
        // system reads as UnknownType there, and its signal would get no spy.
        qRegisterMetaType<const QMouseEvent *>();
        qRegisterMetaType<const QWheelEvent *>();
        qRegisterMetaType<const QKeyEvent *>();
        qRegisterMetaType<DeviceSignals *>();
        qRegisterMetaType<DeviceSignals::GroupControlState>();
        qRegisterMetaType<ControlMsg::ScreenPowerMode>("ControlMsg::ScreenPowerMode");
        const QMetaObject &meta = DeviceSignals::staticMetaObject;
        // methodOffset() skips inherited methods, so QObject's own signals such as destroyed() are
        // not counted.
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            // A signal's short forms are counted under its full one.
            if (method.methodType() != QMetaMethod::Signal || (method.attributes() & QMetaMethod::Cloned))
                continue;
            // postTextInput's reference cannot be queued: nothing emits it.
            bool copyable = true;
            for (int p = 0; p < method.parameterCount(); ++p)
                copyable = copyable && method.parameterType(p) != QMetaType::UnknownType;
            if (copyable)
                m_spies.emplace(method.methodSignature(), std::make_unique<QSignalSpy>(this, method));
        }
        connect(this, &DeviceSignals::setControlState, this,
                [this](DeviceSignals *, GroupControlState state) {
                    const GroupControlState old = m_state;
                    if (state == old)
                        return;
                    // Stored before the emission, so that a slot calling getControlState() during
                    // controlStateChange already gets the new role.
                    m_state = state;
                    emit controlStateChange(this, old, state);
                });
        connect(this, &DeviceSignals::setScreenPowerMode, this,
                [this](ControlMsg::ScreenPowerMode mode) { m_powerMode = int(mode); });
        connect(this, &DeviceSignals::mouseEvent, this,
                [this](const QMouseEvent *event, QSize frameSize, QSize showSize) {
                    // The spy keeps only the event's pointer, so the values have to be copied
                    // while the emission lasts.
                    m_inputs.push_back({event->type(), event->button(), event->pos(), 0, false,
                                        frameSize, showSize});
                });
        connect(this, &DeviceSignals::wheelEvent, this,
                [this](const QWheelEvent *event, QSize frameSize, QSize showSize) {
                    m_inputs.push_back({event->type(), Qt::NoButton, event->position().toPoint(), 0,
                                        false, frameSize, showSize});
                });
        connect(this, &DeviceSignals::keyEvent, this,
                [this](const QKeyEvent *event, QSize frameSize, QSize showSize) {
                    m_inputs.push_back({event->type(), Qt::NoButton, QPoint(), event->key(),
                                        event->isAutoRepeat(), frameSize, showSize});
                });
    }

    QString getSerial() const override { return m_serial; }
    bool isCustomKeymapMode() const override { return m_keymapMode; }
    GroupControlState getControlState() const override { return m_state; }

    // Signatures of the signals emitted so far, one entry per emission.
    QStringList emitted() const
    {
        // The map is sorted by signature, and so is this list: a postPower() emitted before a
        // postGoBack() still comes after it.
        QStringList names;
        for (const auto &[signature, spy] : m_spies) {
            for (int i = 0; i < spy->count(); ++i)
                names << QString::fromLatin1(signature);
        }
        return names;
    }
    // Needs the full normalised signature. An unknown one gives an empty list, just as a signal
    // not emitted yet does, so at() on the result requires an emission.
    QList<QVariant> lastArguments(const char *signature) const
    {
        const auto found = m_spies.find(signature);
        return found == m_spies.end() || found->second->isEmpty() ? QList<QVariant>()
                                                                  : found->second->last();
    }
    // Forgets the records only; role, power mode and keymap flag stay.
    void clear()
    {
        for (auto &entry : m_spies)
            entry.second->clear();
        m_inputs.clear();
    }

    bool m_keymapMode = false;
    int m_powerMode = -1;
    // Written directly, it sets a role without a request or a controlStateChange.
    GroupControlState m_state = GCS_FREE;
    std::vector<SeenInput> m_inputs;

private:
    QString m_serial;
    std::map<QByteArray, std::unique_ptr<QSignalSpy>> m_spies;
};

#endif // FAKEDEVICE_H
