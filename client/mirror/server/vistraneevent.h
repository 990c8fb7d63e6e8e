#ifndef VISTRANEEVENT_H
#define VISTRANEEVENT_H

#include <QEvent>

// Base of the mirroring's own events: a read request of the video socket and
// a control message on its way to the controller.
class VistraneEvent : public QEvent
{
public:
    enum EventType {
        VideoSocketEventType = QEvent::User + 1,
        ControlEventType = QEvent::User + 2,
    };

    explicit VistraneEvent(EventType type);
    ~VistraneEvent() override;
};

#endif // VISTRANEEVENT_H
