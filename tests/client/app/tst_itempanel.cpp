/*
 * Checks that the item panel's check boxes, the flags of its record and the reports it sends
 * agree. The kBoxes table ties a box's object name to its flag, so loops can compare a form with a
 * record without naming fields. A Fixture owns a fresh panel and keeps a copy of what itemsChanged
 * carries; the tests act on boxes or call the panel, then read the newest copy. They call
 * refreshItems before acting, since until then form and record disagree and reports is empty. The
 * deactivation test builds its own windows instead.
 */
#include "itempanel.h"

#include <QtTest>
#include <QApplication>
#include <QCheckBox>

namespace {

struct Box
{
    const char *name;
    // A pointer to member, so one loop can read the flag from whichever record it has, as in
    // last.*b.flag.
    bool UTIL_PARA_TOTAL::*flag;
};

// ticked() returns names in this order and the expected lists are compared element by element, so
// reordering the rows breaks them.
const Box kBoxes[] = {
    {"checkFPS", &UTIL_PARA_TOTAL::fps},
    {"checkFrameTime", &UTIL_PARA_TOTAL::frame},
    {"checkCPUClock", &UTIL_PARA_TOTAL::cpuFreq},
    {"checkCPUUsage", &UTIL_PARA_TOTAL::cpuLoad},
    {"checkBattery", &UTIL_PARA_TOTAL::bat},
    {"checkTEMP", &UTIL_PARA_TOTAL::therm},
    {"checkGPUUsage", &UTIL_PARA_TOTAL::gpuLoad},
    {"checkGPUClock", &UTIL_PARA_TOTAL::gpuFreq},
    {"checkMemory", &UTIL_PARA_TOTAL::mem},
    {"checkZone", &UTIL_PARA_TOTAL::zone},
    {"checkDDR", &UTIL_PARA_TOTAL::ddr},
};

const QString kRootOnly = QStringLiteral("(仅root权限下使用)");

// A panel with a recorder of every record it reports.
class Fixture
{
public:
    Fixture()
    {
        // append copies the record behind the reference, so an earlier report keeps its values
        // when the panel's record changes later.
        QObject::connect(&panel, &ItemPanel::itemsChanged,
                         [this](UTIL_PARA_TOTAL &para) { reports.append(para); });
    }

    QCheckBox *box(const char *name) const
    {
        QCheckBox *found = panel.findChild<QCheckBox *>(QLatin1String(name));
        // A wrong name ends the whole test program here, so callers use the result without a null
        // check.
        if (found == nullptr)
            qFatal("the form has no box %s", name);
        return found;
    }

    QStringList ticked() const
    {
        QStringList names;
        for (const Box &b : kBoxes) {
            if (box(b.name)->isChecked())
                names << QLatin1String(b.name);
        }
        return names;
    }

    ItemPanel panel;
    QVector<UTIL_PARA_TOTAL> reports;
};

} // namespace

class TestItemPanel : public QObject
{
    Q_OBJECT

private slots:
    void firstOpenShowsRecordDefaults();
    void eachBoxDrivesItsOwnFlag();
    void rootDecidesGpuAndDdr();
    void setItemChecked();
    void hidesWhenDeactivated();
};

void TestItemPanel::firstOpenShowsRecordDefaults()
{
    Fixture f;
    // The form ticks more than the record holds until the first refresh.
    QCOMPARE(f.ticked(), QStringList({"checkFPS", "checkCPUClock", "checkCPUUsage", "checkBattery",
                                      "checkTEMP", "checkGPUUsage", "checkGPUClock"}));
    QVERIFY(f.reports.isEmpty());

    f.panel.refreshItems(true);

    QCOMPARE(f.ticked(), QStringList({"checkFPS", "checkCPUClock", "checkBattery", "checkTEMP"}));
    // One report for each of CPU Usage, GPU Usage and GPU Clock.
    QCOMPARE(f.reports.size(), 3);
    const UTIL_PARA_TOTAL &last = f.reports.last();
    for (const Box &b : kBoxes)
        QCOMPARE(last.*b.flag, f.box(b.name)->isChecked());

    // The boxes already match the record, so this refresh changes none and reports nothing.
    f.panel.refreshItems(true);
    QCOMPARE(f.reports.size(), 3);
}

