#ifndef ADBPROGRESS_H
#define ADBPROGRESS_H

#include "adbqueue.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QString>
#include <QTest>

#include <functional>

// Waits for done while the client's adb commands go on under the
// simulator's home: a road of a dozen commands is slow on a busy machine,
// but each ends by the adb queue's limit. False once no adb call began for
// that long and a margin, the client having stalled.
inline bool waitWhileAdbRuns(const QString &simHome, const std::function<bool()> &done)
{
    constexpr int kQuietMs = AdbQueue::kCommandLimitMs + 30000;
    const QString log = simHome + QStringLiteral("/adb.log");
    qint64 logged = -1;
    QDeadlineTimer quiet;
    while (!done()) {
        const qint64 size = QFileInfo(log).size();
        if (size != logged) {
            logged = size;
            quiet.setRemainingTime(kQuietMs);
        } else if (quiet.hasExpired()) {
            return false;
        }
        QTest::qWait(50);
    }
    return true;
}

#endif // ADBPROGRESS_H
