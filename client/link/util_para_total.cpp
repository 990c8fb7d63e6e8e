/*
 * Turns the command record into one line of JSON text with one nested object per group. The item
 * switches are written whatever the order is, while the operation's fields go in for phone steps
 * alone and the token only when there is one.
 */
#include "util_para_total.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

QString UTIL_PARA_TOTAL::toJson(const QString &token) const
{
    QJsonObject operateGroup;
    // A desktop step leaves this group empty, but it is still inserted below, so the key is
    // present either way.
    if (operate.object == 0) {
        operateGroup.insert(QStringLiteral("type"), operate.phoneCommand);
        operateGroup.insert(QStringLiteral("x"), operate.x);
        operateGroup.insert(QStringLiteral("y"), operate.y);
    }

    QJsonObject root;
    root.insert(QStringLiteral("ORDER"), order);
    root.insert(QStringLiteral("BAT"), QJsonObject{{QStringLiteral("bat"), bat}});
    root.insert(QStringLiteral("CPU"), QJsonObject{{QStringLiteral("freq"), cpuFreq},
                                                   {QStringLiteral("load"), cpuLoad}});
    root.insert(QStringLiteral("GPU"), QJsonObject{{QStringLiteral("freq"), gpuFreq},
                                                   {QStringLiteral("load"), gpuLoad}});
    root.insert(QStringLiteral("THERM"), QJsonObject{{QStringLiteral("therm"), therm},
                                                     {QStringLiteral("zone"), zone}});
    root.insert(QStringLiteral("MEMORY"), QJsonObject{{QStringLiteral("mem"), mem}});
    root.insert(QStringLiteral("OPERATE"), operateGroup);
    // FPS itself is never switched off on the service: the frame times are
    // derived from it. The FPS item only decides whether the chart is shown.
    root.insert(QStringLiteral("FPS"), QJsonObject{{QStringLiteral("frame"), frame}});
    root.insert(QStringLiteral("DDR"), QJsonObject{{QStringLiteral("ddr"), ddr}});
    if (!token.isEmpty())
        root.insert(QStringLiteral("TOKEN"), token);

    const QByteArray indented = QJsonDocument(root).toJson(QJsonDocument::Indented);
    // Static, so the pattern is built once. Line breaks and indentation each shrink to a single
    // space; runs of spaces inside the token would shrink too, so it must not contain them.
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    return QString::fromUtf8(indented).trimmed().replace(whiteSpace, QStringLiteral(" "));
}
