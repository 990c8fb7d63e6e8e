/*
 * Runs one adb command at a time in a child process and interprets what it printed. The command
 * methods build an argument list for execute(), which drops the previous output and starts the
 * child; the output handlers then collect the text and log it line by line, and adbProcessResult
 * reports how the run went. The parse methods read the collected standard output, so call them
 * after the matching command has finished and before the next execute(). The adb path is found
 * once and shared by all instances.
 */
#include "adbprocess.h"

#include "applog.h"
#include "config.h"
#include "loglinebudget.h"
#include "qtchildprocess.h"
#ifdef Q_OS_LINUX
#include "spawnedprocess.h"
#endif

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>

#include <memory>

namespace {

constexpr int kVersionWait = 30000;

// adb prints UTF-8; anything after a NUL byte is not text.
QString decodeChunk(const QByteArray &chunk)
{
    const int nul = chunk.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? chunk : chunk.left(nul));
}

QString tcp(int port)
{
    return QStringLiteral("tcp:%1").arg(port);
}

QString localAbstract(const QString &name)
{
    return QStringLiteral("localabstract:%1").arg(name);
}

QStringList nonEmptyLines(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n"));
    QStringList lines;
    for (const QString &line : text.split(lineBreak, Qt::SkipEmptyParts)) {
        // Skipping empty parts does not catch a line of blanks, so each line is checked again once
        // trimmed.
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    return lines;
}

bool isFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// The way this platform starts programs without copying the client:
// posix_spawn on Linux (with a descriptor for the child's end), QProcess
// where that is not at hand (Windows creates processes without copying
// anyway).
ChildProcess *newChildProcess(QObject *parent = nullptr)
{
#ifdef Q_OS_LINUX
    if (SpawnedProcess::isSupported())
        return new SpawnedProcess(parent);
#endif
    return new QtChildProcess(parent);
}

// "adb version" with the adb on the search path.
bool adbVersionSucceeds()
{
    const std::unique_ptr<ChildProcess> version(newChildProcess());
    version->start(QStringLiteral("adb"), {QStringLiteral("version")}, QProcessEnvironment());
    // An adb that hangs must not hold the client forever; the child kills it as it goes.
    return version->waitForFinished(kVersionWait) && version->exitStatus() == QProcess::NormalExit
        && version->exitCode() == 0;
}

} // namespace

const QString AdbProcess::kTokenPrefix = QStringLiteral("QUOR_TOKEN=");

AdbProcess::AdbProcess(QObject *parent)
    : QObject(parent)
    , m_child(newChildProcess(this))
{
    // Start, failure and end all reach listeners through the one adbProcessResult signal, told
    // apart by its value.
    connect(m_child, &ChildProcess::started, this, [this] { emit adbProcessResult(ADB_STARTED); });
    connect(m_child, &ChildProcess::finished, this, &AdbProcess::onFinished);
    connect(m_child, &ChildProcess::errorOccurred, this, &AdbProcess::onErrorOccurred);
    connect(m_child, &ChildProcess::standardOutputRead, this, &AdbProcess::onStandardOutput);
    connect(m_child, &ChildProcess::standardErrorRead, this, &AdbProcess::onStandardError);
}

// The child kills a run that still goes on and waits for its end, unreported.
AdbProcess::~AdbProcess() = default;

// Starts adb and returns without waiting for its end. A call made while a run is going on starts
// nothing and emits no result, only a warning.
void AdbProcess::execute(const QString &serial, const QStringList &args)
{
    m_standardOutput.clear();
    m_standardError.clear();
    QStringList arguments;
    // adb takes the device choice before the command word; an empty serial leaves the choice to
    // adb.
    if (!serial.isEmpty())
        arguments << QStringLiteral("-s") << serial;
    arguments << args;
    // The run that goes on keeps its program and arguments.
    if (m_child->isRunning()) {
        qWarning().noquote() << "AdbProcess::execute: adb is already running, not starting"
                             << argumentsForLog(arguments);
        return;
    }
    // The first call in the process can block here for up to kVersionWait while the adb on the
    // search path is tried.
    m_program = getAdbPath();
    m_arguments = arguments;
    m_child->start(m_program, m_arguments, m_environment);
}

