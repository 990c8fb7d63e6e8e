#ifndef STARTUP_H
#define STARTUP_H

#include <QRect>
#include <QString>

// The steps of the client's start-up that main runs before the window opens.
namespace Startup {

constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 5;
constexpr int kVersionFixed = 5;

// The application font, 10 points whatever the screen size.
void setApplicationFont();
// Sets the six path variables the other parts read, replacing outside values.
void setPathVariables();
// Sets screenScaleX and screenScaleY from the available area of the primary
// screen (left at 1.0 when there is no screen).
void setScreenScale(const QRect &available);
// productName followed by "-v" and the version; productName is changed in place.
QString makeWindowTitle();

} // namespace Startup

#endif // STARTUP_H
