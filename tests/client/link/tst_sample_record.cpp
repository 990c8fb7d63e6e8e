/*
 * Tests how UTIL_DATA_TOTAL::readJson() turns a JSON sample message into a record of numbers,
 * strings and lists. Each table row pairs a message with the few values it is about; parses()
 * reads the message into a fresh record, flattens it into name/value pairs and compares the named
 * ones. The rows pin unit scaling, list lengths and the handling of missing, null, mistyped or
 * oversized input. Two more tests reuse one record across calls: broken text must leave it
 * untouched, and a second valid message must replace its lists.
 */
#include "util_data_total.h"

#include <QtTest>

namespace {

// The record as flat name/value pairs, so a table row can name just the
// values it is about.
QVariantMap flatten(const UTIL_DATA_TOTAL &r)
{
    // Announced counts and real list lengths are kept apart: cpuCount and zoneCount come from the
    // record's count fields, coreSlots, zones and frames from the sizes of its lists.
    QVariantMap m{
        {"time", r.time}, {"fps", r.fps}, {"cpuCount", r.cpuCount},
        {"coreSlots", r.cores.size()}, {"voltage", r.voltage},
        {"current", r.current}, {"power", r.power}, {"gpuFreq", r.gpuFreq},
        {"gpuLoad", r.gpuLoad}, {"scene", r.therm.scene},
        {"vTemp", r.therm.vTemp}, {"bTemp", r.therm.bTemp},
        {"zoneCount", r.therm.zoneCount}, {"zones", r.therm.zones.size()},
        {"processName", r.processName}, {"vmHWM", r.vmHWM},
        {"vmPeak", r.vmPeak}, {"vmRSS", r.vmRSS}, {"vmSize", r.vmSize},
        {"vmSwap", r.vmSwap}, {"frames", r.frameTimes.size()},
        {"ddrFreq", r.ddrFreq},
    };
    // List entries get indexed names, such as core0.freq or zone1.type. An entry beyond the end of
    // its list has no name at all, which parses() reports as a missing value.
    for (int i = 0; i < r.cores.size(); ++i) {
        m.insert(QStringLiteral("core%1.freq").arg(i), r.cores[i].freq);
        m.insert(QStringLiteral("core%1.load").arg(i), r.cores[i].load);
        m.insert(QStringLiteral("core%1.online").arg(i), r.cores[i].online);
    }
    for (int i = 0; i < r.frameTimes.size(); ++i)
        m.insert(QStringLiteral("frame%1").arg(i), r.frameTimes[i]);
    for (int i = 0; i < r.therm.zones.size(); ++i) {
        m.insert(QStringLiteral("zone%1.type").arg(i), r.therm.zones[i].type);
        m.insert(QStringLiteral("zone%1.temp").arg(i), r.therm.zones[i].temp);
    }
    return m;
}

// Builds the inside of a JSON array from consecutive integers: frameArray(3, 500) gives
// "500,501,502".
QString frameArray(int count, int first)
{
    QStringList values;
    for (int i = 0; i < count; ++i)
        values << QString::number(first + i);
    return values.join(',');
}

// Mixes filled groups with null ones, and announces 59.87 fps while sending just three frame
// times.
const char *kExample =
    R"({"BAT":{"i":-512,"u":3987},"CPU":{"count":2,"cpu0":{"Freq":1804800,"Online":1},)"
    R"("cpu1":{"Freq":1804800,"Online":1}},"DDR":null,"FPS":{"fps":5987,"frame":[1667,1668,1666]},)"
    R"("GPU":null,"MEMORY":null,"THERM":{"bTemp":31200},"TIME":"2024-01-31_12:34:56"})";

} // namespace

class TestSampleRecord : public QObject
{
    Q_OBJECT

private slots:
    void parses_data();
    void parses();
    void rejectsBrokenTextAndKeepsRecord();
    void secondParseReplacesLists();
};

