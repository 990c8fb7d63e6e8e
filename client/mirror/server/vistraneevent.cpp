/*
 * Hands the mirroring's own event numbers to QEvent as its type.
 */
#include "vistraneevent.h"

VistraneEvent::VistraneEvent(EventType type)
    : QEvent(QEvent::Type(type))
{
}

VistraneEvent::~VistraneEvent() = default;
