// Auto-test scripts against an outside reader and writer built on Python's
// struct: both ways, byte for byte, and the damaged files that are refused.
#include "autotestfile.h"
#include "../pythonrun.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

// Lets QTest::addColumn and QFETCH carry a whole script as one column value.
Q_DECLARE_METATYPE(QVector<UTIL_PARA_OPERATE>)

namespace {

// phoneCommand is not set here, so it keeps the struct's default; workedExample expects that to be
// written as four zero bytes.
UTIL_PARA_OPERATE phoneStep(const QString &time, double x, double y, int orientation, const QString &remark)
{
    UTIL_PARA_OPERATE step;
    step.object = 0;
    step.time = time;
    step.x = x;
    step.y = y;
    step.orientation = orientation;
    step.remark = remark;
    return step;
}

UTIL_PARA_OPERATE desktopStep(const QString &time, int command, const QString &remark)
{
    UTIL_PARA_OPERATE step;
    step.object = 1;
    step.time = time;
    step.pcCommand = command;
    step.remark = remark;
    return step;
}

// A step of neither kind: only its time and remark are written.
UTIL_PARA_OPERATE otherStep(int object, const QString &time, const QString &remark)
{
    UTIL_PARA_OPERATE step;
    step.object = object;
    step.time = time;
    step.remark = remark;
    return step;
}

// Keeps a null string apart from an empty one: null becomes JSON null, "" becomes "". bothWays
// depends on this to see which of the two a load gave back.
QJsonValue text(const QString &value)
{
    return value.isNull() ? QJsonValue() : QJsonValue(value);
}

// The oracle's form of a script: each step with only the fields its kind carries.
QJsonArray toJson(const QVector<UTIL_PARA_OPERATE> &steps)
{
    // QJsonObject keeps its keys sorted, so the order of insertion does not affect the text that
    // the tests compare.
    QJsonArray array;
    for (const UTIL_PARA_OPERATE &step : steps) {
        QJsonObject object{{"object", step.object}, {"time", text(step.time)}, {"remark", text(step.remark)}};
        if (step.object == 1) {
            object.insert("pcCommand", step.pcCommand);
        } else if (step.object == 0) {
            object.insert("phoneCommand", step.phoneCommand);
            object.insert("x", step.x);
            object.insert("y", step.y);
            object.insert("orientation", step.orientation);
        }
        array.append(object);
    }
    return array;
}

// The macro has to expand to a string literal; the result is handed to Python as the script to
// run.
QString oracle()
{
    return QStringLiteral(QUOR_PAR_ORACLE);
}

// Starts its own process because runPython has no way to feed standard input, and the script's
// steps go in that way as JSON.
bool oracleWrite(const QString &path, const QByteArray &json)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {oracle(), QStringLiteral("write"), path});
    python.write(json);
    // Closing the channel sends the end of input; a script that reads to the end would otherwise
    // wait until the timeout.
    python.closeWriteChannel();
    return python.waitForFinished(60000) && python.exitCode() == 0;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Copies the bit pattern, not the rounded value, so 0.5 gives 3FE0000000000000, and the NaN and
// infinity of the refusal rows reach the file as such.
QByteArray bigEndianDouble(double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray bytes(8, '\0');
    qToBigEndian(bits, bytes.data());
    return bytes;
}

// A text is its length in bytes, then its UTF-16 code units, high byte first. "00:00:01.000" has
// 12 units, so its length is 24. A null string gives a length of 0 and nothing more.
QByteArray utf16Text(const QString &value)
{
    QByteArray data;
    // Walks code units, not characters, so one outside the basic plane takes two rounds and four
    // bytes. mid(2) drops the two upper zero bytes of each: 'a' is 00000061, of which 0061 stays.
    for (const QChar c : value)
        data += bigEndian32(c.unicode()).mid(2);
    return bigEndian32(quint32(data.size())) + data;
}

// One phone step with the given position, written by hand.
QByteArray phoneStepBytes(double x, double y)
{
    // Field order: object, time, phoneCommand, x, y, orientation, remark. That is 4 + 28 + 4 + 8 +
    // 8 + 4 + 4 = 60 bytes, the last four being the remark's zero length.
    return bigEndian32(0) + utf16Text(QStringLiteral("00:00:01.000")) + bigEndian32(0) + bigEndianDouble(x)
        + bigEndianDouble(y) + bigEndian32(0) + utf16Text(QString());
}

} // namespace

