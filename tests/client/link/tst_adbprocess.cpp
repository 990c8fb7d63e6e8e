/*
 * Drives AdbProcess against a shell script that takes the place of adb, and checks its argument
 * lists, result signals, kept output, log text and choice of the adb path. initTestCase has to
 * come first: it writes the script into a temporary folder, puts that folder at the front of PATH
 * and settles the path that later runs use. The tests steer the script through FAKE_ADB_
 * variables, put into a copy of the environment that is handed to one AdbProcess. Parser results
 * are turned into text, so that a single table of rows can cover parsers with different return
 * types.
 */
#include "adbprocess.h"
#include "../messagelog.h"

#include <QtTest>

namespace {

// A stand-in adb on PATH: "version" answers with FAKE_ADB_VERSION_EXIT, any
// other call prints the file FAKE_ADB_OUTPUT, its arguments when FAKE_ADB_ARGS
// is set, FAKE_ADB_ERROR and the file FAKE_ADB_ERROR_OUTPUT on standard
// error, and exits with FAKE_ADB_EXIT.
const char *kFakeAdb = R"(#!/bin/sh
if [ "$1" = version ]; then exit "${FAKE_ADB_VERSION_EXIT:-0}"; fi
if [ -n "$FAKE_ADB_OUTPUT" ]; then cat "$FAKE_ADB_OUTPUT"; fi
if [ -n "$FAKE_ADB_ARGS" ]; then printf '%s\n' "$@"; fi
if [ -n "$FAKE_ADB_ERROR" ]; then printf '%s' "$FAKE_ADB_ERROR" >&2; fi
if [ -n "$FAKE_ADB_ERROR_OUTPUT" ]; then cat "$FAKE_ADB_ERROR_OUTPUT" >&2; fi
if [ -n "$FAKE_ADB_SLEEP" ]; then exec sleep "$FAKE_ADB_SLEEP"; fi
exit "${FAKE_ADB_EXIT:-0}"
)";

using Results = QList<AdbProcess::ADB_EXEC_RESULT>;

// Writes a policy as first core, count and core list, so cores 4, 5 and 6 give "4/3/4,5,6". The
// count is printed beside the list because the two are separate fields, and a row can then pin
// both.
QString describe(const QVector<CpuPolicy> &policies)
{
    QStringList parts;
    for (const CpuPolicy &policy : policies) {
        QStringList cpus;
        for (int cpu : policy.cpus)
            cpus << QString::number(cpu);
        parts << QStringLiteral("%1/%2/%3").arg(policy.firstCore).arg(policy.count).arg(cpus.join(','));
    }
    return parts.join(' ');
}

QString describe(const QMap<QString, QString> &devices)
{
    QStringList parts;
    for (auto it = devices.cbegin(); it != devices.cend(); ++it)
        parts << it.key() + "=" + it.value();
    return parts.join(' ');
}

// Applies the parser a test row names to the output the instance already holds. A name without a
// branch gives a text that no row expects, so a mistyped row fails instead of passing unnoticed.
QString runParser(const AdbProcess &adb, const QString &parser)
{
    if (parser == "androidVersion")
        return QString::number(adb.parseAndroidVersion());
    if (parser == "hardware")
        return QString::number(adb.parseHardwarePlatform());
    if (parser == "abi")
        return QString::number(adb.parseCpuAbi());
    if (parser == "brand")
        return QString::number(adb.parseBrand());
    if (parser == "root")
        return adb.parseIsRoot() ? "true" : "false";
    if (parser == "screen") {
        // A default-constructed QSize would print as -1x-1, so the rows that expect 0 for a
        // missing number also require the parser to fill in real zeros.
        const QSize size = adb.parseScreenSize();
        return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    }
    if (parser == "ifconfig")
        return adb.parseIfconfigIp();
    if (parser == "ip")
        return adb.parseIpCommandIp();
    if (parser == "connect")
        return adb.getIsSetPort() ? "true" : "false";
    if (parser == "serials")
        return adb.parseDeviceSerials().join(' ');
    if (parser == "devices")
        return describe(adb.parseDeviceMap());
    if (parser == "policies")
        return describe(adb.parseCpuPolicies());
    return "<unknown parser>";
}

} // namespace

