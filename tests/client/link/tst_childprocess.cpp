// Both ways of starting a child, against the same cases: posix_spawn (the
// start on Linux) and QProcess (the start elsewhere, and on a kernel
// without process descriptors).
#include "childprocess.h"
#include "qtchildprocess.h"
#include "spawnedprocess.h"

#include <QtTest>

#include <cerrno>
#include <memory>

#include <signal.h>
#include <sys/types.h>

namespace {

// What a child reported, in order: "started", "error N", "out TEXT",
// "err TEXT", "finished CODE STATUS".
class Recorder
{
public:
    // The connections capture this object, so a recorder has to be made before start, or early
    // signals are missed, and must stay in place for as long as the child may signal.
    explicit Recorder(ChildProcess &child)
    {
        QObject::connect(&child, &ChildProcess::started, [this] { events << QStringLiteral("started"); });
        QObject::connect(&child, &ChildProcess::errorOccurred,
                         [this](QProcess::ProcessError error) { events << QStringLiteral("error %1").arg(error); });
        // Chunks are joined and kept out of the event list, because how the output is divided into
        // reads varies from run to run.
        QObject::connect(&child, &ChildProcess::standardOutputRead, [this](const QByteArray &chunk) {
            output += chunk;
            // Stays set once a chunk has come after the end, even if further chunks follow.
            outputChunkAfterEnd |= ended;
        });
        QObject::connect(&child, &ChildProcess::standardErrorRead,
                         [this](const QByteArray &chunk) { error += chunk; });
        QObject::connect(&child, &ChildProcess::finished, [this](int code, QProcess::ExitStatus status) {
            // The status is written as its number: 0 for a normal exit, 1 for a crash. After a
            // crash, the code is the number of the signal.
            events << QStringLiteral("finished %1 %2").arg(code).arg(status);
            ended = true;
        });
    }

    QStringList events;
    QByteArray output;
    QByteArray error;
    bool ended = false;
    bool outputChunkAfterEnd = false;
};

// Any name other than "spawn" gives the QProcess variant, so a new backend needs a branch of its
// own here.
std::unique_ptr<ChildProcess> makeChild(const QString &backend)
{
    if (backend == QLatin1String("spawn"))
        return std::make_unique<SpawnedProcess>();
    return std::make_unique<QtChildProcess>();
}

// An absolute path, so the shell is found without a search, even for a child whose given
// environment has no PATH.
const QString kShell = QStringLiteral("/bin/sh");
// The children that must outlive a check end in "exec cat": it waits on the
// standard input, which stays open, so they run until they are killed.

bool processGone(pid_t pid)
{
    // Signal 0 sends nothing and just asks whether the process exists. One that has ended but has
    // not been reaped still exists, so ESRCH shows that it was reaped too.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

// QtTest finds a table by the name of its test, so the tests that need nothing but the backend
// each have a one-line _data slot that calls backends().
class TestChildProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void reportsRuns_data();
    void reportsRuns();
    void reportsFailedStartsFromTheEventLoop_data();
    void reportsFailedStartsFromTheEventLoop();
    void killReportsACrash_data() { backends(); }
    void killReportsACrash();
    void handsOnAllOutputBeforeTheEnd_data() { backends(); }
    void handsOnAllOutputBeforeTheEnd();
    void waitEndsWithTheRunItWaitsFor_data() { backends(); }
    void waitEndsWithTheRunItWaitsFor();
    void timedWaitLeavesTheRunGoing_data() { backends(); }
    void timedWaitLeavesTheRunGoing();
    void refusesAStartWhileRunning_data() { backends(); }
    void refusesAStartWhileRunning();
    void givesTheChildItsChannelsAndEnvironment_data() { backends(); }
    void givesTheChildItsChannelsAndEnvironment();
    void destroyingARunningChildEndsIt_data() { backends(); }
    void destroyingARunningChildEndsIt();

private:
    static void backends();
    QTemporaryDir m_dir;
};

void TestChildProcess::initTestCase()
{
    // The posix_spawn rows need this support. A failure here ends the test program's run before
    // any of the cases.
    QVERIFY(SpawnedProcess::isSupported());
    QVERIFY(m_dir.isValid());
    // The client ignores SIGPIPE for its sockets; children must not inherit that.
    ::signal(SIGPIPE, SIG_IGN);
}

void TestChildProcess::backends()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("posix_spawn") << "spawn";
    QTest::newRow("QProcess") << "qprocess";
}