void TestSampleRecord::parses_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QVariantMap>("expected");

    // Frequencies are divided by 1000 as integers, so 1804800 becomes 1804. Power is current times
    // voltage over 1000: -512 * 3987 / 1000 = -2041.344. The fps value 5987 means 59.87, which
    // gives 59 frame entries: the three sent, then zeros.
    QTest::newRow("service example")
        << QString(kExample)
        << QVariantMap{{"time", "2024-01-31_12:34:56"}, {"fps", 59.87}, {"cpuCount", 2},
                       {"coreSlots", 8}, {"core0.freq", 1804}, {"core1.online", 1},
                       {"core2.freq", 0}, {"core2.online", 0}, {"voltage", 3987.0},
                       {"current", -512.0}, {"power", -512.0 * 3987 / 1000},
                       {"bTemp", 31.2}, {"gpuFreq", 0.0}, {"ddrFreq", 0.0},
                       {"frames", 59}, {"frame0", 16.67}, {"frame1", 16.68},
                       {"frame2", 16.66}, {"frame3", 0.0}, {"frame58", 0.0}};
    // The list length is the fps value cut to a whole number, so 5930 gives 59 entries and the
    // 60th frame sent is dropped. The last one kept is 1058, read as 10.58.
    QTest::newRow("59.3 fps takes the first 59 of 60 frames")
        << QString(R"({"FPS":{"fps":5930,"frame":[%1]}})").arg(frameArray(60, 1000))
        << QVariantMap{{"fps", 59.3}, {"frames", 59}, {"frame0", 10.0}, {"frame58", 10.58}};
    QTest::newRow("fps 0 gives no frames")
        << QString(R"({"FPS":{"fps":0,"frame":[1667,1668]}})")
        << QVariantMap{{"fps", 0.0}, {"frames", 0}};
    // 3000 means 30 fps, so the 10 values sent, 500 to 509, are followed by 20 zeros; frame9 is
    // 509 / 100 = 5.09.
    QTest::newRow("short frame array is padded with 0")
        << QString(R"({"FPS":{"fps":3000,"frame":[%1]}})").arg(frameArray(10, 500))
        << QVariantMap{{"frames", 30}, {"frame9", 5.09}, {"frame10", 0.0}, {"frame29", 0.0}};
    // A frame key that is present but null still gives a full list of 60 zeros, whereas the next
    // row, with no such key, gives an empty list.
    QTest::newRow("null frame list is padded with 0")
        << QString(R"({"FPS":{"fps":6000,"frame":null}})")
        << QVariantMap{{"frames", 60}, {"frame0", 0.0}};
    QTest::newRow("no frame key gives no frames")
        << QString(R"({"FPS":{"fps":6000}})")
        << QVariantMap{{"fps", 60.0}, {"frames", 0}};
    // 2000000000 would ask for 20 million entries; the cap keeps a single message from forcing a
    // list of that size.
    QTest::newRow("frame count is capped")
        << QString(R"({"FPS":{"fps":2000000000,"frame":[1]}})")
        << QVariantMap{{"frames", UTIL_DATA_TOTAL::kMaxFrameTimes}, {"frame0", 0.01}};
    QTest::newRow("battery power")
        << QString(R"({"BAT":{"u":4000,"i":500}})")
        << QVariantMap{{"voltage", 4000.0}, {"current", 500.0}, {"power", 2000.0}};
    QTest::newRow("negative current gives negative power")
        << QString(R"({"BAT":{"u":4000,"i":-250}})")
        << QVariantMap{{"power", -1000.0}};
    // The core list has eight slots whatever the count says. Core 3 shows the integer division at
    // its low end: 999 / 1000 is 0, though the core is online.
    QTest::newRow("four cores fill four of eight slots")
        << QString(R"({"CPU":{"count":4,"cpu0":{"Freq":1804800,"Load":37,"Online":1},)"
                   R"("cpu1":{"Online":1},"cpu2":{"Online":0},"cpu3":{"Freq":999,"Online":1}}})")
        << QVariantMap{{"cpuCount", 4}, {"coreSlots", 8}, {"core0.freq", 1804},
                       {"core0.load", 37}, {"core3.freq", 0}, {"core3.online", 1},
                       {"core4.online", 0}, {"core7.freq", 0}};
    // cpuCount keeps the announced 12, but cpu8 has no slot and is dropped.
    QTest::newRow("twelve cores keep eight slots")
        << QString(R"({"CPU":{"count":12,"cpu7":{"Freq":3000000,"Online":1},)"
                   R"("cpu8":{"Freq":3000000,"Online":1}}})")
        << QVariantMap{{"cpuCount", 12}, {"coreSlots", 8}, {"core7.freq", 3000}};
    QTest::newRow("gpu and ddr clocks in MHz")
        << QString(R"({"GPU":{"freq":585000,"load":42},"DDR":{"freq":2133000}})")
        << QVariantMap{{"gpuFreq", 585.0}, {"gpuLoad", 42.0}, {"ddrFreq", 2133.0}};
    // vTemp and bTemp are scaled by 1000 to fractions, as in 36500 to 36.5, while zone
    // temperatures stay the raw integers.
    QTest::newRow("thermal block")
        << QString(R"({"THERM":{"scene":"game","vTemp":36500,"bTemp":-1500,)"
                   R"("ZONE":{"count":2,"zone0":{"temp":41000,"type":"cpu-0"},)"
                   R"("zone1":{"temp":38000,"type":"gpu"}}}})")
        << QVariantMap{{"scene", "game"}, {"vTemp", 36.5}, {"bTemp", -1.5},
                       {"zoneCount", 2}, {"zones", 2}, {"zone0.temp", 41000},
                       {"zone0.type", "cpu-0"}, {"zone1.type", "gpu"}};
    QTest::newRow("zone count 0")
        << QString(R"({"THERM":{"ZONE":{"count":0}}})")
        << QVariantMap{{"zoneCount", 0}, {"zones", 0}};
    // Two zones are announced but one is sent, so the count drops to 1. Reading then starts at
    // zone0, which is absent and gives an empty entry; zone1 is not reached.
    QTest::newRow("missing zone in range reads empty")
        << QString(R"({"THERM":{"ZONE":{"count":2,"zone1":{"temp":5,"type":"b"}}}})")
        << QVariantMap{{"zoneCount", 1}, {"zones", 1}, {"zone0.type", ""}, {"zone0.temp", 0}};
    // The announced count is limited by the zones really present, so a huge number cannot drive
    // the loop or the list size.
    QTest::newRow("zone count beyond the zones sent")
        << QString(R"({"THERM":{"ZONE":{"count":2000000000,"zone0":{"temp":1,"type":"a"}}}})")
        << QVariantMap{{"zoneCount", 1}, {"zones", 1}, {"zone0.temp", 1}};
    QTest::newRow("negative zone count")
        << QString(R"({"THERM":{"ZONE":{"count":-3,"zone0":{"temp":1,"type":"a"}}}})")
        << QVariantMap{{"zoneCount", 0}, {"zones", 0}};
    // Memory values are divided by 1024, not 1000: 2048 becomes 2.0 and 512 becomes 0.5.
    QTest::newRow("memory in MB")
        << QString(R"({"MEMORY":{"Name":"com.example.game","VmHWM":2048,"VmPeak":4096,)"
                   R"("VmRSS":1024,"VmSize":512,"VmSwap":0}})")
        << QVariantMap{{"processName", "com.example.game"}, {"vmHWM", 2.0},
                       {"vmPeak", 4.0}, {"vmRSS", 1.0}, {"vmSize", 0.5}, {"vmSwap", 0.0}};
    // A fraction, a numeric string, a boolean, null, and 3000000000, which exceeds the largest
    // 32-bit int of 2147483647, all read as 0 instead of being rounded or converted.
    QTest::newRow("values that are no int read as 0")
        << QString(R"({"BAT":{"u":3987.5,"i":"12"},"CPU":{"count":true},)"
                   R"("DDR":{"freq":3000000000},"GPU":{"load":null}})")
        << QVariantMap{{"voltage", 0.0}, {"current", 0.0}, {"cpuCount", 0},
                       {"ddrFreq", 0.0}, {"gpuLoad", 0.0}};
    QTest::newRow("null groups read as zeros")
        << QString(R"({"BAT":null,"CPU":{"count":1,"cpu0":{"Online":1}},"DDR":null,"FPS":null,)"
                   R"("GPU":null,"MEMORY":null,"THERM":null,"TIME":"t"})")
        << QVariantMap{{"time", "t"}, {"fps", 0.0}, {"cpuCount", 1}, {"core0.online", 1},
                       {"power", 0.0}, {"zoneCount", 0}, {"frames", 0}, {"processName", ""}};
    QTest::newRow("groups of the wrong type read as empty")
        << QString(R"({"BAT":[1,2],"FPS":"fast","TIME":42})")
        << QVariantMap{{"time", ""}, {"voltage", 0.0}, {"fps", 0.0}, {"coreSlots", 8}};
    // Valid JSON with an array on top still counts as success, since parses() requires readJson()
    // to return true, but the record keeps its empty values and eight core slots.
    QTest::newRow("top level that is no object")
        << QString(R"([{"FPS":{"fps":6000}}])")
        << QVariantMap{{"fps", 0.0}, {"cpuCount", 0}, {"coreSlots", 8}};
}

