#ifndef ADBPROCESS_H
#define ADBPROCESS_H

#include "cpupolicy.h"

#include <QMap>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

class ChildProcess;
class LogLineBudget;

// One adb invocation at a time as a child process, with its printed output
// and parsers for the output of the commands the client runs. The child is
// started without copying the client (ChildProcess), so a start costs the
// calling thread about as much as the exec itself.
class AdbProcess : public QObject
{
    Q_OBJECT

public:
    enum ADB_EXEC_RESULT {
        ADB_STARTED = 0,
        ADB_START_ERROR = 1,
        ADB_EXEC_SUCCESS = 2,
        ADB_EXEC_ERROR = 3,
        ADB_FAILED_TO_START = 4,
    };
    Q_ENUM(ADB_EXEC_RESULT)

    explicit AdbProcess(QObject *parent = nullptr);
    ~AdbProcess() override;

    // Starts adb with "-s serial" (when serial is not empty) and args; returns
    // at once. A start while this instance still runs is refused.
    void execute(const QString &serial, const QStringList &args);
    bool isRunning() const;
    // Kills a run that is still going and waits for its end without reporting
    // it, so the instance is idle and the killed run's results reach nobody.
    void stopAndWait(int msec = 30000);
    // Ends the run by SIGKILL (on Windows, TerminateProcess); its end is
    // reported as a crash.
    void kill();
    // Blocking waits that process no events; the run's results are reported
    // from inside them.
    bool waitForStarted(int msecs = 30000);
    bool waitForFinished(int msecs = 30000);
    // The environment of the runs started from now on; empty: the client's.
    void setProcessEnvironment(const QProcessEnvironment &environment);
    // Bounds what the runs print in the log from now on, both channels
    // together: at most linesPerWindow lines in a window of windowMs, the
    // rest counted and told as lines of source left out when the window or
    // the run ends.
    void setOutputLogBound(int linesPerWindow, int windowMs, const QString &source);

    // The program and arguments of the last run, kept after its end.
    QString program() const;
    QStringList arguments() const;
    int exitCode() const;
    QProcess::ExitStatus exitStatus() const;
    // The last error of the current or last run; UnknownError while there is none.
    QProcess::ProcessError error() const;

    // What a run printed, each its last kKeptChars characters: a command
    // that prints without end (a long-running shell) costs no more.
    static constexpr int kKeptChars = 256 * 1024;
    QString standardOutputText() const;
    QString standardErrorText() const;

    // The adb executable, chosen on the first call and kept for the run.
    static const QString &getAdbPath();
    // The choice itself, made afresh on every call.
    static QString resolveAdbPath();

    void setShowTouchesEnabled(const QString &serial, bool enabled);
    void forward(const QString &serial, quint16 localPort, const QString &deviceSocketName);
    void forwardPort(const QString &serial, int localPort, int devicePort);
    void forwardRemove(const QString &serial, quint16 localPort);
    void reverse(const QString &serial, const QString &deviceSocketName, quint16 localPort);
    void reverseRemove(const QString &serial, const QString &deviceSocketName);
    void push(const QString &serial, const QString &local, const QString &remote);
    void install(const QString &serial, const QString &apkFile);
    void removePath(const QString &serial, const QString &path);

    int parseAndroidVersion() const;
    int parseHardwarePlatform() const;
    int parseCpuAbi() const;
    int parseBrand() const;
    bool parseIsRoot() const;
    QSize parseScreenSize() const;
    QString parseIfconfigIp() const;
    QString parseIpCommandIp() const;
    bool getIsSetPort() const;
    QStringList parseDeviceSerials() const;
    QMap<QString, QString> parseDeviceMap() const;
    QVector<CpuPolicy> parseCpuPolicies() const;

    // The environment assignment that passes a secret to a device command
    // ("QUOR_TOKEN=" followed by the secret).
    static const QString kTokenPrefix;
    // The arguments as a log text; what follows kTokenPrefix is masked.
    static QString argumentsForLog(const QStringList &args);

signals:
    void adbProcessResult(AdbProcess::ADB_EXEC_RESULT processResult);

private:
    // One output channel of a run in the log: line by line, a line that
    // repeats the one before counted instead of logged again.
    struct LineLog
    {
        explicit LineLog(bool error)
            : isError(error)
        {
        }

        const bool isError;
        QString partialLine;
        QString lastLine;
        int repeats = 0;
    };

    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onErrorOccurred(QProcess::ProcessError error);
    void onStandardOutput(const QByteArray &bytes);
    void onStandardError(const QByteArray &bytes);
    static void keepTail(QString &text, const QString &chunk);
    void logChunk(LineLog &log, const QString &chunk);
    void logLine(LineLog &log, const QString &line);
    void logRepeats(LineLog &log);
    void writeLog(const LineLog &log, const QString &text);
    void endLog(LineLog &log);

    ChildProcess *m_child;
    QProcessEnvironment m_environment;
    QString m_program;
    QStringList m_arguments;
    QString m_standardOutput;
    QString m_standardError;
    LineLog m_outputLog{false};
    LineLog m_errorLog{true};
    LogLineBudget *m_logBudget = nullptr;
};

#endif // ADBPROCESS_H