void TestChildProcess::reportsRuns_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("error");
    for (const char *backend : {"spawn", "qprocess"}) {
        // The doubled backslash hands \n to the shell's printf, which makes the line break.
        // Neither text ends in one, so an unfinished last line has to arrive as well.
        QTest::addRow("%s: success", backend)
            << backend << "printf 'one\\ntwo'; printf oops >&2" << QStringList{"started", "finished 0 0"}
            << QByteArray("one\ntwo") << QByteArray("oops");
        QTest::addRow("%s: exit code 3", backend)
            << backend << "exit 3" << QStringList{"started", "finished 3 0"} << QByteArray() << QByteArray();
        QTest::addRow("%s: exit code 255", backend)
            << backend << "echo x; exit 255" << QStringList{"started", "finished 255 0"} << QByteArray("x\n")
            << QByteArray();
        // A crash: QProcess::Crashed (1), then the end with the signal and CrashExit.
        QTest::addRow("%s: killed by a signal", backend)
            << backend << "kill -TERM $$" << QStringList{"started", "error 1", "finished 15 1"} << QByteArray()
            << QByteArray();
    }
}

void TestChildProcess::reportsRuns()
{
    QFETCH(QString, backend);
    QFETCH(QString, script);
    QFETCH(QStringList, events);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, error);
    const auto child = makeChild(backend);
    Recorder recorder(*child);
    child->start(kShell, {"-c", script}, {});
    // Already true directly after start, before the event loop has turned or the start has been
    // reported.
    QVERIFY(child->isRunning());
    QVERIFY(child->waitForFinished(10000));
    QCOMPARE(recorder.events, events);
    QCOMPARE(recorder.output, output);
    QCOMPARE(recorder.error, error);
    QVERIFY(!child->isRunning());
    // Builds the last event again from the getters, so what they say after the run has to agree
    // with what the signal carried.
    QCOMPARE(QStringLiteral("finished %1 %2").arg(child->exitCode()).arg(child->exitStatus()), events.last());
    QCOMPARE(child->error(), events.contains("error 1") ? QProcess::Crashed : QProcess::UnknownError);
    // Nothing more comes from the event loop.
    QCoreApplication::processEvents();
    QCOMPARE(recorder.events, events);
}

void TestChildProcess::reportsFailedStartsFromTheEventLoop_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("waited");
    // The rows cover a name looked up on the search path, a missing path, a file without execute
    // permission and a folder. Both backends must report all of them in the same way.
    for (const char *backend : {"spawn", "qprocess"}) {
        QTest::addRow("%s: not on the search path, seen by the event loop", backend)
            << backend << "quor-no-such-program" << false;
        QTest::addRow("%s: missing path, seen by a wait", backend) << backend << "<dir>/missing" << true;
        QTest::addRow("%s: a file that is not executable", backend) << backend << "<dir>/plain" << false;
        QTest::addRow("%s: a folder", backend) << backend << "<dir>" << true;
    }
}