void TestSampleRecord::parses()
{
    QFETCH(QString, message);
    QFETCH(QVariantMap, expected);

    UTIL_DATA_TOTAL record;
    QVERIFY(record.readJson(message));
    const QVariantMap actual = flatten(record);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Without this check a missing name would give an invalid QVariant, whose text is empty
        // and would match a row expecting "".
        QVERIFY2(actual.contains(it.key()), qPrintable("no value " + it.key()));
        const QVariant value = actual.value(it.key());
        // The type of the parsed value picks the comparison. qFuzzyCompare is relative and breaks
        // down at 0, so 1 is added to both sides; other types are compared as text.
        if (value.userType() == QMetaType::Double)
            QVERIFY2(qFuzzyCompare(1 + value.toDouble(), 1 + it.value().toDouble()),
                     qPrintable(QString("%1: %2 != %3").arg(it.key(), value.toString(),
                                                            it.value().toString())));
        else
            QCOMPARE(value.toString(), it.value().toString());
    }
}

void TestSampleRecord::rejectsBrokenTextAndKeepsRecord()
{
    UTIL_DATA_TOTAL record;
    QVERIFY(record.readJson(kExample));
    const QVariantMap before = flatten(record);

    const QString full(kExample);
    // Covers text cut in half, empty text, plain words, and a complete message with one extra
    // closing brace, so trailing characters also count as an error.
    for (const QString &broken : {full.left(full.size() / 2), QString(), QString("not json"),
                                  full + "}"}) {
        // Has to be registered before the call. It both hides the expected debug line and fails
        // the test if that line does not appear, so each failed parse must log it. The inner
        // quotes are there because qDebug prints a QString in quotes.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\"JSON格式错误\" "));
        QVERIFY(!record.readJson(broken));
        // The record still holds the values of the valid message, so a failed parse must not clear
        // or partly overwrite it.
        QCOMPARE(flatten(record), before);
    }
}

