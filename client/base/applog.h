#ifndef APPLOG_H
#define APPLOG_H

#include <QString>

class QFile;

// The action log ./log.txt: one time-stamped line per notable action of the
// current run. It is emptied when the program loads.
class AppLog
{
public:
    AppLog();
    AppLog(const AppLog &) = delete;
    AppLog &operator=(const AppLog &) = delete;

    void write(const QString &action, const QString &msg);

private:
    void reportWriteFailure();

    QFile *m_file = nullptr;
    bool m_failureReported = false;
};

// Both are built during static initialisation, before main runs.
extern QString productName;
extern AppLog &appLog;

#endif // APPLOG_H