void TestChildProcess::reportsFailedStartsFromTheEventLoop()
{
    QFETCH(QString, backend);
    QFETCH(QString, program);
    QFETCH(bool, waited);
    // Its first line would make it a runnable script; the execute permission alone is missing, as
    // QFile does not set it.
    QFile plain(m_dir.filePath("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\n");
    plain.close();

    const auto child = makeChild(backend);
    Recorder recorder(*child);
    child->start(program.replace("<dir>", m_dir.path()), {}, {});
    // Nothing may be reported from inside start(), so a caller can finish its own work after the
    // call before it hears of the failure.
    QCOMPARE(recorder.events, QStringList());
    // A wait returns false, as there was no run to finish, but it still has to deliver the error.
    // Without a wait, the event loop does so.
    if (waited)
        QVERIFY(!child->waitForFinished(10000));
    else
        QTRY_VERIFY(!recorder.events.isEmpty());
    QCOMPARE(recorder.events, QStringList{"error 0"});
    QCOMPARE(child->error(), QProcess::FailedToStart);
    QVERIFY(!child->isRunning());
    QVERIFY(!child->waitForStarted(1000));
    // An error already delivered by the wait must not come a second time from the event loop.
    QCoreApplication::processEvents();
    QCOMPARE(recorder.events, QStringList{"error 0"});

    // The same object runs the next program.
    child->start(kShell, {"-c", "exit 0"}, {});
    QVERIFY(child->waitForFinished(10000));
    QCOMPARE(recorder.events, QStringList({"error 0", "started", "finished 0 0"}));
    // The new start has cleared the error of the failed one.
    QCOMPARE(child->error(), QProcess::UnknownError);
}

void TestChildProcess::killReportsACrash()
{
    QFETCH(QString, backend);
    const auto child = makeChild(backend);
    Recorder recorder(*child);
    child->start(kShell, {"-c", "echo ready; exec cat"}, {});
    // Waits until the shell has run its first command, so the kill meets a working child and not
    // one still being started.
    QTRY_COMPARE(recorder.output, QByteArray("ready\n"));
    child->kill();
    QTRY_VERIFY(recorder.ended);
    // 9 is the number of SIGKILL. The crash is reported before the end, so a receiver of the end
    // can already rely on the error.
    QCOMPARE(recorder.events, QStringList({"started", "error 1", "finished 9 1"}));
    QVERIFY(!child->isRunning());
}

// More than a pipe holds, written just before the end: all of it comes,
// before the end is reported, whether the end is seen by the event loop or
// by a wait.
void TestChildProcess::handsOnAllOutputBeforeTheEnd()
{
    QFETCH(QString, backend);
    // tr turns the zero bytes into 300000 letters x, well above the 64 KiB a Linux pipe holds by
    // default. The child can end only after most of it has been read, and the remainder must still
    // be collected.
    const QString script = QStringLiteral("head -c 300000 /dev/zero | tr '\\0' x; printf end >&2");
    for (const bool wait : {false, true}) {
        const auto child = makeChild(backend);
        Recorder recorder(*child);
        child->start(kShell, {"-c", script}, {});
        if (wait)
            QVERIFY(child->waitForFinished(10000));
        else
            QTRY_VERIFY_WITH_TIMEOUT(recorder.ended, 10000);
        QCOMPARE(recorder.output, QByteArray(300000, 'x'));
        QCOMPARE(recorder.error, QByteArray("end"));
        QVERIFY(!recorder.outputChunkAfterEnd);
    }
}

// A receiver of the end starts the next run from inside a caller's wait:
// the wait returns at the end of the run it began with.
void TestChildProcess::waitEndsWithTheRunItWaitsFor()
{
    QFETCH(QString, backend);
    const auto child = makeChild(backend);
    Recorder recorder(*child);
    bool next = true;
    // Connected after the recorder, and Qt calls receivers in the order of connection, so the
    // first end is recorded before the next start. std::exchange gives true just once, which keeps
    // the end of the second run from starting a third.
    QObject::connect(child.get(), &ChildProcess::finished, [&] {
        if (std::exchange(next, false))
            child->start(kShell, {"-c", "exec cat"}, {});
    });
    child->start(kShell, {"-c", "exit 4"}, {});
    // Returns true for the run with code 4, although by then the second one is under way. A wait
    // that looked only at whether something is running would go on until its time is up.
    QVERIFY(child->waitForFinished(10000));
    QCOMPARE(recorder.events.first(), QStringLiteral("started"));
    QCOMPARE(recorder.events.at(1), QStringLiteral("finished 4 0"));
    QVERIFY(child->isRunning());
    child->kill();
    QVERIFY(child->waitForFinished(10000));
    QCOMPARE(recorder.events, QStringList({"started", "finished 4 0", "started", "error 1", "finished 9 1"}));
}

void TestChildProcess::timedWaitLeavesTheRunGoing()
{
    QFETCH(QString, backend);
    const auto child = makeChild(backend);
    Recorder recorder(*child);
    child->start(kShell, {"-c", "exec cat"}, {});
    QVERIFY(child->waitForStarted(10000));
    // The time runs out with false, and the event list checked below shows that this is not
    // reported as an error.
    QVERIFY(!child->waitForFinished(50));
    QVERIFY(child->isRunning());
    QCOMPARE(recorder.events, QStringList{"started"});
    child->kill();
    QVERIFY(child->waitForFinished(10000));
}

void TestChildProcess::refusesAStartWhileRunning()
{
    QFETCH(QString, backend);
    const auto child = makeChild(backend);
    Recorder recorder(*child);
    // read waits for a line that never comes, so this child is sure to be running when the second
    // start is tried.
    child->start(kShell, {"-c", "read line; echo \"$line\""}, {});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("already running"));
    child->start(kShell, {"-c", "echo second"}, {});
    QVERIFY(child->waitForStarted(10000));
    child->kill();
    QVERIFY(child->waitForFinished(10000));
    // The events are those of a single run, and the empty output shows that the second script was
    // never started.
    QCOMPARE(recorder.events, QStringList({"started", "error 1", "finished 9 1"}));
    QCOMPARE(recorder.output, QByteArray());
}