bool AdbProcess::isRunning() const
{
    return m_child->isRunning();
}

void AdbProcess::stopAndWait(int msec)
{
    if (!isRunning())
        return;
    // With the child's signals blocked, the killed run reports no result to listeners that have
    // already given it up.
    const QSignalBlocker blocker(m_child);
    m_child->kill();
    m_child->waitForFinished(msec);
}

void AdbProcess::kill()
{
    // Unlike in stopAndWait(), the signals stay on, so the end of the run can still reach
    // onFinished().
    m_child->kill();
}

bool AdbProcess::waitForStarted(int msecs)
{
    return m_child->waitForStarted(msecs);
}

bool AdbProcess::waitForFinished(int msecs)
{
    return m_child->waitForFinished(msecs);
}

void AdbProcess::setProcessEnvironment(const QProcessEnvironment &environment)
{
    // Used from the next execute() on; a run already started is not affected.
    m_environment = environment;
}

void AdbProcess::setOutputLogBound(int linesPerWindow, int windowMs, const QString &source)
{
    // A new bound replaces the old one and its count. Until a bound is set, writeLog() writes each
    // line it is given.
    delete m_logBudget;
    m_logBudget = new LogLineBudget(linesPerWindow, windowMs, source, this);
}

QString AdbProcess::program() const
{
    return m_program;
}

QStringList AdbProcess::arguments() const
{
    return m_arguments;
}

int AdbProcess::exitCode() const
{
    return m_child->exitCode();
}

QProcess::ExitStatus AdbProcess::exitStatus() const
{
    return m_child->exitStatus();
}

QProcess::ProcessError AdbProcess::error() const
{
    return m_child->error();
}

QString AdbProcess::standardOutputText() const
{
    return m_standardOutput;
}

QString AdbProcess::standardErrorText() const
{
    return m_standardError;
}

const QString &AdbProcess::getAdbPath()
{
    static QString path;
    // An empty path means not yet resolved. resolveAdbPath() never returns an empty one, so the
    // search and its log entry happen once; a later change of the settings has no effect until the
    // client restarts.
    if (path.isEmpty()) {
        path = resolveAdbPath();
        appLog.write(QStringLiteral("getAdbPath"), path);
    }
    return path;
}

// Tries the adb on the search path, then the environment variable, then the configured path. The
// search path is tested by running adb, the next two only by the file being there, and the last
// resort beside the client is returned untested.
QString AdbProcess::resolveAdbPath()
{
    if (adbVersionSucceeds())
        return QStringLiteral("adb");

    const QString fromEnvironment = QString::fromLocal8Bit(qgetenv("VISTRANE_ADB_PATH"));
    if (isFile(fromEnvironment))
        return fromEnvironment;
    qDebug() << "VISTRANE_ADB_PATH" << fromEnvironment;

    const QString configured = Config::getInstance()->getAdbPath();
    if (isFile(configured))
        return configured;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/adb");
}

void AdbProcess::onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // The logs are closed before the result goes out, because a connected slot may call execute()
    // at once and the next run uses the same two logs.
    endLog(m_outputLog);
    endLog(m_errorLog);
    if (m_logBudget)
        m_logBudget->endWindow();
    // The exit code means nothing after a crash, so a normal exit is required as well.
    const bool success = exitCode == 0 && exitStatus == QProcess::NormalExit;
    emit adbProcessResult(success ? ADB_EXEC_SUCCESS : ADB_EXEC_ERROR);
    qDebug() << "adb return " << exitCode << "exit status " << exitStatus;
}

void AdbProcess::onErrorOccurred(QProcess::ProcessError error)
{
    if (error == QProcess::FailedToStart) {
        emit adbProcessResult(ADB_FAILED_TO_START);
        return;
    }
    // Covers every error but a failed start, so despite its name it can also stand for a crash of
    // an adb that was running.
    emit adbProcessResult(ADB_START_ERROR);
    qCritical().noquote()
        << QStringLiteral("qprocess start error:%1 %2").arg(program(), argumentsForLog(arguments()));
}

