/*
 * Tests FileHandler's pushes and installs against the fake adb of one simulated phone shared by
 * all tests. A test sets rules that delay, crash, refuse or hang the commands, sends requests, and
 * waits in the event loop for the results a signal spy collects. It then compares these with the
 * adb calls made and the files that landed on the phone. Rules and the call mark are reset before
 * each test, so a test sees only its own calls.
 */
#include "adbprocess.h"
#include "filehandler.h"
#include "mirrorsim.h"

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Lets the spied signal arguments be turned back from QVariant into the enum; initTestCase()
// registers the type before the first spy is made.
Q_DECLARE_METATYPE(FileHandler::FILE_HANDLER_RESULT)

class TestFileHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void results_data();
    void results();
    void twoTransfersReportEach();
    void manyTransfersWaitTheirTurn();
    void endingTheHandlerEndsItsTransfers();
    void missingAdbFailsAtOnce();

private:
    QString localFile(const QString &name);

    QTemporaryDir m_folder;
    MirrorSim *m_sim = nullptr;
};

void TestFileHandler::initTestCase()
{
    qRegisterMetaType<FileHandler::FILE_HANDLER_RESULT>();
    QVERIFY(m_folder.isValid());
    m_sim = new MirrorSim(m_folder.path());
    QVERIFY(m_sim->isCreated());
    // A bare name is looked up through PATH, which missingAdbFailsAtOnce() relies on to hide adb.
    QCOMPARE(AdbProcess::getAdbPath(), QStringLiteral("adb"));
}

// Qt Test runs this before each data row too, so in results() the first new call belongs to the
// current row.
void TestFileHandler::init()
{
    m_sim->setRules({});
    m_sim->markCalls();
}

// The file object closes on return, so the contents are on disk before the caller hands the path
// to a transfer. A name used again overwrites the earlier file.
QString TestFileHandler::localFile(const QString &name)
{
    QFile file(m_folder.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write("contents of " + name.toUtf8());
    return file.fileName();
}

void TestFileHandler::results_data()
{
    QTest::addColumn<bool>("isApk");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QJsonArray>("rules");
    // The expected results in the order they are reported; the length also tells results() how
    // many signals to wait for.
    QTest::addColumn<QList<int>>("results");

    const QList<int> success{FileHandler::FHR_SUCCESS};
    const QList<int> error{FileHandler::FHR_ERROR};
    // A crash is reported as the crash and then as the failed end.
    const QList<int> crash{FileHandler::FHR_ERROR, FileHandler::FHR_ERROR};
    const auto crashing = [](const QString &command) {
        return QJsonArray{QJsonObject{{QStringLiteral("args"), QJsonArray{command}}, {QStringLiteral("crash"), true}}};
    };
    QTest::newRow("push") << false << QStringLiteral("/sdcard/") << QJsonArray() << success;
    // No rule is set here: the simulated phone itself has to refuse the target folder.
    QTest::newRow("push to a missing folder") << false << QStringLiteral("/nowhere/") << QJsonArray() << error;
    QTest::newRow("push, adb crashes") << false << QStringLiteral("/sdcard/") << crashing(QStringLiteral("push"))
                                       << crash;
    QTest::newRow("install") << true << QString() << QJsonArray() << success;
    QTest::newRow("install refused")
        << true << QString()
        << QJsonArray{QJsonObject{{QStringLiteral("args"), QJsonArray{QStringLiteral("install")}},
                                  {QStringLiteral("exit"), 1},
                                  {QStringLiteral("stdout"), QStringLiteral("Failure [INSTALL_FAILED_INVALID_APK]\n")}}}
        << error;
    QTest::newRow("install, adb crashes") << true << QString() << crashing(QStringLiteral("install")) << crash;
}

void TestFileHandler::results()
{
    QFETCH(bool, isApk);
    QFETCH(QString, target);
    QFETCH(QJsonArray, rules);
    QFETCH(QList<int>, results);

    m_sim->setRules(rules);
    FileHandler handler;
    QSignalSpy spy(&handler, &FileHandler::fileHandlerResult);
    const QString file = localFile(isApk ? QStringLiteral("game.apk") : QStringLiteral("notes.txt"));
    if (isApk)
        handler.onInstallApkRequest(m_sim->serial(), file);
    else
        handler.onPushFileRequest(m_sim->serial(), file, target);

    // The results arrive through the event loop, which this wait keeps running. A crash row needs
    // two signals, the other rows one.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), results.size(), 30000);
    for (int i = 0; i < results.size(); ++i) {
        QCOMPARE(int(qvariant_cast<FileHandler::FILE_HANDLER_RESULT>(spy.at(i).value(0))), results[i]);
        QCOMPARE(spy.at(i).value(1).toBool(), isApk);
    }
    const QStringList expected = isApk ? QStringList{QStringLiteral("install"), QStringLiteral("-r"), file}
                                       : QStringList{QStringLiteral("push"), file, target};
    // value(0) gives an empty list when adb was never called, so the comparison fails instead of
    // reading past the end.
    QCOMPARE(m_sim->newCalls().value(0), (QStringList{QStringLiteral("-s"), m_sim->serial()} + expected));
    // Success is also checked on the phone: a push keeps its file name in the target folder, and
    // an install leaves the package under /data/app.
    if (results == QList<int>{FileHandler::FHR_SUCCESS}) {
        const QString landed = isApk ? QStringLiteral("/data/app/game.apk") : QStringLiteral("/sdcard/notes.txt");
        QVERIFY(QFile::exists(m_sim->root() + landed));
    }
}

// Only the push is delayed, by a second, so the install requested after it can finish first. That
// order shows that the second transfer does not wait for the first. The signal's second value
// tells them apart: true for an install.
void TestFileHandler::twoTransfersReportEach()
{
    m_sim->setRules({QJsonObject{{QStringLiteral("args"), QJsonArray{QStringLiteral("push")}},
                                 {QStringLiteral("delay"), 1.0}}});
    FileHandler handler;
    QSignalSpy spy(&handler, &FileHandler::fileHandlerResult);
    handler.onPushFileRequest(m_sim->serial(), localFile(QStringLiteral("slow.txt")), QStringLiteral("/sdcard/"));
    handler.onInstallApkRequest(m_sim->serial(), localFile(QStringLiteral("quick.apk")));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 30000);
    // In the order the commands ended: the delayed push last.
    QCOMPARE(spy.at(0).value(1).toBool(), true);
    QCOMPARE(spy.at(1).value(1).toBool(), false);
}

