/*
 * Sets up process-wide state for the start-up: the font, the path variables in the environment,
 * the globals screenScaleX and screenScaleY, and the window title built from productName.
 */
#include "startup.h"

#include "applog.h"
#include "screenscale.h"

#include <QApplication>
#include <QFont>

namespace Startup {

void setApplicationFont()
{
    // The font does not follow the screen size.
    QApplication::setFont(QFont(QString::fromUtf8("宋体"), 10));
}

void setPathVariables()
{
    static const char *const variables[][2] = {
        {"VISTRANE_ADB_PATH", "./adb/win/adb.exe"},
        {"VISTRANE_SERVER_PATH", "./service/scrcpy-server"},
        {"VISTRANE_CONFIG_PATH", "./config"},
        {"VISTRANE_KEYMAP_PATH", "./keymap"},
        {"QUOR_SERVER_PATH_V8A", "./service/arm64-v8a/QuorService"},
        {"QUOR_SERVER_PATH_V7A", "./service/armeabi-v7a/QuorService"},
    };
    for (const auto &variable : variables)
        qputenv(variable[0], variable[1]);
}

void setScreenScale(const QRect &available)
{
    if (!available.isValid())
        return;
    // QRect's right() is left + width - 1, so the 1 restores the width: 2560 pixels give 2560 /
    // 1920 = 1.33.
    screenScaleX = (available.right() - available.left() + 1) / 1920.0;
    screenScaleY = (available.bottom() - available.top() + 1) / 1080.0;
}

QString makeWindowTitle()
{
    productName.append(QStringLiteral("-v%1%2"));
    const QString version =
        QStringLiteral("%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionFixed);
    // Only the returned copy is filled in, ending in "-v1.5.5"; productName keeps the
    // placeholders.
    return productName.arg(version, QString());
}

} // namespace Startup