// Qt Test runs initTestCase first, then each test once per row of the _data slot that shares its
// name. The tests share one temporary folder, which is removed with the object.
class TestAutoTestFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void workedExample();
    void bothWays_data();
    void bothWays();
    void nullTextsLoadAndSaveAsEmpty();
    void refusals_data();
    void refusals();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestAutoTestFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestAutoTestFile::workedExample()
{
    // Count 1, object 0 and a time of 0x18 = 24 bytes. With the time itself and the fields added
    // below, the sum is 4 + 4 + 4 + 24 + 4 + 8 + 8 + 4 + 4 = 64.
    QByteArray example = QByteArray::fromHex("00000001" "00000000" "00000018");
    for (const char c : QByteArray("00:00:01.500"))
        example += QByteArray(1, '\0') + QByteArray(1, c);
    example += QByteArray::fromHex("00000000" "3FE0000000000000" "3FD0000000000000" "00000000" "00000000");
    QCOMPARE(example.size(), 64);

    const QString file = path("example.par");
    QString error;
    // The null remark has to be saved as a plain zero length, the last four bytes of the example.
    QVERIFY(AutoTestFile::save(file, {phoneStep("00:00:01.500", 0.5, 0.25, 0, QString())}, &error));
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll().toHex(), example.toHex());

    // The oracle writes the same bytes and reads them back as the same step.
    const QString fromOracle = path("example-oracle.par");
    QVERIFY(oracleWrite(fromOracle, QJsonDocument(toJson({phoneStep("00:00:01.500", 0.5, 0.25, 0, "")})).toJson()));
    QFile oracleFile(fromOracle);
    QVERIFY(oracleFile.open(QIODevice::ReadOnly));
    QCOMPARE(oracleFile.readAll().toHex(), example.toHex());
}

void TestAutoTestFile::bothWays_data()
{
    QTest::addColumn<QVector<UTIL_PARA_OPERATE>>("script");
    QTest::newRow("empty") << QVector<UTIL_PARA_OPERATE>();
    // 0.123456789 has no exact binary form, so it matches only if the double passes through
    // unrounded. The Chinese remark needs both bytes of each code unit.
    QTest::newRow("three steps") << QVector<UTIL_PARA_OPERATE>{
        desktopStep("00:00:03.000", 1, QString::fromUtf8("开始采集")),
        phoneStep("00:00:04.250", 0.123456789, 1.0, 1, QString()),
        desktopStep("23:59:59.999", 2, QStringLiteral("stop")),
    };
    // Positions of exactly 0 and 1 must be accepted, the bounds that the refusal rows step over.
    // The emoji is a surrogate pair, and the second step has an empty time.
    QTest::newRow("edges of the screen") << QVector<UTIL_PARA_OPERATE>{
        phoneStep("00:00:00.000", 0.0, 0.0, 0, QString::fromUtf8("左上角 \U0001F600")),
        phoneStep("", 1.0, 0.5, 1, ""),
    };
    // Puts a phone step between two others, so a reader that takes the wrong number of bytes for
    // an unknown kind loses its place. -1 checks that the kind may be negative.
    QTest::newRow("steps of neither kind") << QVector<UTIL_PARA_OPERATE>{
        otherStep(2, "00:00:05.000", QStringLiteral("other")),
        phoneStep("00:00:06.000", 0.5, 0.5, 0, ""),
        otherStep(-1, "00:00:07.000", ""),
    };
    // The shortest steps there are: twelve bytes each.
    QTest::newRow("short steps only") << QVector<UTIL_PARA_OPERATE>(3, otherStep(7, "", ""));
}

void TestAutoTestFile::bothWays()
{
    QFETCH(QVector<UTIL_PARA_OPERATE>, script);
    const QByteArray json = QJsonDocument(toJson(script)).toJson(QJsonDocument::Compact);

    // Written here, read by the oracle.
    const QString ours = path("ours.par");
    QString error;
    QVERIFY(AutoTestFile::save(ours, script, &error));
    // Both sides are parsed and printed again before the comparison, so the oracle's spacing and
    // key order do not matter. The compact form has no space after a colon, which the replacement
    // of :null needs.
    QByteArray readBack;
    QVERIFY(runPython({oracle(), QStringLiteral("read"), ours}, &readBack));
    // Empty texts come out as empty strings, never as null ones.
    QCOMPARE(QJsonDocument::fromJson(readBack).toJson(QJsonDocument::Compact),
             QJsonDocument::fromJson(json).toJson(QJsonDocument::Compact).replace(":null", ":\"\""));

    // Written by the oracle, read here.
    const QString theirs = path("theirs.par");
    QVERIFY(oracleWrite(theirs, json));
    // Starts with an old step, so a load that appended instead of replacing would fail, even for
    // the empty script.
    QVector<UTIL_PARA_OPERATE> loaded{desktopStep("00:00:09.000", 3, "old")};
    QVERIFY2(AutoTestFile::load(theirs, loaded, &error), qPrintable(error));
    // No replacement of null here: a null remark from the oracle must load as null and an empty
    // one as empty, although save writes both alike.
    QCOMPARE(QJsonDocument(toJson(loaded)).toJson(QJsonDocument::Compact), json);
}