void AdbProcess::onStandardOutput(const QByteArray &bytes)
{
    const QString chunk = decodeChunk(bytes);
    // Kept untrimmed, since the parsers rely on the line breaks and tabs between chunks.
    keepTail(m_standardOutput, chunk);
    logChunk(m_outputLog, chunk);
}

void AdbProcess::onStandardError(const QByteArray &bytes)
{
    const QString chunk = decodeChunk(bytes);
    keepTail(m_standardError, chunk.trimmed());
    logChunk(m_errorLog, chunk);
}

// Bounds the memory of a long run by dropping the oldest characters: a text ten over kKeptChars
// loses its first ten. The parsers then see only the end of the output.
void AdbProcess::keepTail(QString &text, const QString &chunk)
{
    text += chunk;
    if (text.size() > kKeptChars)
        text.remove(0, text.size() - kKeptChars);
}

// A line cut by the chunk waits for its rest, up to a bound: output with no
// line breaks is logged in pieces.
void AdbProcess::logChunk(LineLog &log, const QString &chunk)
{
    constexpr int kLongestLine = 4096;
    log.partialLine += chunk;
    int from = 0;
    // With "ab" waiting, a chunk "c\nde" logs "abc" and leaves "de". The finished lines are
    // removed together after the loop, so the buffer is not shifted for each line.
    for (int end = log.partialLine.indexOf(QLatin1Char('\n')); end >= 0;
         end = log.partialLine.indexOf(QLatin1Char('\n'), from)) {
        logLine(log, log.partialLine.mid(from, end - from));
        from = end + 1;
    }
    log.partialLine.remove(0, from);
    // 10000 characters without a line break are logged as two pieces of 4096, and 1808 stay
    // behind.
    while (log.partialLine.size() > kLongestLine) {
        logLine(log, log.partialLine.left(kLongestLine));
        log.partialLine.remove(0, kLongestLine);
    }
}

void AdbProcess::logLine(LineLog &log, const QString &line)
{
    // Trimming also removes the carriage return of a "\r\n" ending. Blank lines are dropped before
    // the comparison, so they do not break up a series of repeats.
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return;
    // Three lines "x" followed by "y" are logged as "x", a note of 2 more times, then "y".
    if (trimmed == log.lastLine) {
        ++log.repeats;
        return;
    }
    // The note must come before the new line is written, as it speaks of the line above.
    logRepeats(log);
    log.lastLine = trimmed;
    writeLog(log, trimmed);
}

void AdbProcess::logRepeats(LineLog &log)
{
    if (log.repeats > 0)
        writeLog(log, QStringLiteral("(the line above %1 more times)").arg(log.repeats));
    log.repeats = 0;
}

void AdbProcess::writeLog(const LineLog &log, const QString &text)
{
    // Both streams and the notes on repeats draw on the same budget; a line refused by it is
    // dropped, not delayed.
    if (m_logBudget && !m_logBudget->take())
        return;
    if (log.isError)
        qWarning().noquote() << QStringLiteral("AdbProcess::error:%1").arg(text);
    else
        qInfo().noquote() << QStringLiteral("AdbProcess::out:%1").arg(text);
}

// The run ended: its last line and its repeats are told, and the next run
// starts afresh.
void AdbProcess::endLog(LineLog &log)
{
    // The unfinished line goes first, since it may be one more repeat for the note to count.
    logLine(log, log.partialLine);
    logRepeats(log);
    log.partialLine.clear();
    log.lastLine.clear();
}

// Joins the arguments for the log with the token's value replaced. The prefix is matched only at
// the start of an argument, so the token must be passed as an argument of its own.
QString AdbProcess::argumentsForLog(const QStringList &args)
{
    QStringList shown;
    for (const QString &arg : args)
        shown << (arg.startsWith(kTokenPrefix) ? kTokenPrefix + QStringLiteral("<hidden>") : arg);
    return shown.join(' ');
}

void AdbProcess::setShowTouchesEnabled(const QString &serial, bool enabled)
{
    execute(serial, {QStringLiteral("shell"), QStringLiteral("settings"), QStringLiteral("put"),
                     QStringLiteral("system"), QStringLiteral("show_touches"),
                     enabled ? QStringLiteral("1") : QStringLiteral("0")});
}

