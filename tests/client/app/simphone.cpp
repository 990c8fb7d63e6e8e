/*
 * Drives the simulator's phone tool from the tests. The constructor creates a phone under its root
 * folder, startLive keeps one long process ticking, and the other commands go through run, which
 * blocks until the tool ends. Child processes inherit the environment, so useSimulator has to come
 * before any process that should see the fake adb.
 */
#include "simphone.h"

#include "startup.h"
#include "../simadblog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

SimPhone::SimPhone(const QString &root, const QStringList &createOptions)
    : m_root(root)
{
    QStringList args{QStringLiteral("create"), root, QStringLiteral("--service"), QStringLiteral(QUOR_SERVICE_BINARY)};
    const QString serial = run(args + createOptions).trimmed();
    // The tool's printed serial is the only sign of success; without one, stop sends no command
    // for this phone.
    m_created = !serial.isEmpty();
    m_serial = serial;
}

SimPhone::~SimPhone()
{
    stop();
}

void SimPhone::startLive()
{
    m_ticker.start(simFolder() + QStringLiteral("/phone"), {QStringLiteral("live"), m_root});
    m_ticker.waitForStarted();
    // The ticker marks its first tick, so the first sample already moves.
    const QString ready = m_root + QStringLiteral("/.sim/ticker.ready");
    // The wait also ends when the ticker dies or 30 seconds pass, and the caller is not told
    // which.
    QDeadlineTimer deadline(30000);
    while (!QFile::exists(ready) && m_ticker.state() == QProcess::Running && !deadline.hasExpired())
        QThread::msleep(50);
}

void SimPhone::stop()
{
    // The ticker ends before the phone is stopped: asked first, killed after 5 seconds. The
    // destructor calls this again after an explicit stop, which then only repeats the tool's
    // command.
    if (m_ticker.state() != QProcess::NotRunning) {
        m_ticker.terminate();
        if (!m_ticker.waitForFinished(5000)) {
            m_ticker.kill();
            m_ticker.waitForFinished();
        }
    }
    if (m_created)
        run({QStringLiteral("stop"), m_root});
}

void SimPhone::setPlugged(bool plugged)
{
    run({plugged ? QStringLiteral("plug") : QStringLiteral("unplug"), m_serial});
}

QString SimPhone::simFolder()
{
    return QStringLiteral(QUOR_SIM_FOLDER);
}

QString SimPhone::home()
{
    return QString::fromLocal8Bit(qgetenv("QUOR_SIM_HOME"));
}

void SimPhone::useSimulator(const QString &home)
{
    qputenv("PATH", (simFolder() + QLatin1Char(':')).toLocal8Bit() + qgetenv("PATH"));
    qputenv("QUOR_SIM_HOME", home.toLocal8Bit());
}

bool SimPhone::installClient()
{
    for (const char *folder : {"config", "data", "service/arm64-v8a"}) {
        if (!QDir().mkpath(QLatin1String(folder)))
            return false;
    }
    // The paths are relative to the current folder. QFile::copy does not overwrite, so a second
    // install in the same folder returns false.
    if (!QFile::copy(QStringLiteral(QUOR_SERVICE_BINARY), QStringLiteral("service/arm64-v8a/QuorService")))
        return false;
    // The mirroring component the client pushes; the simulated phone runs its own.
    QFile component(QStringLiteral("service/scrcpy-server"));
    if (!component.open(QIODevice::WriteOnly) || component.write("component") < 0)
        return false;
    component.close();
    Startup::setPathVariables();
    return true;
}

QList<QStringList> SimPhone::adbCalls()
{
    return readAdbCalls(home());
}

QString SimPhone::run(const QStringList &args)
{
    QProcess phone;
    phone.start(simFolder() + QStringLiteral("/phone"), args);
    // After a minute the output so far is returned, and the QProcess destructor kills the tool.
    // Neither exit code nor error output is looked at.
    phone.waitForFinished(60000);
    return QString::fromUtf8(phone.readAllStandardOutput());
}
