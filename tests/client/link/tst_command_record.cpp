/*
 * Checks two value types that the client passes around: UTIL_PARA_TOTAL, which toJson() renders as
 * one line of JSON text, and DeviceProfile, whose copies must not share data. Table rows carry a
 * record, a token and the exact expected text, so key order, blanks and number format are all part
 * of what is pinned. A further test looks at the shape of the line when a free-text field holds
 * line breaks. The tests share no state, so their order does not matter.
 */
#include "deviceprofile.h"
#include "util_para_total.h"

#include <QtTest>

class TestCommandRecord : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with rendersOrderMessage() by the _data suffix and runs that slot once
    // per row; renaming one without the other breaks the pairing.
    void rendersOrderMessage_data();
    void rendersOrderMessage();
    void rendersOneLine();
    void deviceProfileCopiesAreIndependent();
};

void TestCommandRecord::rendersOrderMessage_data()
{
    // The column types must match the QFETCH types in rendersOrderMessage(), since Qt Test stops
    // the run on a mismatch.
    QTest::addColumn<UTIL_PARA_TOTAL>("record");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expected");

    // Pins the defaults: battery, CPU frequency and therm start as true, the other flags as false,
    // and the order is -1. With a null token the TOKEN key is left out rather than sent empty.
    QTest::newRow("new record")
        << UTIL_PARA_TOTAL() << QString()
        << R"({ "BAT": { "bat": true }, "CPU": { "freq": true, "load": false }, )"
           R"("DDR": { "ddr": false }, "FPS": { "frame": false }, "GPU": { "freq": false, "load": false }, )"
           R"("MEMORY": { "mem": false }, "OPERATE": { }, "ORDER": -1, "THERM": { "therm": true, "zone": false } })";

    UTIL_PARA_TOTAL start;
    start.order = UTIL_PARA_TOTAL::ORDER_SAMPLE;
    QTest::newRow("start with token")
        << start << QString("00112233445566778899aabbccddeeff")
        << R"({ "BAT": { "bat": true }, "CPU": { "freq": true, "load": false }, )"
           R"("DDR": { "ddr": false }, "FPS": { "frame": false }, "GPU": { "freq": false, "load": false }, )"
           R"("MEMORY": { "mem": false }, "OPERATE": { }, "ORDER": 1, "THERM": { "therm": true, "zone": false }, )"
           R"("TOKEN": "00112233445566778899aabbccddeeff" })";

    // Each flag gets the opposite of its default, so a flag wired to the wrong key shows up in the
    // text. Clearing fps changes nothing there: the FPS group carries just "frame".
    UTIL_PARA_TOTAL everything;
    everything.order = UTIL_PARA_TOTAL::ORDER_PAUSE;
    everything.fps = false;
    everything.bat = false;
    everything.cpuFreq = false;
    everything.cpuLoad = everything.gpuFreq = everything.gpuLoad = true;
    everything.therm = false;
    everything.zone = everything.mem = everything.frame = everything.ddr = true;
    QTest::newRow("every flag flipped, fps never sent")
        << everything << QString()
        << R"({ "BAT": { "bat": false }, "CPU": { "freq": false, "load": true }, )"
           R"("DDR": { "ddr": true }, "FPS": { "frame": true }, "GPU": { "freq": true, "load": true }, )"
           R"("MEMORY": { "mem": true }, "OPERATE": { }, "ORDER": 2, "THERM": { "therm": false, "zone": true } })";

    // With ORDER_OPERATE and object 0 the OPERATE group is filled: phoneCommand goes out as
    // "type", and the whole-number doubles 540.0 and 1200.0 are written as 540 and 1200, without a
    // decimal point.
    UTIL_PARA_TOTAL tap;
    tap.order = UTIL_PARA_TOTAL::ORDER_OPERATE;
    tap.operate.object = 0;
    tap.operate.phoneCommand = 0;
    tap.operate.x = 540.0;
    tap.operate.y = 1200.0;
    QTest::newRow("phone step")
        << tap << QString("ff")
        << R"({ "BAT": { "bat": true }, "CPU": { "freq": true, "load": false }, )"
           R"("DDR": { "ddr": false }, "FPS": { "frame": false }, "GPU": { "freq": false, "load": false }, )"
           R"("MEMORY": { "mem": false }, "OPERATE": { "type": 0, "x": 540, "y": 1200 }, "ORDER": 5, )"
           R"("THERM": { "therm": true, "zone": false }, "TOKEN": "ff" })";

    // Copies the tap, so order, object and command stay the same; a fraction in the position must
    // survive, as in 540.5 and 1170.25.
    UTIL_PARA_TOTAL fractional = tap;
    fractional.operate.x = 540.5;
    fractional.operate.y = 1170.25;
    QTest::newRow("phone step at a fractional position")
        << fractional << QString()
        << R"({ "BAT": { "bat": true }, "CPU": { "freq": true, "load": false }, )"
           R"("DDR": { "ddr": false }, "FPS": { "frame": false }, "GPU": { "freq": false, "load": false }, )"
           R"("MEMORY": { "mem": false }, "OPERATE": { "type": 0, "x": 540.5, "y": 1170.25 }, "ORDER": 5, )"
           R"("THERM": { "therm": true, "zone": false } })";

    // Still holds the tap's position and command, but object 1 makes OPERATE come out empty while
    // ORDER stays 5.
    UTIL_PARA_TOTAL desktop = tap;
    desktop.operate.object = 1;
    QTest::newRow("desktop step")
        << desktop << QString()
        << R"({ "BAT": { "bat": true }, "CPU": { "freq": true, "load": false }, )"
           R"("DDR": { "ddr": false }, "FPS": { "frame": false }, "GPU": { "freq": false, "load": false }, )"
           R"("MEMORY": { "mem": false }, "OPERATE": { }, "ORDER": 5, "THERM": { "therm": true, "zone": false } })";
}

