#ifndef CHILDPROCESS_H
#define CHILDPROCESS_H

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// One program at a time as a child process, its standard output and error
// handed on as they arrive: how AdbProcess starts and watches adb.
//
// The start and a failed start are reported from the event loop (or from a
// wait), never from inside start(). A process that ends by a signal reports
// QProcess::Crashed and then its end. The child's standard input is a pipe
// that stays open until the end, as in QProcess's read-write mode.
class ChildProcess : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // An empty environment means the client's own. A start while a run is
    // still going is refused with a warning.
    virtual void start(const QString &program, const QStringList &arguments,
                       const QProcessEnvironment &environment) = 0;
    virtual bool isRunning() const = 0;
    virtual void kill() = 0;
    // Blocking waits that process no events; what they see is reported from
    // inside them. A negative time waits as long as it takes.
    virtual bool waitForStarted(int msecs) = 0;
    virtual bool waitForFinished(int msecs) = 0;
    virtual int exitCode() const = 0;
    virtual QProcess::ExitStatus exitStatus() const = 0;
    // The error of the current or last run, also while signals are blocked;
    // UnknownError while there is none.
    virtual QProcess::ProcessError error() const = 0;

signals:
    void started();
    void errorOccurred(QProcess::ProcessError error);
    void standardOutputRead(const QByteArray &chunk);
    void standardErrorRead(const QByteArray &chunk);
    void finished(int exitCode, QProcess::ExitStatus exitStatus);
};

#endif // CHILDPROCESS_H
