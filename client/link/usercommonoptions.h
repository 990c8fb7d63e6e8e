/*
 * A plain record whose initialisers give every option but the path a starting value; recordPath
 * starts as a null QString, which also tests as empty.
 */
#ifndef USERCOMMONOPTIONS_H
#define USERCOMMONOPTIONS_H

#include <QString>

// The user's mirroring options as kept in userdata.ini.
struct UserCommonOptions
{
    QString recordPath;
    quint32 bitRate = 2000000;
    int maxSizeIndex = 2;
    int recordFormatIndex = 0;
    int lockDirectionIndex = 0;
    bool recordScreen = false;
    bool recordBackground = false;
    bool reverseConnect = true;
    bool showFPS = false;
    bool windowOnTop = false;
    bool autoOffScreen = false;
    bool framelessWindow = false;
    bool keepAlive = false;
    bool simpleMode = false;
};

#endif // USERCOMMONOPTIONS_H
