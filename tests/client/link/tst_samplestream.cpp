/*
 * Drives SampleStream with byte chunks cut at awkward places and checks which read releases each
 * record, what is logged about pieces that do not parse, and how much stays buffered. feedAll()
 * turns the emitted records into "read:time" strings, and atEnds() works out the same strings from
 * the raw bytes, so the two can be compared. The log entries come back through log.txt in the
 * working directory, which the tests share; init() therefore empties it before each test and each
 * data row.
 */
#include "samplestream.h"
#include "support/samplemessages.h"

#include <QtTest>

using samplemessages::chunked;
using samplemessages::message;

namespace {

// The action log lines written since the test started, without time stamps.
QStringList logEntries()
{
    QFile file(QStringLiteral("log.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList entries;
    for (const QString &line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
        // The stamp is cut off by length: "yy/MM/dd HH:mm:ss" has 17 characters, so an entry keeps
        // the blank that follows it. Lines ending in " open" stay out of the comparison.
        if (!line.endsWith(QLatin1String(" open")))
            entries << line.mid(QStringLiteral("yy/MM/dd HH:mm:ss").size());
    }
    return entries;
}

void clearLog()
{
    QFile file(QStringLiteral("log.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
}

// Feeds the chunks one by one; every record emitted is noted as "read:time"
// (reads counted from 0), so a row shows when each message came out.
QStringList feedAll(SampleStream &stream, const QList<QByteArray> &chunks)
{
    QStringList times;
    for (int read = 0; read < chunks.size(); ++read) {
        // The read number is captured by value, so a record is tagged with the feed() call during
        // which it came out.
        stream.feed(chunks[read], [&times, read](UTIL_DATA_TOTAL &record) {
            times << QStringLiteral("%1:%2").arg(read).arg(record.time);
        });
    }
    return times;
}

// Where each message of a stream cut into chunks of size must come out: with
// the read that brings its closing brace.
QStringList atEnds(const QByteArray &stream, int size)
{
    QStringList expected;
    int from = 0;
    // The index found is that of the brace, so end / size is the chunk holding it: with 64-byte
    // chunks a brace at offset 130 belongs to read 2. This holds as long as no message contains
    // the three separator bytes inside itself.
    for (int end = stream.indexOf("}\n ", from); end >= 0; end = stream.indexOf("}\n ", from)) {
        const QByteArray text = stream.mid(from, end + 1 - from);
        const QString time = QJsonDocument::fromJson(text).object().value("TIME").toString();
        expected << QStringLiteral("%1:%2").arg(end / size).arg(time);
        from = end + 3;
    }
    return expected;
}

// The numbers come back as cores, frame times and thermal zones: B yields 8, 60 and 2 in
// keepsEachMessageToItsRecord().
const QByteArray kA = message(2, 3, 1, "A");
const QByteArray kB = message(8, 60, 2, "B");
const QByteArray kC = message(1, 0, 0, "C");
const QString kFailed = QStringLiteral(" Action:recvData but json faild Msg:");

} // namespace

class TestSampleStream : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void splitsStream_data();
    void splitsStream();
    void keepsEachMessageToItsRecord();
    void logsCorruptPieceOnce();
    void dropsOverlongStreamWithOneLine();
    void clearForgetsUnfinishedMessage();
};

void TestSampleStream::init()
{
    clearLog();
}

void TestSampleStream::splitsStream_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("logged");

    const QByteArray all = kA + kB + kC;
    // Without its last two bytes, the newline and the blank, the message ends in its closing
    // brace.
    const QByteArray bareA = kA.chopped(2);
    QTest::newRow("one message") << QList<QByteArray>{kA} << QStringList{"0:A"} << QStringList{};
    QTest::newRow("three merged") << QList<QByteArray>{all} << QStringList{"0:A", "0:B", "0:C"} << QStringList{};
    QTest::newRow("split in the middle")
        << QList<QByteArray>{kA.left(40), kA.mid(40)} << QStringList{"1:A"} << QStringList{};
    // The brace alone releases A in read 0; the blank left over for read 1 must neither delay B
    // nor be logged.
    QTest::newRow("split inside the separator")
        << QList<QByteArray>{kA.chopped(1), kA.right(1) + kB} << QStringList{"0:A", "1:B"} << QStringList{};
    QTest::newRow("64-byte chunks") << chunked(all, 64) << atEnds(all, 64) << QStringList{};
    QTest::newRow("1-byte chunks") << chunked(all, 1) << atEnds(all, 1) << QStringList{};
    QTest::newRow("separator still to come")
        << QList<QByteArray>{bareA, "\n " + kB} << QStringList{"0:A", "1:B"} << QStringList{};
    QTest::newRow("blank of the separator starts the next read")
        << QList<QByteArray>{bareA + "\n", " " + kB} << QStringList{"0:A", "1:B"} << QStringList{};
    QTest::newRow("corrupt then valid in one read")
        << QList<QByteArray>{"{\"CPU\":{\"count\":\n " + kB} << QStringList{"0:B"}
        << QStringList{kFailed + "str(0){\"CPU\":{\"count\":"};
    // The number in str() is the place of the piece within its read: A is piece 0, so the garbage
    // is piece 1.
    QTest::newRow("valid, corrupt, valid")
        << QList<QByteArray>{kA + "garbage\n " + kC} << QStringList{"0:A", "0:C"}
        << QStringList{kFailed + "str(1)garbage"};
    // The x arrives together with the closing brace, so the piece as a whole is no valid value and
    // A is not emitted. The entry holds just its first 200 characters.
    QTest::newRow("value followed by garbage")
        << QList<QByteArray>{bareA + "x", "\n " + kC} << QStringList{"1:C"}
        << QStringList{kFailed + "str(0)" + QString::fromUtf8(bareA.left(200))};
    QTest::newRow("empty pieces between separators")
        << QList<QByteArray>{"\n \n " + kA + "\n "} << QStringList{"0:A"} << QStringList{};
    // The length is passed explicitly because the literal would otherwise end at its leading NUL.
    // The junk behind it must not be joined to B.
    QTest::newRow("a NUL ends the read")
        << QList<QByteArray>{kA + QByteArray("\0junk", 5), kB} << QStringList{"0:A", "1:B"} << QStringList{};
    // A count that included braces in strings would fall to zero at the first one inside TIME. The
    // escaped quote must not end the string either.
    QTest::newRow("braces inside strings")
        << QList<QByteArray>{"{\"TIME\":\"}{\\\"}\"", "}\n "} << QStringList{"1:}{\"}"} << QStringList{};
}

void TestSampleStream::splitsStream()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, logged);

