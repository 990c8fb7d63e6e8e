/*
 * Prepares a simulated phone in a folder and steers it through the process environment, which
 * child processes inherit when they start. Rules must therefore be set before the adb command they
 * are meant for. What happened is read back afterwards from what the tools leave behind: a log of
 * calls, the phone's state file and its control log, with /proc showing the commands still
 * running. A separate part records Qt messages in one list for the whole process while still
 * passing them on to the handler that was there before.
 */
#include "mirrorsim.h"

#include "simadblog.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QProcess>

namespace {

// A Qt message handler is a plain function without an object, so the recorded messages live here
// rather than in MessageLog. The mutex guards the list because messages may come from any thread.
QMutex messagesMutex;
QList<QPair<QtMsgType, QString>> messages;
QtMessageHandler previousHandler = nullptr;

QString simHome(const QString &folder)
{
    return folder + QStringLiteral("/sim-home");
}

} // namespace

MirrorSim::MirrorSim(const QString &folder)
    : m_folder(folder)
{
    QDir().mkpath(simHome(folder));
    QDir().mkpath(folder + QStringLiteral("/config"));
    QFile placeholder(folder + QStringLiteral("/scrcpy-server"));
    placeholder.open(QIODevice::WriteOnly);
    placeholder.write("placeholder of the mirroring component\n");
    placeholder.close();
    qputenv("QUOR_SIM_HOME", simHome(folder).toLocal8Bit());
    qputenv("VISTRANE_SERVER_PATH", placeholder.fileName().toLocal8Bit());
    // Read once per process, by the first Config use.
    qputenv("VISTRANE_CONFIG_PATH", (folder + QStringLiteral("/config")).toLocal8Bit());
    // A scenario inherited from the caller's environment would otherwise apply already to the
    // creation of the phone.
    qunsetenv("QUOR_SIM_SCENARIO");
    // Success is judged by the tool's output: a failed start or a time-out gives an empty string,
    // which leaves m_created false.
    m_created = !runTool(QStringLiteral("phone"), {QStringLiteral("create"), root(), QStringLiteral("--serial"),
                                                     serial(), QStringLiteral("--model"), model()})
                     .isEmpty();
}

MirrorSim::~MirrorSim()
{
    stopPhone();
    qunsetenv("QUOR_SIM_SCENARIO");
}

void MirrorSim::stopPhone()
{
    if (m_created)
        runTool(QStringLiteral("phone"), {QStringLiteral("stop"), root()});
}

// Blocks until the tool ends, for 60 seconds at most, without running the caller's event loop. A
// tool that cannot start also fails the wait and returns an empty string. A non-zero exit is only
// warned about, and whatever was printed is still returned.
QString MirrorSim::runTool(const QString &tool, const QStringList &args)
{
    QProcess process;
    process.start(QString::fromLocal8Bit(qgetenv("QUOR_SIM_DIR")) + QLatin1Char('/') + tool, args);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return QString();
    }
    if (process.exitCode() != 0)
        qWarning().noquote() << tool << args << process.readAllStandardError();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Clearing the rules does not reset the file counter, so setting, clearing and setting again
// writes rules-1.json and then rules-2.json, and the second set starts with fresh counts.
void MirrorSim::setRules(const QJsonArray &rules)
{
    if (rules.isEmpty()) {
        qunsetenv("QUOR_SIM_SCENARIO");
        return;
    }
    // A file of its own each time: the fake adb counts a rule's uses per file.
    const QString path = m_folder + QStringLiteral("/rules-%1.json").arg(++m_rulesFiles);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("rules"), rules}}).toJson());
    file.close();
    qputenv("QUOR_SIM_SCENARIO", path.toLocal8Bit());
}

// The pattern matches the adb shell command that launches the component, whatever path follows
// CLASSPATH=. Callers may add further keys to the returned rule, such as a limit on its uses.
QJsonObject MirrorSim::mirrorRule(const QString &scenario) const
{
    return {{QStringLiteral("args"), QJsonArray{QStringLiteral("shell"), QStringLiteral("CLASSPATH=*")}},
            {QStringLiteral("serial"), serial()},
            {QStringLiteral("mirror"), scenario}};
}

// Remembers only how long the call log is, and newCalls() skips that many entries: with 5 calls at
// the mark and 7 now, it returns the last two. This holds as long as the log only grows.
void MirrorSim::markCalls()
{
    m_markedCalls = readAdbCalls(simHome(m_folder)).size();
}

