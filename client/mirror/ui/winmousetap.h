#ifndef WINMOUSETAP_H
#define WINMOUSETAP_H

#include "mousetap.h"

// Windows keeps the cursor inside a rectangle of its own (ClipCursor).
class WinMouseTap : public MouseTap
{
public:
    void initMouseTap() override;
    void quitMouseTap() override;
    void confineCursor(QRect rect, bool enable) override;
};

#endif // WINMOUSETAP_H