// A drop of many files: a few adb commands run at once, the others wait
// their turn, and every file arrives.
void TestFileHandler::manyTransfersWaitTheirTurn()
{
    // The delay keeps the commands alive long enough to overlap and to be seen running by the
    // polling below.
    m_sim->setRules({QJsonObject{{QStringLiteral("args"), QJsonArray{QStringLiteral("push")}},
                                 {QStringLiteral("delay"), 0.3}}});
    FileHandler handler;
    QSignalSpy spy(&handler, &FileHandler::fileHandlerResult);
    // Must stay above FileHandler::kMaxRunning, or no transfer would have to wait.
    const int files = 24;
    for (int i = 0; i < files; ++i)
        handler.onPushFileRequest(m_sim->serial(), localFile(QStringLiteral("many-%1.txt").arg(i)),
                                  QStringLiteral("/sdcard/"));
    int mostAtOnce = 0;
    // The condition is polled between rounds of event processing and doubles as a sampler of the
    // running child processes. A short peak between two polls can be missed, so mostAtOnce is a
    // lower bound. Even one after another, the delays add up to only 24 x 0.3 = 7.2 seconds, far
    // below the limit.
    QVERIFY(QTest::qWaitFor([&] {
        int running = 0;
        for (const AdbProcess *process : handler.findChildren<AdbProcess *>())
            running += process->isRunning();
        mostAtOnce = qMax(mostAtOnce, running);
        return spy.count() == files;
    }, 180000));
    // More than one shows that transfers overlap; the upper bound is the handler's own limit.
    QVERIFY2(mostAtOnce > 1 && mostAtOnce <= FileHandler::kMaxRunning, qPrintable(QString::number(mostAtOnce)));
    for (const QList<QVariant> &result : spy)
        QCOMPARE(qvariant_cast<FileHandler::FILE_HANDLER_RESULT>(result.value(0)), FileHandler::FHR_SUCCESS);
    // The results do not say which file they belong to, so the files are checked one by one.
    for (int i = 0; i < files; ++i)
        QVERIFY(QFile::exists(m_sim->root() + QStringLiteral("/sdcard/many-%1.txt").arg(i)));
}

// The mirror closes with transfers under way: the running ones end, the
// waiting ones never start.
void TestFileHandler::endingTheHandlerEndsItsTransfers()
{
    m_sim->setRules({QJsonObject{{QStringLiteral("args"), QJsonArray{QStringLiteral("push")}},
                                 {QStringLiteral("hang"), true}}});
    // On the heap, so that the test can destroy it while transfers are running.
    auto *handler = new FileHandler;
    // Two more than may run at once, so two requests are still waiting when the handler goes.
    for (int i = 0; i < FileHandler::kMaxRunning + 2; ++i)
        handler->onPushFileRequest(m_sim->serial(), localFile(QStringLiteral("stuck-%1.txt").arg(i)),
                                   QStringLiteral("/sdcard/"));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->newCalls().size(), FileHandler::kMaxRunning, 30000);
    QCOMPARE(m_sim->runningAdbCalls().size(), FileHandler::kMaxRunning);
    delete handler;
    // Compared at once, without a retry: the commands must have ended by the time the destructor
    // returns.
    QCOMPARE(m_sim->runningAdbCalls(), QList<QStringList>());
    // An unchanged count shows that the two waiting transfers did not move up when the running
    // ones ended.
    QCOMPARE(m_sim->newCalls().size(), FileHandler::kMaxRunning);
}

void TestFileHandler::missingAdbFailsAtOnce()
{
    const QByteArray path = qgetenv("PATH");
    // Points PATH at a folder that holds no adb, so the command cannot start at all.
    qputenv("PATH", m_folder.filePath(QStringLiteral("no-adb-here")).toLocal8Bit());
    FileHandler handler;
    QSignalSpy spy(&handler, &FileHandler::fileHandlerResult);
    handler.onInstallApkRequest(m_sim->serial(), localFile(QStringLiteral("game.apk")));
    // Restored before the first check, because a failed check leaves the function and later
    // commands would miss adb. The lookup must therefore happen within the request above.
    qputenv("PATH", path);
    // A failed start reports a single error, unlike a crash, which reports two.
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(qvariant_cast<FileHandler::FILE_HANDLER_RESULT>(spy.first().value(0)), FileHandler::FHR_ERROR);
    QCOMPARE(spy.first().value(1).toBool(), true);
    QVERIFY(m_sim->newCalls().isEmpty());
}

QTEST_GUILESS_MAIN(TestFileHandler)
#include "tst_filehandler.moc"