QList<QStringList> MirrorSim::newCalls() const
{
    return readAdbCalls(simHome(m_folder)).mid(m_markedCalls);
}

// Gives an empty object when the state cannot be opened or parsed, so callers then see a phone
// without tunnels.
static QJsonObject phoneState(const QString &root)
{
    QFile file(root + QStringLiteral("/.sim/state.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QStringList MirrorSim::tunnels() const
{
    const QJsonObject state = phoneState(root());
    return state.value(QStringLiteral("forwards")).toObject().keys()
           + state.value(QStringLiteral("reverses")).toObject().keys();
}

// Finds the commands by scanning /proc, so it works on Linux only. A process counts when its
// environment holds exactly this simulator's home, which keeps other simulators' commands out. One
// that ends during the scan fails to open and is skipped.
QList<QStringList> MirrorSim::runningAdbCalls() const
{
    const QByteArray home = "QUOR_SIM_HOME=" + QFile::encodeName(simHome(m_folder));
    const QDir relays(root() + QStringLiteral("/.sim/procs"));
    QList<QStringList> calls;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        pid.toInt(&isPid);
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!isPid || relays.exists(QStringLiteral("relay-") + pid) || !environment.open(QIODevice::ReadOnly)
            || !environment.readAll().split('\0').contains(home) || !commandLine.open(QIODevice::ReadOnly))
            continue;
        QStringList words;
        for (const QByteArray &word : commandLine.readAll().split('\0'))
            words << QString::fromLocal8Bit(word);
        // The adb path is searched for because an interpreter may come before it. The command line
        // ends with a NUL, so the split leaves an empty last word, which the length drops: for
        // interpreter, adb, -s, MIRROR1 and the empty word, i is 1 and mid(2, 2) keeps the two
        // arguments.
        for (int i = 0; i < words.size(); ++i) {
            if (words[i].endsWith(QLatin1String("/sim/adb"))) {
                calls << words.mid(i + 1, words.size() - i - 2);
                break;
            }
        }
    }
    return calls;
}

void MirrorSim::removeTunnels()
{
    // The state is read once, before the first removal changes it. Its keys are the adb command
    // names with an s added, so kind serves for both the lookup and the command.
    const QJsonObject state = phoneState(root());
    for (const QString &kind : {QStringLiteral("forward"), QStringLiteral("reverse")}) {
        for (const QString &endpoint : state.value(kind + QLatin1Char('s')).toObject().keys())
            runTool(QStringLiteral("adb"), {QStringLiteral("-s"), serial(), kind, QStringLiteral("--remove"), endpoint});
    }
}

QList<QJsonObject> MirrorSim::controlLog() const
{
    QList<QJsonObject> lines;
    QFile file(root() + QStringLiteral("/.sim/mirror/control.log"));
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    // The newline that ends the last line leaves an empty piece after the split, which must not
    // count as a message.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    }
    return lines;
}

// Only one log may live at a time: a second one would empty the shared list and make handler() its
// own predecessor.
MessageLog::MessageLog()
{
    clear();
    m_previous = qInstallMessageHandler(&MessageLog::handler);
    previousHandler = m_previous;
}

MessageLog::~MessageLog()
{
    qInstallMessageHandler(m_previous);
}

void MessageLog::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        // The lock covers only the append, so slow output in the previous handler does not hold up
        // other threads that log or a test that reads the list.
        QMutexLocker locker(&messagesMutex);
        messages << qMakePair(type, text);
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

// Counts exact matches of the whole text; each comparison adds 0 or 1.
int MessageLog::count(QtMsgType type, const QString &text) const
{
    QMutexLocker locker(&messagesMutex);
    int found = 0;
    for (const auto &message : messages)
        found += message.first == type && message.second == text;
    return found;
}

// An empty prefix matches all texts of the type.
QStringList MessageLog::texts(QtMsgType type, const QString &prefix) const
{
    QMutexLocker locker(&messagesMutex);
    QStringList found;
    for (const auto &message : messages) {
        if (message.first == type && message.second.startsWith(prefix))
            found << message.second;
    }
    return found;
}

void MessageLog::clear()
{
    QMutexLocker locker(&messagesMutex);
    messages.clear();
}