// Lets programs on this computer reach a socket of the device: adb listens on localPort and passes
// connections on to the named abstract socket.
void AdbProcess::forward(const QString &serial, quint16 localPort, const QString &deviceSocketName)
{
    execute(serial, {QStringLiteral("forward"), tcp(localPort), localAbstract(deviceSocketName)});
}

void AdbProcess::forwardPort(const QString &serial, int localPort, int devicePort)
{
    // The casts keep the low 16 bits, so 65537 would become port 1; callers must pass ports within
    // 0 to 65535.
    execute(serial, {QStringLiteral("forward"), tcp(quint16(localPort)), tcp(quint16(devicePort))});
}

void AdbProcess::forwardRemove(const QString &serial, quint16 localPort)
{
    // A forward is removed by its listening end alone, whatever it led to.
    execute(serial, {QStringLiteral("forward"), QStringLiteral("--remove"), tcp(localPort)});
}

// The opposite of forward(): the device side listens on the socket and connections come out at
// localPort here, so the device end is named first.
void AdbProcess::reverse(const QString &serial, const QString &deviceSocketName, quint16 localPort)
{
    execute(serial, {QStringLiteral("reverse"), localAbstract(deviceSocketName), tcp(localPort)});
}

void AdbProcess::reverseRemove(const QString &serial, const QString &deviceSocketName)
{
    execute(serial, {QStringLiteral("reverse"), QStringLiteral("--remove"),
                     localAbstract(deviceSocketName)});
}

void AdbProcess::push(const QString &serial, const QString &local, const QString &remote)
{
    execute(serial, {QStringLiteral("push"), local, remote});
}

void AdbProcess::install(const QString &serial, const QString &apkFile)
{
    // The -r option replaces an app that is already installed and keeps its data.
    execute(serial, {QStringLiteral("install"), QStringLiteral("-r"), apkFile});
}

void AdbProcess::removePath(const QString &serial, const QString &path)
{
    // Without a recursive option, rm removes files but not directories.
    execute(serial, {QStringLiteral("shell"), QStringLiteral("rm"), path});
}

int AdbProcess::parseAndroidVersion() const
{
    bool ok = false;
    const int version = m_standardOutput.trimmed().toInt(&ok);
    // 8 is both the lowest result and the fallback: "13" gives 13, while "7", "8.1.0", which is no
    // whole number, and empty output all give 8.
    return ok ? qMax(version, 8) : 8;
}

// The first match wins, so output with both "qcom" and "mt" gives 0. The test for "mt" accepts
// those two letters anywhere in the text; 3 means that no name was found.
int AdbProcess::parseHardwarePlatform() const
{
    if (m_standardOutput.contains(QLatin1String("qcom")))
        return 0;
    if (m_standardOutput.contains(QLatin1String("mt")))
        return 1;
    if (m_standardOutput.contains(QLatin1String("kirin")))
        return 2;
    return 3;
}

int AdbProcess::parseCpuAbi() const
{
    // Tested first because a 64-bit device may list both names, and then the 64-bit one must win.
    if (m_standardOutput.contains(QLatin1String("arm64-v8a")))
        return 0;
    if (m_standardOutput.contains(QLatin1String("armeabi-v7a")))
        return 1;
    return 2;
}

int AdbProcess::parseBrand() const
{
    // The comparison respects case, hence the two spellings of one name. Any other output, even
    // none, gives 1.
    for (const char *word : {"Xiaomi", "Redmi", "xiaomi", "POCO"}) {
        if (m_standardOutput.contains(QLatin1String(word)))
            return 0;
    }
    return 1;
}

bool AdbProcess::parseIsRoot() const
{
    // Any output counts, whatever it says, so the command run before must print to standard output
    // only on a rooted device.
    return !m_standardOutput.isEmpty();
}