void TestAutoTestFile::nullTextsLoadAndSaveAsEmpty()
{
    const QString file = path("null-texts.par");
    QVERIFY(oracleWrite(file, R"([{"object": 1, "time": null, "pcCommand": 4, "remark": null}])"));
    QVector<UTIL_PARA_OPERATE> loaded;
    QString error;
    QVERIFY2(AutoTestFile::load(file, loaded, &error), qPrintable(error));
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded.first().pcCommand, 4);
    QVERIFY(loaded.first().time.isEmpty());

    QVERIFY(AutoTestFile::save(file, loaded, &error));
    QByteArray readBack;
    QVERIFY(runPython({oracle(), QStringLiteral("read"), file}, &readBack));
    // Compares the raw output, so the oracle's key order and spacing count here. Both texts were
    // null in the first file and are empty after one load and save.
    QCOMPARE(readBack, QByteArray(R"([{"object": 1, "time": "", "pcCommand": 4, "remark": ""}])"));
}

void TestAutoTestFile::refusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QByteArray step = phoneStepBytes(0.5, 0.5);
    // Two bytes, half of the count.
    QTest::newRow("no count") << QByteArray::fromHex("0000");
    QTest::newRow("count 0x7fffffff") << bigEndian32(0x7fffffff);
    QTest::newRow("count 0x7fffffff before a step") << bigEndian32(0x7fffffff) + step;
    // Both steps are complete, but the count promises a third.
    QTest::newRow("count beyond the steps") << bigEndian32(3) + step + step;
    // Cuts into the remark's length, the last field, so everything before it still reads well.
    QTest::newRow("step cut short") << bigEndian32(1) + step.left(step.size() - 2);
    // The length is even, so it can be refused only for reaching past the 16 bytes that follow.
    QTest::newRow("text length beyond the file") << bigEndian32(1) + bigEndian32(0) + bigEndian32(0x7ffffffe)
                                                        + QByteArray(16, 'a');
    // A desktop step that is complete apart from its time of 3 bytes, which cannot be whole UTF-16
    // units.
    QTest::newRow("odd text length") << bigEndian32(1) + bigEndian32(1) + bigEndian32(3) + QByteArray(3, 'a')
                                            + bigEndian32(1) + bigEndian32(0);
    // Object 2 carries only time and remark; the file ends where the remark's length should start.
    QTest::newRow("short step cut short") << bigEndian32(1) + bigEndian32(2) + utf16Text("00:00:01.000");
    // The first step is good, so this also shows that one bad step refuses the whole file.
    QTest::newRow("x not a number") << bigEndian32(2) + step + phoneStepBytes(nan, 0.5);
    QTest::newRow("y infinite") << bigEndian32(1) + phoneStepBytes(0.5, inf);
    QTest::newRow("x above 1") << bigEndian32(1) + phoneStepBytes(1.5, 0.5);
    QTest::newRow("y below 0") << bigEndian32(1) + phoneStepBytes(0.5, -0.001);
}

void TestAutoTestFile::refusals()
{
    QFETCH(QByteArray, bytes);
    const QString file = path("damaged.par");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
    // Closing flushes the bytes to disk before load opens the same file.
    out.close();

    // A refused load must leave the caller's script as it was, so the steps start filled and are
    // compared with this copy afterwards.
    const QVector<UTIL_PARA_OPERATE> current{desktopStep("00:00:01.000", 1, "kept")};
    QVector<UTIL_PARA_OPERATE> steps = current;
    QString error;
    QVERIFY(!AutoTestFile::load(file, steps, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(QJsonDocument(toJson(steps)).toJson(), QJsonDocument(toJson(current)).toJson());
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestAutoTestFile)
#include "tst_autotestfile.moc"
