#include "winmousetap.h"

#include <windows.h>

void WinMouseTap::initMouseTap()
{
}

void WinMouseTap::quitMouseTap()
{
}

// Qt's inclusive right and bottom edges are passed on unchanged.
void WinMouseTap::confineCursor(QRect rect, bool enable)
{
    if (!enable) {
        ClipCursor(nullptr);
        return;
    }
    if (!rect.isValid())
        return;
    const RECT clip{rect.left(), rect.top(), rect.right(), rect.bottom()};
    ClipCursor(&clip);
}