void TestItemPanel::eachBoxDrivesItsOwnFlag()
{
    Fixture f;
    f.panel.refreshItems(true);
    for (const Box &b : kBoxes) {
        // A copy, because the click appends to reports and may move its elements. The later
        // reference is good for its loop, as nothing is appended while it is read.
        const UTIL_PARA_TOTAL before = f.reports.last();
        const int reports = f.reports.size();
        f.box(b.name)->click();

        QCOMPARE(f.reports.size(), reports + 1);
        const UTIL_PARA_TOTAL &after = f.reports.last();
        QVERIFY2(after.*b.flag != before.*b.flag, b.name);
        QCOMPARE(after.*b.flag, f.box(b.name)->isChecked());
        for (const Box &other : kBoxes) {
            if (other.flag != b.flag)
                QVERIFY2(after.*other.flag == before.*other.flag, other.name);
        }
    }
    // The record keeps the ticks from one opening to the next.
    const UTIL_PARA_TOTAL kept = f.reports.last();
    // Each box was clicked once, so the four ticked at first are now off and the other seven on; a
    // refresh that went back to the defaults would fail here.
    f.panel.refreshItems(true);
    for (const Box &b : kBoxes)
        QCOMPARE(f.box(b.name)->isChecked(), kept.*b.flag);
}

void TestItemPanel::rootDecidesGpuAndDdr()
{
    Fixture f;
    const char *const rootOnly[] = {"checkGPUClock", "checkGPUUsage", "checkDDR"};
    const QString plain[] = {QStringLiteral("GPU Clock"), QStringLiteral("GPU Usage"), QStringLiteral("DDR")};

    f.panel.refreshItems(true);
    f.box("checkGPUClock")->click();
    QVERIFY(f.reports.last().gpuFreq);

    const int reports = f.reports.size();
    f.panel.refreshItems(false);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(f.box(rootOnly[i])->text(), plain[i] + kRootOnly);
        QVERIFY(!f.box(rootOnly[i])->isEnabled());
    }
    // A tick made on a rooted device stays, and so does its flag.
    QVERIFY(f.box("checkGPUClock")->isChecked());
    QCOMPARE(f.reports.size(), reports);

    f.panel.refreshItems(true);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(f.box(rootOnly[i])->text(), plain[i]);
        QVERIFY(f.box(rootOnly[i])->isEnabled());
    }
    QVERIFY(f.box("checkGPUClock")->isChecked());
    QVERIFY(f.box("checkCPUClock")->isEnabled());
    QCOMPARE(f.box("checkCPUClock")->text(), QStringLiteral("CPU Clock"));
}

void TestItemPanel::setItemChecked()
{
    Fixture f;
    f.panel.refreshItems(true);
    const int reports = f.reports.size();
    const QStringList ticked = f.ticked();

    // CPU Clock is already ticked and GPU Usage is not, and neither may change: the call does not
    // untick the one or tick the other.
    f.panel.setItemChecked(CustomPlot::IT_CPU_CLOCK);
    f.panel.setItemChecked(CustomPlot::IT_GPU_USAGE);
    QCOMPARE(f.reports.size(), reports);
    QCOMPARE(f.ticked(), ticked);

    f.panel.setItemChecked(CustomPlot::IT_CPU_USAGE);
    QVERIFY(f.box("checkCPUUsage")->isChecked());
    QCOMPARE(f.reports.size(), reports + 1);
    QVERIFY(f.reports.last().cpuLoad);

    f.panel.setItemChecked(CustomPlot::IT_CPU_USAGE);
    QCOMPARE(f.reports.size(), reports + 1);
}

void TestItemPanel::hidesWhenDeactivated()
{
    QWidget mainWindow;
    mainWindow.resize(400, 300);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow));

    // Declared after its parent, so it is destroyed first and the parent never tries to delete an
    // object on the stack.
    ItemPanel panel(&mainWindow);
    panel.show();
    QVERIFY(QTest::qWaitForWindowActive(&panel));

    mainWindow.activateWindow();
    QTRY_VERIFY(!panel.isVisible());
}

QTEST_MAIN(TestItemPanel)
#include "tst_itempanel.moc"