void TestSampleRecord::secondParseReplacesLists()
{
    UTIL_DATA_TOTAL record;
    // Fills more than the second message does: core 5 at 2000, 60 frames and three zones, so that
    // leftovers would be visible.
    QVERIFY(record.readJson(
        QString(R"({"CPU":{"count":8,"cpu5":{"Freq":2000000,"Online":1}},"FPS":{"fps":6000,)"
                R"("frame":[%1]},"THERM":{"ZONE":{"count":3,"zone0":{},"zone1":{},"zone2":{}}}})")
            .arg(frameArray(60, 1600))));
    QVERIFY(record.readJson(
        R"({"CPU":{"count":1,"cpu0":{"Freq":1000000,"Online":1}},"FPS":{"fps":200,"frame":[5000,5000]},)"
        R"("THERM":{"ZONE":{"count":1,"zone0":{"temp":7,"type":"x"}}}})"));
    QCOMPARE(record.cores.size(), 8);
    QCOMPARE(record.cores[0].freq, 1000);
    // The second message does not mention core 5, so its old 2000 must be back at 0 and not
    // carried over.
    QCOMPARE(record.cores[5].freq, 0);
    // fps 200 means 2.0, hence exactly two entries of 5000 / 100 = 50.0, with nothing left of the
    // earlier 60.
    QCOMPARE(record.frameTimes, QVector<double>({50.0, 50.0}));
    QCOMPARE(record.therm.zones.size(), 1);
    QCOMPARE(record.therm.zones[0].temp, 7);
}

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSampleRecord)
#include "tst_sample_record.moc"
