#ifndef VIDEOSOCKETEVENT_H
#define VIDEOSOCKETEVENT_H

#include "vistraneevent.h"

// Posted by a VideoSocket to itself so that its own thread looks at a read
// request even when no further data arrives.
class VideoSocketEvent : public VistraneEvent
{
public:
    VideoSocketEvent()
        : VistraneEvent(VideoSocketEventType)
    {
    }
};

#endif // VIDEOSOCKETEVENT_H