QSize AdbProcess::parseScreenSize() const
{
    // Both prefixes ("Physical size: ", "Override size: ") are this long.
    constexpr int kPrefixLength = 15;
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    // An override is the size in effect, so the search starts there when one is printed; without
    // it indexOf gives -1 and the search starts at 0.
    const int start = qMax(0, m_standardOutput.indexOf(QLatin1String("Override size")));
    const QRegularExpressionMatch width = digits.match(m_standardOutput, start);
    // For "Physical size: 1080x2400" the width is found at 15, the search goes on at 0 + 15 + 4 =
    // 19, the "x", and finds 2400. Output without digits gives 0 by 0.
    const int heightFrom = start + kPrefixLength + (width.hasMatch() ? width.capturedLength() : 0);
    const QRegularExpressionMatch height = digits.match(m_standardOutput, heightFrom);
    return QSize(width.hasMatch() ? int(width.captured().toUInt()) : 0,
                 height.hasMatch() ? int(height.captured().toUInt()) : 0);
}

QString AdbProcess::parseIfconfigIp() const
{
    static const QRegularExpression inetAddr(QStringLiteral("inet addr:[\\d.]*"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = inetAddr.match(m_standardOutput);
    // "inet addr:" has 10 characters, and what follows is the address. The first match is taken,
    // so the wanted interface must be printed first or alone.
    return match.hasMatch() ? match.captured().mid(10) : QString();
}

QString AdbProcess::parseIpCommandIp() const
{
    // The four spaces are matched exactly, so output spaced otherwise gives an empty string. The
    // prefix up to the address has 14 characters.
    static const QRegularExpression wlanInet(QStringLiteral("wlan0    inet [\\d.]*"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = wlanInet.match(m_standardOutput);
    return match.hasMatch() ? match.captured().mid(14) : QString();
}

bool AdbProcess::getIsSetPort() const
{
    appLog.write(QStringLiteral("XQT: getIsSetPort: "), m_standardOutput);
    // Success is the absence of these words, so empty output also counts as a port that was set.
    for (const char *word : {"failed", "unable", "cannot"}) {
        if (m_standardOutput.contains(QLatin1String(word)))
            return false;
    }
    return true;
}

QStringList AdbProcess::parseDeviceSerials() const
{
    QStringList serials;
    for (const QString &line : nonEmptyLines(m_standardOutput)) {
        const QStringList fields = line.split('\t', Qt::SkipEmptyParts);
        // Expects the short device list, with a tab between serial and state. The heading has no
        // tab and gives one field; devices in another state, such as "offline" or "unauthorized",
        // are left out.
        if (fields.size() == 2 && fields[1] == QLatin1String("device"))
            serials << fields[0];
    }
    return serials;
}

QMap<QString, QString> AdbProcess::parseDeviceMap() const
{
    static const QRegularExpression separators(QStringLiteral("[\\r\\s]+"));
    const QString modelPrefix = QStringLiteral("model:");
    QMap<QString, QString> devices;
    for (const QString &line : nonEmptyLines(m_standardOutput)) {
        const QStringList fields = line.split(separators, Qt::SkipEmptyParts);
        // Expects the long device list. The heading "List of devices attached" also has four
        // fields, and it is the test for "device" in second place that rejects it.
        if (fields.size() <= 3 || fields[1] != QLatin1String("device"))
            continue;
        // The model field is not at the same place on every platform: real
        // adb puts a "usb:" field before it where it knows the port.
        QString model;
        for (const QString &field : fields.mid(2)) {
            if (field.startsWith(modelPrefix)) {
                model = field.mid(modelPrefix.size());
                break;
            }
        }
        // A device without a model field is still listed, with an empty model.
        devices.insert(fields[0], model);
    }
    return devices;
}

QVector<CpuPolicy> AdbProcess::parseCpuPolicies() const
{
    QVector<CpuPolicy> policies;
    for (const QString &rawLine : m_standardOutput.split('\n')) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        CpuPolicy policy;
        // The numbers must be parted by single spaces: an empty or unreadable part becomes CPU 0
        // and adds to the count.
        for (const QString &part : line.split(' '))
            policy.cpus << part.toInt();
        policy.count = policy.cpus.size();
        // Counted from the sizes, not read from the numbers: after a line "0 1 2 3" the next
        // policy starts 4 cores further on. The lines must therefore come in core order and
        // without gaps.
        if (!policies.isEmpty())
            policy.firstCore = policies.last().firstCore + policies.last().count;
        policies << policy;
    }
    return policies;
}
