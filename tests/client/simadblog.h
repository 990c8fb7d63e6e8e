#ifndef SIMADBLOG_H
#define SIMADBLOG_H

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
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

#endif // SIMADBLOG_H