    SampleStream stream;
    QCOMPARE(feedAll(stream, chunks), expected);
    QCOMPARE(logEntries(), logged);
    QCOMPARE(stream.buffered(), 0);
}

void TestSampleStream::keepsEachMessageToItsRecord()
{
    SampleStream stream;
    QList<UTIL_DATA_TOTAL> records;
    // The bigger message goes first, so cores, frame times or zones left over from B would show up
    // in A's record.
    stream.feed(kB + kA, [&records](UTIL_DATA_TOTAL &record) { records << record; });
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].cpuCount, 8);
    QCOMPARE(records[0].cores[7].online, 1);
    QCOMPARE(records[0].frameTimes.size(), 60);
    QCOMPARE(records[0].therm.zones.size(), 2);
    QCOMPARE(records[1].cpuCount, 2);
    QCOMPARE(records[1].cores[2].online, 0);
    // A brings three frame times; the other 57 of the 60 places must be zero, not B's values.
    QCOMPARE(records[1].frameTimes, QVector<double>({16.0, 16.01, 16.02}) + QVector<double>(57, 0.0));
    QCOMPARE(records[1].therm.zones.size(), 1);
}

void TestSampleStream::logsCorruptPieceOnce()
{
    // A closed value that does not parse, its separator only later and in
    // single bytes: one line, control characters escaped, 200 characters.
    const QByteArray corrupt = "{\"TIME\":\"\x01\t" + QByteArray(300, 'x') + "\",}";
    SampleStream stream;
    QCOMPARE(feedAll(stream, {corrupt}), QStringList{});
    const QByteArray rest = "\n " + kA;
    QCOMPARE(feedAll(stream, chunked(rest, 1)), atEnds(rest, 1));
    const QStringList entries = logEntries();
    QCOMPARE(entries.size(), 1);
    QVERIFY(entries[0].startsWith(kFailed + "str(0){\"TIME\":\"\\x01\\txxx"));
    // The limit counts characters after escaping: the 314 bytes of the piece are cut to 200, in
    // which \x01 already takes up four.
    QCOMPARE(entries[0].size(), kFailed.size() + QStringLiteral("str(0)").size() + 200);
}

void TestSampleStream::dropsOverlongStreamWithOneLine()
{
    SampleStream stream;
    const QByteArray noise(64 * 1024, 'z');
    // Twenty blocks of 65,536 bytes make 1,310,720 bytes without a separator; they must produce a
    // single overflow entry, not one per block.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(feedAll(stream, {noise}), QStringList{});
    QVERIFY(stream.buffered() <= SampleStream::kMaxBuffer);
    // The separator that ends the noise is itself split over two reads, and A right behind it must
    // still come out whole.
    QCOMPARE(feedAll(stream, {noise + "\n", " " + kA + kB}), QStringList({"1:A", "1:B"}));
    const QStringList entries = logEntries();
    QCOMPARE(entries.size(), 1);
    QVERIFY2(entries[0].startsWith(" Action:recvData buffer overflow Msg:"), qPrintable(entries[0]));
}

void TestSampleStream::clearForgetsUnfinishedMessage()
{
    SampleStream stream;
    QCOMPARE(feedAll(stream, {kA.left(50)}), QStringList{});
    stream.clear();
    QCOMPARE(stream.buffered(), 0);
    // Had the 50 bytes of A survived clear(), they would stand in front of B and spoil it.
    QCOMPARE(feedAll(stream, {kB}), QStringList{"0:B"});
    QCOMPARE(logEntries(), QStringList{});
}

QTEST_GUILESS_MAIN(TestSampleStream)
#include "tst_samplestream.moc"