void TestCommandRecord::rendersOrderMessage()
{
    QFETCH(UTIL_PARA_TOTAL, record);
    QFETCH(QString, token);
    QFETCH(QString, expected);
    QCOMPARE(record.toJson(token), expected);
}

void TestCommandRecord::rendersOneLine()
{
    UTIL_PARA_TOTAL record;
    record.order = UTIL_PARA_TOTAL::ORDER_SAMPLE;
    record.operate.object = 0;
    // The remark brings a double blank and a line break into the record; neither may show up in
    // the rendered line, whatever the order is.
    record.operate.remark = QStringLiteral("two  blanks\nand a line break");
    const QString text = record.toJson(QStringLiteral("abc"));
    QVERIFY(!text.contains('\n'));
    QVERIFY(!text.contains('\r'));
    QVERIFY(!text.contains("  "));
    QCOMPARE(text, text.trimmed());
    // Characters outside Latin-1 do not survive toLatin1(), so equality after the round trip shows
    // that the text fits one byte per character.
    QCOMPARE(QString::fromLatin1(text.toLatin1()), text);
}

void TestCommandRecord::deviceProfileCopiesAreIndependent()
{
    DeviceProfile source;
    source.policies.append({0, 4, {0, 1, 2, 3}});
    DeviceProfile copy = source;
    // Writes into the list nested inside a list element, the deepest level at which a copy could
    // still share data with its source.
    copy.policies[0].cpus[0] = 9;
    copy.policies.append({4, 4, {4, 5, 6, 7}});
    copy.serial = "other";
    QCOMPARE(source.policies.size(), 1);
    QCOMPARE(source.policies[0].cpus, QVector<int>({0, 1, 2, 3}));
    QVERIFY(source.serial.isEmpty());
    // Neither object had its screen size set, so this pins the default of -1 by -1.
    QCOMPARE(source.screenSize, QSize(-1, -1));
}

QTEST_GUILESS_MAIN(TestCommandRecord)
#include "tst_command_record.moc"
