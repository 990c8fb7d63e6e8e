#ifndef SIMADBLOG_H
#define SIMADBLOG_H

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

// Every adb call the fake adb logged under the simulator's home so far, one
// argument list per call, in the order they were made.
inline QList<QStringList> readAdbCalls(const QString& simHome)
{
    QList<QStringList> calls;
    QFile log(simHome + QStringLiteral("/adb.log"));
    if (!log.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        QStringList call;
        for (const QJsonValue& word : QJsonDocument::fromJson(line).array())
            call << word.toString();
        calls << call;
    }
    return calls;
}

// The calls as command lines, without "-s serial" and with the service's
// token masked.
inline QStringList adbCommandLines(const QList<QStringList>& calls)
{
    static const QRegularExpression token(QStringLiteral("QUOR_TOKEN=[0-9a-f]{32}"));
    QStringList lines;
    for (QStringList call : calls) {
        if (call.value(0) == QLatin1String("-s"))
            call = call.mid(2);
        lines << call.join(QLatin1Char(' ')).replace(token, QStringLiteral("QUOR_TOKEN=<token>"));
    }
    return lines;
}

// The device facts the client reads at every start of the service, in order.
inline QStringList deviceFactCommandLines()
{
    return {"shell ifconfig wlan0",
            "root",
            "shell id | grep \"^uid=0(root)\"",
            "shell getprop ro.build.version.release",
            "shell getprop ro.hardware",
            "shell getprop ro.product.cpu.abi",
            "shell getprop ro.product.brand",
            "shell cat /sys/devices/system/cpu/cpufreq/policy*/related_cpus"};
}

#endif // SIMADBLOG_H
