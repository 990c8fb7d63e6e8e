/*
 * Checks the application's log by writing through the global appLog and reading log.txt back from
 * the current folder. Qt Test runs the slots in the order they are declared, and opensWithOneLine
 * needs that: it expects the log as start-up left it, before a later test adds lines. Stamps are
 * only matched for their shape, and the text behind them is compared exactly.
 */
#include "applog.h"

#include <QtTest>
#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTextCodec>

namespace {

const QRegularExpression kStamp(QStringLiteral("^\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d"));

QStringList logLines()
{
    QFile file(QStringLiteral("log.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A log that ends with a line break gives an empty last element, so the number of lines is
    // size() - 1.
    return QTextCodec::codecForLocale()->toUnicode(file.readAll()).split('\n');
}

// The text after the time stamp, or a marker when the stamp is missing.
QString afterStamp(const QString &line)
{
    // The blank after the stamp stays: "24/01/31 12:00:00 open" gives " open", which is why the
    // expected texts begin with one.
    const QRegularExpressionMatch match = kStamp.match(line);
    return match.hasMatch() ? line.mid(match.capturedLength()) : QStringLiteral("<no stamp>");
}

} // namespace

class TestAppLog : public QObject
{
    Q_OBJECT

private slots:
    void productName();
    void opensWithOneLine();
    void writesLines_data();
    void writesLines();
    void reportsWriteFailureOnce();
    void nextRunEmptiesLog();
};

// Writes nothing to the log itself, so nextRunEmptiesLog can use it as the second run's only test.
void TestAppLog::productName()
{
    QCOMPARE(::productName, QStringLiteral("Quor"));
}

void TestAppLog::opensWithOneLine()
{
    const QStringList lines = logLines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(afterStamp(lines[0]), QStringLiteral(" open"));
    QCOMPARE(lines[1], QString());
}

void TestAppLog::writesLines_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("both empty") << QString() << QString() << QStringList{""};
    QTest::newRow("message only") << QString() << "failed" << QStringList{" Msg:failed"};
    QTest::newRow("action only") << "getAdbPath" << QString() << QStringList{" Action:getAdbPath"};
    QTest::newRow("both") << "connect by usb" << "failed"
                          << QStringList{" Action:connect by usb Msg:failed"};
    QTest::newRow("chinese") << QString::fromUtf8("保存") << QString::fromUtf8("创建日志文件失败")
                             << QStringList{QString::fromUtf8(" Action:保存 Msg:创建日志文件失败")};
    // Only the first line of an entry has a stamp; the rest after a line break is compared whole.
    QTest::newRow("line break is not escaped")
        << "a" << "first\nsecond" << QStringList{" Action:a Msg:first", "second"};
}

void TestAppLog::writesLines()
{
    QFETCH(QString, action);
    QFETCH(QString, msg);
    QFETCH(QStringList, expected);

    // The count of lines so far is also the index of the first new one, since the new text takes
    // the place of the empty last element.
    const int before = logLines().size() - 1;
    appLog.write(action, msg);
    const QStringList lines = logLines();
    QCOMPARE(lines.size() - 1, before + expected.size());
    QCOMPARE(afterStamp(lines[before]), expected[0]);
    for (int i = 1; i < expected.size(); ++i)
        QCOMPARE(lines[before + i], expected[i]);
}

void TestAppLog::reportsWriteFailureOnce()
{
    // A folder under the log's name makes opening it for writing fail; the real log is kept aside
    // and put back below.
    QVERIFY(QFile::rename("log.txt", "log.kept"));
    QVERIFY(QDir().mkdir("log.txt"));

    QStringList boxes;
    QTimer closer;
    // The message box holds up write in an event loop of its own, where this timer still ticks,
    // notes the box and closes it.
    connect(&closer, &QTimer::timeout, [&boxes] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxes << box->windowTitle() + "|" + box->text() + "|" + box->buttons().value(0)->text();
            box->accept();
        }
    });
    closer.start(10);
    appLog.write("first", "lost");
    appLog.write("second", "lost");
    closer.stop();

    QVERIFY(QDir().rmdir("log.txt"));
    QVERIFY(QFile::rename("log.kept", "log.txt"));
    // Two writes were lost, but only one box may have appeared.
    QCOMPARE(boxes, QStringList{QString::fromUtf8("错误|创建日志文件失败|确定")});

    appLog.write("after", QString());
    // The last full line stands before the empty last element. It also shows that logging goes on
    // once the file can be opened again.
    QCOMPARE(afterStamp(logLines().value(logLines().size() - 2)), QStringLiteral(" Action:after"));
}

void TestAppLog::nextRunEmptiesLog()
{
    appLog.write("from the first run", QString());
    // A second run of this program: its start-up alone rewrites the log.
    QProcess second;
    // The argument limits the run to that one test. The process inherits the current folder, so it
    // opens this same log.txt, and the line written above must be gone.
    second.start(QCoreApplication::applicationFilePath(), {"productName"});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    const QStringList lines = logLines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(afterStamp(lines[0]), QStringLiteral(" open"));
}

QTEST_MAIN(TestAppLog)
#include "tst_applog.moc"
