#ifndef SIMPHONE_H
#define SIMPHONE_H

#include <QJsonArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// One simulated phone of the test bed, made in a folder of the test's own
// and stopped (its service, ticker and relays with it) when it goes.
class SimPhone
{
public:
    SimPhone(const QString &root, const QStringList &createOptions);
    ~SimPhone();
    SimPhone(const SimPhone &) = delete;
    SimPhone &operator=(const SimPhone &) = delete;

    bool isCreated() const { return m_created; }
    const QString &root() const { return m_root; }
    // Makes the phone's numbers move until the phone is stopped; returns once they do.
    void startLive();
    void stop();
    void setPlugged(bool plugged);

    // The folder of the simulator's registry and call log, and its tools.
    static QString simFolder();
    static QString home();
    // Puts the simulator's fake adb first on PATH and its registry and call
    // log in home, for the processes started from then on.
    static void useSimulator(const QString &home);
    // Makes the current folder a client's install folder: its config, data
    // and service folders, the host-built service and a mirroring component
    // where the client pushes them from, and the path variables pointing there.
    static bool installClient();
    // Every adb call logged so far, one argument list per call.
    static QList<QStringList> adbCalls();
    static QString run(const QStringList &args);

private:
    QString m_root;
    QString m_serial;
    bool m_created = false;
    QProcess m_ticker;
};

#endif // SIMPHONE_H