// QtTest runs initTestCase first and then the slots in the order declared here, pairing a slot
// with its _data function by name. The slots share the folder and the script, so a test that moves
// the script or changes the process environment has to put it back.
class TestAdbProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parsesOutput_data();
    void parsesOutput();
    void buildsArguments_data();
    void buildsArguments();
    void reportsRuns_data();
    void reportsRuns();
    void keepsOutputTexts();
    void longOutputCostsABoundedTailAndLogsRepeatsOnce_data();
    void longOutputCostsABoundedTailAndLogsRepeatsOnce();
    void boundedOutputLogCountsWhatItLeavesOut();
    void stopAndWaitLeavesIdleInstanceWithoutResults();
    void masksTokenInLogText();
    void choosesAdbPath_data();
    void choosesAdbPath();
    void reportsMissingExecutable();

private:
    // Runs one call of the fake adb and waits for its end.
    Results run(AdbProcess &adb, const QProcessEnvironment &env, const QString &serial,
                const QStringList &args);
    QProcessEnvironment environment() const;

    // Holds the script, the configuration and the files the script prints. It is deleted with all
    // its contents when the test object goes.
    QTemporaryDir m_dir;
    QString m_fakeAdb;
};

// The steps build on each other: the script has to be complete, executable and first on PATH, and
// the configuration written, before the closing getAdbPath call makes its choice.
void TestAdbProcess::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkdir("bin"));
    m_fakeAdb = m_dir.filePath("bin/adb");
    QFile script(m_fakeAdb);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(kFakeAdb);
    // Closing flushes QFile's buffer, so the whole script is on disk before the first run reads
    // it.
    script.close();
    // QFile creates files without execute permission, and a search along PATH passes over a file
    // that cannot be executed.
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    // The new folder goes in front, so this script is found ahead of an installed adb. The old
    // entries stay, because the script itself needs cat and sleep.
    qputenv("PATH", QFile::encodeName(m_dir.filePath("bin")) + ":" + qgetenv("PATH"));
    qputenv("VISTRANE_CONFIG_PATH", QFile::encodeName(m_dir.path()));
    QFile ini(m_dir.filePath("config.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The configured path names a file that is not created here. choosesAdbPath creates or removes
    // it row by row, to show when this setting counts.
    ini.write("[common]\nAdbPath=" + QFile::encodeName(m_dir.filePath("configured-adb")) + "\n");
    ini.close();
    // FAKE_ADB_VERSION_EXIT is not set here, so the script answers "version" with 0 and the bare
    // name is chosen. The runs in the other tests rely on this choice.
    QCOMPARE(AdbProcess::getAdbPath(), QStringLiteral("adb"));
}

// Gives a new copy on every call, with the PATH set in initTestCase. Variables a test inserts stay
// in its own copy and do not reach the next test.
QProcessEnvironment TestAdbProcess::environment() const
{
    return QProcessEnvironment::systemEnvironment();
}

// The outcome of the wait is not returned; a run that failed to start or did not end in time shows
// as a result list other than the expected one.
Results TestAdbProcess::run(AdbProcess &adb, const QProcessEnvironment &env, const QString &serial,
                            const QStringList &args)
{
    Results results;
    // Connected before execute, so that a result emitted while the command is being started is
    // recorded too.
    const QMetaObject::Connection connection = connect(
        &adb, &AdbProcess::adbProcessResult, [&results](AdbProcess::ADB_EXEC_RESULT r) { results << r; });
    adb.setProcessEnvironment(env);
    adb.execute(serial, args);
    adb.waitForFinished(10000);
    // The lambda refers to the local list. If the connection stayed, a second run on the same
    // instance, as in keepsOutputTexts, would append to a list that no longer exists.
    disconnect(connection);
    return results;
}

// Rows hold a parser name for runParser, the exact text adb prints, and the result as text. Line
// breaks and CR LF are part of the input, since the parsers get the text untrimmed.
void TestAdbProcess::parsesOutput_data()
{
    QTest::addColumn<QString>("parser");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("expected");

    QTest::newRow("physical size") << "screen" << "Physical size: 1080x2340\n" << "1080x2340";
    // Both sizes are present and the override is expected, so the parser may not simply stop at
    // the first size it meets.
    QTest::newRow("override wins") << "screen" << "Physical size: 1080x2340\nOverride size: 720x1560\n"
                                   << "720x1560";
    QTest::newRow("no size") << "screen" << "" << "0x0";
    // The width is still taken when the height is missing; the missing part reads as 0.
    QTest::newRow("width only") << "screen" << "Physical size: 1080" << "1080x0";

    // Releases 7.1.2 and 6 and an empty output all give 8, while 11, 13 and 14 come through
    // unchanged. A line break or CR LF after the number must not spoil it.
    QTest::newRow("release 7.1.2") << "androidVersion" << "7.1.2\n" << "8";
    QTest::newRow("release 6") << "androidVersion" << "6" << "8";
    QTest::newRow("release 11") << "androidVersion" << "11" << "11";
    QTest::newRow("release 13 with line break") << "androidVersion" << "13\n" << "13";
    QTest::newRow("release 14 with CR LF") << "androidVersion" << "14\r\n" << "14";
    QTest::newRow("no release") << "androidVersion" << "" << "8";

    // The expected digits are the numeric values the parser returns, so renumbering the platforms
    // breaks these rows.
    QTest::newRow("mediatek") << "hardware" << "mt6893\n" << "1";
    QTest::newRow("qualcomm") << "hardware" << "qcom\n" << "0";
    QTest::newRow("kirin") << "hardware" << "kirin990" << "2";
    QTest::newRow("exynos") << "hardware" << "exynos" << "3";
    // The text contains both "mt" and "qcom" and must give 0, as plain "qcom" does. The test for
    // qcom therefore has to come before the one for mt.
    QTest::newRow("qcom before mt") << "hardware" << "mt-qcom" << "0";

    QTest::newRow("arm64") << "abi" << "arm64-v8a\n" << "0";
    QTest::newRow("arm32") << "abi" << "armeabi-v7a\n" << "1";
    QTest::newRow("x86_64") << "abi" << "x86_64\n" << "2";

    // Case matters for this parser: "POCO" gives 0, but "poco" gives 1, the same as samsung.
    QTest::newRow("Redmi") << "brand" << "Redmi\n" << "0";
    QTest::newRow("POCO") << "brand" << "POCO" << "0";
    QTest::newRow("xiaomi") << "brand" << "xiaomi" << "0";
    QTest::newRow("poco lower case") << "brand" << "poco" << "1";
    QTest::newRow("samsung") << "brand" << "samsung" << "1";

    QTest::newRow("root") << "root" << "uid=0(root) gid=0(root)\n" << "true";
    // Empty output, as from a command that printed nothing, counts as not root.
    QTest::newRow("not root") << "root" << "" << "false";

    QTest::newRow("ifconfig") << "ifconfig"
                              << "wlan0     Link encap:Ethernet  HWaddr 02:00:00:00:00:00\n"
                                 "          inet addr:192.168.1.23  Bcast:192.168.1.255  Mask:255.255.255.0\n"
                              << "192.168.1.23";
    // The label is matched whatever its case, and the address ends at the space, leaving out the
    // "x" behind it.
    QTest::newRow("ifconfig upper case") << "ifconfig" << "INET ADDR:10.0.0.9 x" << "10.0.0.9";
    QTest::newRow("ifconfig without address") << "ifconfig" << "wlan0: No such device\n" << "";

    QTest::newRow("ip -o a") << "ip"
                             << "1: lo    inet 127.0.0.1/8 scope host lo\n"
                                "3: wlan0    inet 192.168.1.23/24 brd 192.168.1.255 scope global wlan0\n"
                             << "192.168.1.23";
    QTest::newRow("ip -o a without wlan0") << "ip" << "1: lo    inet 127.0.0.1/8 scope host lo\n" << "";

    // The answer is drawn from the wording of the output. The rows with "failed", "cannot" and
    // "unable" give false; both forms of "connected to" give true.
    QTest::newRow("connected") << "connect" << "connected to 192.168.1.23:2407\n" << "true";
    QTest::newRow("already connected") << "connect" << "already connected to 192.168.1.23:2407" << "true";
    QTest::newRow("failed") << "connect" << "failed to connect to '192.168.1.23:2407': Connection refused"
                            << "false";
    QTest::newRow("cannot") << "connect" << "cannot connect to 192.168.1.23:2407: No route to host" << "false";
    QTest::newRow("unable") << "connect" << "unable to connect to 192.168.1.23:2407" << "false";
    // Without any failure wording the answer is true, and that includes no output at all.
    QTest::newRow("empty connect output") << "connect" << "" << "true";

    // Two of the three entries are kept: the emulator is offline and drops out. The heading and
    // the blank line at the end add nothing either.
    QTest::newRow("serials") << "serials"
                             << "List of devices attached\nR58M12ABCDE\tdevice\n"
                                "emulator-5554\toffline\n127.0.0.2:2407\tdevice\n\n"
                             << "R58M12ABCDE 127.0.0.2:2407";
    QTest::newRow("serials with CR LF") << "serials"
                                        << "List of devices attached\r\nR58M12ABCDE\tdevice\r\n\r\n"
                                        << "R58M12ABCDE";
    // Here the text after the tab is more than the bare word "device", so the entry is not taken.
    // Long listings are the business of the "devices" parser.
    QTest::newRow("serials of a long listing") << "serials"
                                               << "R58M12ABCDE\tdevice usb:1-1 product:x model:y\n" << "";

    // Without a usb field the model is the fourth field of the line; in the next row it is the
    // fifth. The parser therefore cannot rely on one fixed position.
    QTest::newRow("long listing without usb field")
        << "devices"
        << "List of devices attached\nR58M12ABCDE            device product:a52q model:SM_A525F device:a52q "
           "transport_id:1\n\n"
        << "R58M12ABCDE=SM_A525F";
    QTest::newRow("long listing with usb field")
        << "devices"
        << "List of devices attached\r\nR58M12ABCDE            device usb:1-4 product:a52q model:SM_A525F "
           "device:a52q transport_id:1\r\n127.0.0.2:2407         device product:p model:Pixel_7 device:d "
           "transport_id:2\r\n\r\n"
        << "127.0.0.2:2407=Pixel_7 R58M12ABCDE=SM_A525F";
    // AAA and BBB are in the wrong state. CCC is in the right state and even has a model, but its
    // line has just three fields, which is too few to be accepted.
    QTest::newRow("offline, unauthorized and short lines add nothing")
        << "devices"
        << "List of devices attached\nAAA offline product:a model:A device:a\n"
           "BBB unauthorized usb:1-1 transport_id:3\nCCC device model:C\n"
        << "";
    QTest::newRow("same serial twice keeps the later model")
        << "devices" << "AAA device product:a model:First device:a\nAAA device product:a model:Second device:a\n"
        << "AAA=Second";

    // One line is one policy, and its first number is the first core: "4 5 6" becomes 4/3/4,5,6.
    // Groups may differ in size, down to the single core 7.
    QTest::newRow("three policies") << "policies" << "0 1 2 3\n4 5 6\n7\n" << "0/4/0,1,2,3 4/3/4,5,6 7/1/7";
    QTest::newRow("two policies") << "policies" << "0 1 2 3\n4 5 6 7\n" << "0/4/0,1,2,3 4/4/4,5,6,7";
    QTest::newRow("one policy") << "policies" << "0 1 2 3 4 5 6 7" << "0/8/0,1,2,3,4,5,6,7";
    QTest::newRow("policies with CR LF") << "policies" << "0 1\r\n2 3\r\n" << "0/2/0,1 2/2/2,3";
    // A part that is no number still counts and reads as 0, so "0 x" gives count 2 and cores 0,0.
    // The blank line adds no policy.
    QTest::newRow("parts that are no number") << "policies" << "0 x\n\n2\n" << "0/2/0,0 2/1/2";
    QTest::newRow("nothing") << "policies" << "" << "";
}

// The text takes the full way through a child process and its pipe instead of being handed to the
// parser directly, so the decoding and keeping of output are covered as well.
void TestAdbProcess::parsesOutput()
{
    QFETCH(QString, parser);
    QFETCH(QString, output);
    QFETCH(QString, expected);

    QFile file(m_dir.filePath("output.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(output.toUtf8());
    file.close();

    AdbProcess adb;
    QProcessEnvironment env = environment();
    env.insert("FAKE_ADB_OUTPUT", file.fileName());
    QCOMPARE(run(adb, env, "R58M12ABCDE", {"shell", "any"}),
             Results({AdbProcess::ADB_STARTED, AdbProcess::ADB_EXEC_SUCCESS}));
    QCOMPARE(adb.standardOutputText(), output);
    QCOMPARE(runParser(adb, parser), expected);
    // Compared a second time because parsing must leave the kept text as it was; otherwise the
    // result of a second parser would depend on which one ran first.
    QCOMPARE(adb.standardOutputText(), output);
}

// The expected lists are what the script receives, without the program name. Since it prints one
// argument per line, the borders between arguments are checked too.
void TestAdbProcess::buildsArguments_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("execute with serial") << "execute" << "S1" << QStringList{"-s", "S1", "shell", "id"};
    // An empty serial drops the whole "-s" pair; passing an empty argument on would change what
    // adb sees.
    QTest::newRow("execute without serial") << "execute" << "" << QStringList{"shell", "id"};
    QTest::newRow("show touches on") << "touchesOn" << "S1"
                                     << QStringList{"-s", "S1", "shell", "settings", "put", "system",
                                                    "show_touches", "1"};
    QTest::newRow("show touches off") << "touchesOff" << "S1"
                                      << QStringList{"-s", "S1", "shell", "settings", "put", "system",
                                                     "show_touches", "0"};
    QTest::newRow("forward") << "forward" << "S1"
                             << QStringList{"-s", "S1", "forward", "tcp:27183", "localabstract:scrcpy"};
    QTest::newRow("forward port") << "forwardPort" << "S1"
                                  << QStringList{"-s", "S1", "forward", "tcp:7777", "tcp:4396"};
    // The test passes 65537 and -1. Cut to 16 bits, 65537 - 65536 leaves 1, and -1 becomes 65535.
    QTest::newRow("forward port wraps to 16 bits") << "forwardPortWide" << "S1"
                                                   << QStringList{"-s", "S1", "forward", "tcp:1", "tcp:65535"};
    QTest::newRow("forward remove") << "forwardRemove" << "S1"
                                    << QStringList{"-s", "S1", "forward", "--remove", "tcp:7777"};
    // The order is the opposite of forward's: the socket name comes first here and the tcp port
    // second. The localabstract prefix is added by AdbProcess in both.
    QTest::newRow("reverse") << "reverse" << "S1"
                             << QStringList{"-s", "S1", "reverse", "localabstract:scrcpy", "tcp:27183"};
    QTest::newRow("reverse remove") << "reverseRemove" << "S1"
                                    << QStringList{"-s", "S1", "reverse", "--remove", "localabstract:scrcpy"};
    // The local path contains a space and has to arrive as one argument. Were it split, the script
    // would print two lines for it.
    QTest::newRow("push") << "push" << "S1"
                          << QStringList{"-s", "S1", "push", "/tmp/a file", "/data/local/tmp"};
    QTest::newRow("install") << "install" << "S1" << QStringList{"-s", "S1", "install", "-r", "app.apk"};
    QTest::newRow("remove path") << "removePath" << "S1"
                                 << QStringList{"-s", "S1", "shell", "rm", "/data/local/tmp/QuorService"};
}

void TestAdbProcess::buildsArguments()
{
    QFETCH(QString, operation);
    QFETCH(QString, serial);
    QFETCH(QStringList, expected);

    AdbProcess adb;
    QProcessEnvironment env = environment();
    env.insert("FAKE_ADB_ARGS", "1");
    adb.setProcessEnvironment(env);
    if (operation == "execute")
        adb.execute(serial, {"shell", "id"});
    else if (operation == "touchesOn")
        adb.setShowTouchesEnabled(serial, true);
    else if (operation == "touchesOff")
        adb.setShowTouchesEnabled(serial, false);
    else if (operation == "forward")
        adb.forward(serial, 27183, "scrcpy");
    else if (operation == "forwardPort")
        adb.forwardPort(serial, 7777, 4396);
    else if (operation == "forwardPortWide")
        adb.forwardPort(serial, 65537, -1);
    else if (operation == "forwardRemove")
        adb.forwardRemove(serial, 7777);
    else if (operation == "reverse")
        adb.reverse(serial, "scrcpy", 27183);
    else if (operation == "reverseRemove")
        adb.reverseRemove(serial, "scrcpy");
    else if (operation == "push")
        adb.push(serial, "/tmp/a file", "/data/local/tmp");
    else if (operation == "install")
        adb.install(serial, "app.apk");
    else if (operation == "removePath")
        adb.removePath(serial, "/data/local/tmp/QuorService");
    QVERIFY(adb.waitForFinished(10000));
    // The last argument is followed by a line break too, which would leave an empty piece at the
    // end of the split; SkipEmptyParts drops it.
    QCOMPARE(adb.standardOutputText().split('\n', Qt::SkipEmptyParts), expected);
}

void TestAdbProcess::reportsRuns_data()
{
    QTest::addColumn<QString>("exitCode");
    QTest::addColumn<Results>("expected");
    QTest::newRow("success") << "0" << Results{AdbProcess::ADB_STARTED, AdbProcess::ADB_EXEC_SUCCESS};
    QTest::newRow("failure") << "1" << Results{AdbProcess::ADB_STARTED, AdbProcess::ADB_EXEC_ERROR};
    // The highest exit code a process can pass on is still an ordinary failure: the same two
    // results as for code 1, with no start error between them.
    QTest::newRow("failure 255") << "255" << Results{AdbProcess::ADB_STARTED, AdbProcess::ADB_EXEC_ERROR};
}

void TestAdbProcess::reportsRuns()
{
    QFETCH(QString, exitCode);
    QFETCH(Results, expected);
    AdbProcess adb;
    QProcessEnvironment env = environment();
    env.insert("FAKE_ADB_EXIT", exitCode);
    QCOMPARE(run(adb, env, "S1", {"shell", "true"}), expected);
    QVERIFY(!adb.isRunning());
}

void TestAdbProcess::keepsOutputTexts()
{
    QFile file(m_dir.filePath("nul.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The length is given because the text contains a NUL: 6 letters, the NUL and 5 letters make
    // 12 bytes. Built without it, the array would end after "before".
    file.write(QByteArray("before\0after", 12));
    file.close();

    AdbProcess adb;
    QProcessEnvironment env = environment();
    env.insert("FAKE_ADB_OUTPUT", file.fileName());
    env.insert("FAKE_ADB_ERROR", "  adb: error: failed  \n");
    env.insert("FAKE_ADB_EXIT", "1");
    run(adb, env, "S1", {"push", "x", "/data/local/tmp"});
    // Standard output stops at the NUL. Standard error loses the blanks and the line break around
    // it, whereas standard output keeps its line breaks, as parsesOutput shows.
    QCOMPARE(adb.standardOutputText(), QStringLiteral("before"));
    QCOMPARE(adb.standardErrorText(), QStringLiteral("adb: error: failed"));

    // A new run starts with empty texts.
    run(adb, environment(), "S1", {"shell", "true"});
    QCOMPARE(adb.standardOutputText(), QString());
    QCOMPARE(adb.standardErrorText(), QString());
}

void TestAdbProcess::longOutputCostsABoundedTailAndLogsRepeatsOnce_data()
{
    // The column holds the name of the script variable itself, which the test inserts as it stands
    // to choose the stream.
    QTest::addColumn<QString>("channel");
    QTest::newRow("standard output") << QStringLiteral("FAKE_ADB_OUTPUT");
    QTest::newRow("standard error") << QStringLiteral("FAKE_ADB_ERROR_OUTPUT");
}

// A command that prints without end, as a long-running shell may: what is
// kept is the tail, and a line printed over and over is logged once, with
// its count once it ends.
void TestAdbProcess::longOutputCostsABoundedTailAndLogsRepeatsOnce()
{
    QFETCH(QString, channel);
    const int repeats = 300000;
    // 300000 lines of 14 bytes make about 4.2 MB. The last line has no line break, so it must
    // reach the log through the end of the run, not through a completed line.
    const QByteArray output = "first line\n" + QByteArray("the same line\n").repeated(repeats) + "last line";
    QFile file(m_dir.filePath("long.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(output);
    file.close();

    AdbProcess adb;
    QProcessEnvironment env = environment();
    env.insert(channel, file.fileName());
    MessageLog log;
    run(adb, env, "S1", {"shell", "logcat"});

    const bool isError = channel == QLatin1String("FAKE_ADB_ERROR_OUTPUT");
    const QString kept = isError ? adb.standardErrorText() : adb.standardOutputText();
    // Equality is meant, not just an upper limit: with this much output, the kept tail has to be
    // filled to its full length.
    QCOMPARE(kept.size(), AdbProcess::kKeptChars);
    QVERIFY(kept.endsWith(QLatin1String("last line")));
    const QString prefix = isError ? QStringLiteral("warning: AdbProcess::error:") : QStringLiteral("info: AdbProcess::out:");
    // Other messages of the run, which do not carry the channel's prefix, are left out, so the
    // comparison covers the output lines alone.
    QStringList outputLines;
    for (const QString &line : log.lines()) {
        if (line.startsWith(prefix))
            outputLines << line.mid(prefix.size());
    }
    // The first copy is logged as itself, so the count line tells repeats - 1, which is 299999.
    QCOMPARE(outputLines, (QStringList{QStringLiteral("first line"), QStringLiteral("the same line"),
                                       QStringLiteral("(the line above %1 more times)").arg(repeats - 1),
                                       QStringLiteral("last line")}));
}

// Within a window, no more than the bound of the run's lines go in the log,
// of both channels together; the rest are counted, and the count is told when
// the window ends while the run goes on. The next window starts afresh.
void TestAdbProcess::boundedOutputLogCountsWhatItLeavesOut()
{
    const int bound = 5;
    QByteArray output;
    QByteArray errors;
    // The lines are numbered so that no two are equal; equal neighbours would be folded into a
    // repeat count and upset the sum. 60 here and 40 below make the 100 that the tally must reach.
    for (int i = 1; i <= 60; ++i)
        output += "output line " + QByteArray::number(i) + "\n";
    for (int i = 1; i <= 40; ++i)
        errors += "error line " + QByteArray::number(i) + "\n";
    QProcessEnvironment env = environment();
    for (const auto &[name, text] : {std::pair{"FAKE_ADB_OUTPUT", output}, std::pair{"FAKE_ADB_ERROR_OUTPUT", errors}}) {
        // The variable's name also serves as the file's name. The file closes at the end of each
        // pass, so its text is complete before the command starts.
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        env.insert(name, file.fileName());
    }
    // Keeps the command running after its last line, so the counts have to come from windows
    // ending and not from the end of the run.
    env.insert("FAKE_ADB_SLEEP", "30");

    AdbProcess adb;
    adb.setOutputLogBound(bound, 200, QStringLiteral("the test's output"));
    adb.setProcessEnvironment(env);
    MessageLog log;
    // Started directly instead of through run(), which would wait for the end; the windows have to
    // pass while the command is still going.
    adb.execute("S1", {"shell", "chatter"});
    static const QRegularExpression leftOutLine(QStringLiteral("^info: (\\d+) lines? of the test's output left out$"));
    int logged = 0;
    int leftOut = 0;
    // Polled again and again, so it recounts the whole log from zero each time. With a bound of 5,
    // five lines followed by "95 lines ... left out" give logged 5 and leftOut 95. It returns
    // false when a count follows a window that was not full, or when more than 5 lines stand
    // without a count after them.
    auto tally = [&] {
        logged = 0;
        leftOut = 0;
        int loggedInWindow = 0;
        for (const QString &line : log.lines()) {
            const QRegularExpressionMatch match = leftOutLine.match(line);
            if (match.hasMatch()) {
                // Only a window that filled up leaves lines out.
                if (loggedInWindow != bound)
                    return false;
                leftOut += match.captured(1).toInt();
                loggedInWindow = 0;
            } else if (line.contains(QLatin1String("AdbProcess::out:output line"))
                       || line.contains(QLatin1String("AdbProcess::error:error line"))) {
                ++logged;
                ++loggedInWindow;
            }
        }
        return loggedInWindow <= bound;
    };
    // Polling keeps the event loop turning, which lets output arrive and windows end. A sum of 100
    // means that no line was lost and none was counted twice.
    QTRY_VERIFY_WITH_TIMEOUT(tally() && logged + leftOut == 100, 10000);
    // Without this, the sum would also be reached if all 100 lines had simply been logged.
    QVERIFY(leftOut > 0);
    QVERIFY(adb.isRunning());
    // The script has replaced itself with sleep through exec, so the kill reaches the sleeping
    // process directly and no child of a shell stays behind.
    adb.kill();
    QVERIFY(adb.waitForFinished(10000));
}

void TestAdbProcess::stopAndWaitLeavesIdleInstanceWithoutResults()
{
    AdbProcess adb;
    Results results;
    connect(&adb, &AdbProcess::adbProcessResult, [&results](AdbProcess::ADB_EXEC_RESULT r) { results << r; });
    QProcessEnvironment env = environment();
    env.insert("FAKE_ADB_SLEEP", "30");
    adb.setProcessEnvironment(env);
    adb.execute("S1", {"shell", "sleep"});
    // Makes sure the start has been reported before the stop, so the list has a known content to
    // compare with afterwards.
    QVERIFY(adb.waitForStarted(10000));
    QCOMPARE(results, Results{AdbProcess::ADB_STARTED});

    adb.stopAndWait();
    QVERIFY(!adb.isRunning());
    // Gives a queued or late result the chance to arrive; the comparison after it would otherwise
    // pass too early.
    QCoreApplication::processEvents();
    QCOMPARE(results, Results{AdbProcess::ADB_STARTED});
    // Unreported, the kill is still the run's last error.
    QCOMPARE(adb.error(), QProcess::Crashed);

    // The instance takes the next command at once.
    adb.setProcessEnvironment(environment());
    adb.execute("S1", {"shell", "true"});
    QVERIFY(adb.waitForFinished(10000));
    // The list goes on from the first run: its first entry belongs to the stopped command, the
    // other two to the second one.
    QCOMPARE(results, Results({AdbProcess::ADB_STARTED, AdbProcess::ADB_STARTED,
                               AdbProcess::ADB_EXEC_SUCCESS}));
}

// The value is replaced but the variable's name stays, so a log still shows that a token was
// passed. Both the helper and a message logged after a real kill are checked.
void TestAdbProcess::masksTokenInLogText()
{
    QCOMPARE(AdbProcess::argumentsForLog(
                 {"-s", "S1", "shell", "QUOR_TOKEN=0123456789abcdef0123456789abcdef", "./data/local/tmp/QuorService"}),
             QStringLiteral("-s S1 shell QUOR_TOKEN=<hidden> ./data/local/tmp/QuorService"));

    // A killed start command reports its arguments; the token stays out.
    AdbProcess adb;
    QProcessEnvironment env = environment();
    env.insert("FAKE_ADB_SLEEP", "30");
    adb.setProcessEnvironment(env);
    Results results;
    connect(&adb, &AdbProcess::adbProcessResult, [&results](AdbProcess::ADB_EXEC_RESULT r) { results << r; });
    adb.execute("S1", {"shell", "QUOR_TOKEN=0123456789abcdef0123456789abcdef", "./data/local/tmp/QuorService"});
    QVERIFY(adb.waitForStarted(10000));
    // Has to be announced before the kill. QtTest fails the test if the message does not come with
    // exactly this text, so the masking is checked here as well.
    QTest::ignoreMessage(QtCriticalMsg,
                         "qprocess start error:adb -s S1 shell QUOR_TOKEN=<hidden> ./data/local/tmp/QuorService");
    adb.kill();
    QVERIFY(adb.waitForFinished(10000));
    // Unlike stopAndWait, a plain kill is reported, with two results after the start: first the
    // start error, then the failed execution.
    QCOMPARE(results, Results({AdbProcess::ADB_STARTED, AdbProcess::ADB_START_ERROR,
                               AdbProcess::ADB_EXEC_ERROR}));
}

// The rows go down the order of preference, each taking away the choice that won in the row
// before. All the choices are available in the first row, which shows that PATH comes first.
void TestAdbProcess::choosesAdbPath_data()
{
    QTest::addColumn<int>("versionExit");
    QTest::addColumn<bool>("environmentFile");
    QTest::addColumn<bool>("configuredFile");
    QTest::addColumn<QString>("expected");

    const QString appAdb = QCoreApplication::applicationDirPath() + "/adb";
    QTest::newRow("adb on the search path wins") << 0 << true << true << "adb";
    // The variable is set in every row, but it counts only while the file it names exists; the
    // next row removes that file and the configured path takes over.
    QTest::newRow("variable naming a file") << 1 << true << true << "<dir>/env-adb";
    QTest::newRow("configured path") << 1 << false << true << "<dir>/configured-adb";
    QTest::newRow("application folder") << 1 << false << false << appAdb;
}

void TestAdbProcess::choosesAdbPath()
{
    QFETCH(int, versionExit);
    QFETCH(bool, environmentFile);
    QFETCH(bool, configuredFile);
    QFETCH(QString, expected);

    const QString envAdb = m_dir.filePath("env-adb");
    const QString configuredAdb = m_dir.filePath("configured-adb");
    // Opening for writing creates an empty file without execute permission, so being there is
    // enough for a candidate. Removing clears what an earlier row left behind.
    for (const auto &[path, present] : {std::pair{envAdb, environmentFile}, {configuredAdb, configuredFile}}) {
        QFile file(path);
        if (present)
            QVERIFY(file.open(QIODevice::WriteOnly));
        else
            file.remove();
    }
    // Set in the process environment because resolveAdbPath is static: there is no instance to
    // which a changed environment could be given.
    qputenv("FAKE_ADB_VERSION_EXIT", QByteArray::number(versionExit));
    qputenv("VISTRANE_ADB_PATH", QFile::encodeName(envAdb));
    const QString chosen = AdbProcess::resolveAdbPath();
    // Cleared before the comparison, since a failing QCOMPARE leaves the function at once and
    // would pass these settings on to the following tests.
    qunsetenv("FAKE_ADB_VERSION_EXIT");
    qunsetenv("VISTRANE_ADB_PATH");
    QCOMPARE(chosen, expected.replace("<dir>", m_dir.path()));
}

void TestAdbProcess::reportsMissingExecutable()
{
    // The path chosen at the first call stays; an adb that disappears later
    // only shows as a failed start.
    QFile script(m_fakeAdb);
    const QFileDevice::Permissions permissions = script.permissions();
    QVERIFY(QFile::rename(m_fakeAdb, m_fakeAdb + ".away"));
    AdbProcess adb;
    const Results results = run(adb, environment(), "S1", {"devices"});
    // The script is put back before anything is compared, so a failed check cannot leave the
    // folder without it.
    QVERIFY(QFile::rename(m_fakeAdb + ".away", m_fakeAdb));
    QVERIFY(script.setPermissions(permissions));
    // A failed start is the single result: neither a start nor an end is reported for a process
    // that never ran.
    QCOMPARE(results, Results{AdbProcess::ADB_FAILED_TO_START});
    QCOMPARE(AdbProcess::getAdbPath(), QStringLiteral("adb"));
}

// Runs with a QCoreApplication, so no display is needed, while processes and signals still have an
// event loop.
QTEST_GUILESS_MAIN(TestAdbProcess)
#include "tst_adbprocess.moc"