// Standard input is a pipe left open, as in QProcess's read-write mode; the
// environment is the client's unless one is given; no signal is blocked
// and SIGPIPE has its default action.
void TestChildProcess::givesTheChildItsChannelsAndEnvironment()
{
    QFETCH(QString, backend);
    qputenv("QUOR_CHILD_TEST", "inherited");
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    // Blocks a signal in this thread because a child inherits the mask of the thread that starts
    // it. The spawn start has to clear it, or SIGUSR1 would show up in SigBlk.
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    const QString script = QStringLiteral(
        "[ -p /dev/stdin ] && echo stdin-pipe; echo \"$QUOR_CHILD_TEST\"; "
        "grep -E '^Sig(Blk|Ign)' /proc/self/status");
    auto run = [&](const QProcessEnvironment &environment) {
        const auto child = makeChild(backend);
        Recorder recorder(*child);
        child->start(kShell, {"-c", script}, environment);
        return child->waitForFinished(10000) ? QString::fromLatin1(recorder.output).split('\n') : QStringList();
    };
    // An empty environment stands for the client's own, so the child sees "inherited"; the second
    // run gets "given" from a set that replaces it.
    const QStringList inherited = run({});
    QProcessEnvironment given;
    given.insert("QUOR_CHILD_TEST", "given");
    const QStringList lines = run(given);
    // Undone before the first comparison, since a failed one returns at once and would leave the
    // signal blocked for the tests that follow.
    pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
    qunsetenv("QUOR_CHILD_TEST");

    QCOMPARE(inherited.mid(0, 2), QStringList({"stdin-pipe", "inherited"}));
    QCOMPARE(lines.mid(0, 2), QStringList({"stdin-pipe", "given"}));
    // grep's own masks: what it inherited through the shell.
    const QString blockedMask = lines.filter(QRegularExpression("^SigBlk")).value(0).section('\t', 1);
    const QString ignoredMask = lines.filter(QRegularExpression("^SigIgn")).value(0).section('\t', 1);
    // Signal n is bit n - 1 of the mask: SIGPIPE is 13 on Linux, so the bit is 1000 in
    // hexadecimal. An ignored signal stays ignored through exec, so a zero here means that the
    // start has reset it.
    const quint64 sigpipeBit = quint64(1) << (SIGPIPE - 1);
    QCOMPARE(ignoredMask.toULongLong(nullptr, 16) & sigpipeBit, quint64(0));
    if (backend == QLatin1String("spawn"))
        QCOMPARE(blockedMask.toULongLong(nullptr, 16), quint64(0));
}

// No process is left behind: destroying the object kills and reaps its child.
void TestChildProcess::destroyingARunningChildEndsIt()
{
    QFETCH(QString, backend);
    auto child = makeChild(backend);
    Recorder recorder(*child);
    child->start(kShell, {"-c", "echo $$; exec cat"}, {});
    // Waits for the line break, so that the number is complete before it is read. $$ is the
    // shell's process id, and exec hands the same id on to cat.
    QTRY_VERIFY(recorder.output.endsWith('\n'));
    const pid_t pid = recorder.output.trimmed().toInt();
    QVERIFY(pid > 0);
    child.reset();
    // Checked straight after the reset, with no waiting, so the destructor itself has to see the
    // process through to its end.
    QVERIFY(processGone(pid));
    // The kill during destruction is not reported: no error and no end follow the start.
    QCOMPARE(recorder.events, QStringList{"started"});
}

// A QCoreApplication is enough here; the tests need its event loop but no display.
QTEST_GUILESS_MAIN(TestChildProcess)
#include "tst_childprocess.moc"
