// The window's form, styling and sizing, without a device.
#include "displayview.h"
#include "doubleslider.h"
#include "itempanel.h"
#include "mainwindow.h"
#include "screenscale.h"
#include "simphone.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QLayout>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Each test opens a fresh window through openWindow() and looks into it by object name; cleanup()
// closes it again. Tests that need another screen scale set the global factors before opening.
class TestMainWindowFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void formObjects();
    void styling_data();
    void styling();
    void plotAreaFollowsWindowAndItems();
    void dragEnter_data();
    void dragEnter();

private:
    MainWindow *openWindow();
    // Gives null when no child has both the name and the type, so a QVERIFY on the result checks
    // the two together.
    template <typename T = QWidget>
    T *child(const char *name) const { return m_window->findChild<T *>(QLatin1String(name)); }

    // Declared before the window, so the folder is removed only after the window is gone.
    QTemporaryDir m_work;
    std::unique_ptr<MainWindow> m_window;
};

void TestMainWindowFrame::initTestCase()
{
    // Relative paths now resolve inside the temporary folder. This holds for the whole process,
    // and a failure here keeps the tests from running.
    QVERIFY(QDir::setCurrent(m_work.path()));
    SimPhone::useSimulator(m_work.filePath(QStringLiteral("sim-home")));
}

void TestMainWindowFrame::cleanup()
{
    // Runs after every data row, failed ones too. Without the reset of the factors, the 2560x1400
    // row would leave its scale to the tests that follow.
    m_window.reset();
    screenScaleX = 1.0;
    screenScaleY = 1.0;
}

MainWindow *TestMainWindowFrame::openWindow()
{
    // The member keeps ownership and the returned pointer is borrowed: it dies at cleanup() or at
    // the next openWindow().
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    return m_window.get();
}

void TestMainWindowFrame::formObjects()
{
    openWindow();
    // The handlers are connected by these names.
    for (const char *name : {"buttonAdd", "buttonTool", "buttonAbout", "buttonStart", "buttonSuspend", "buttonSave",
                             "buttonUser", "terminalButton", "buttonAddLabel", "buttonScreenShot", "buttonOpenFile"})
        QVERIFY2(child<QPushButton>(name), name);
    for (const char *name : {"widgetOperate", "widgetTool", "widgetDisplay", "widgetLabel", "widgetUserAbout",
                             "widgetLabelContains", "widgetAddLabel", "widgetBlank", "widgetPlot", "widgetSlider"})
        QVERIFY2(child(name), name);
    QVERIFY(child<QComboBox>("comboBoxDevices"));
    QCOMPARE(child<QPushButton>("buttonStart")->text(), QString::fromUtf8("开始"));
    QCOMPARE(child<QPushButton>("buttonSuspend")->text(), QString::fromUtf8("暂停"));
    QCOMPARE(child<QPushButton>("buttonSave")->text(), QString::fromUtf8("保存数据"));
    QVERIFY(child<QPushButton>("buttonAdd")->text().isEmpty());
    QVERIFY(m_window->acceptDrops());
    // The chart column and its slider sit in their rows.
    auto *view = m_window->findChild<DisplayView *>();
    QVERIFY(view);
    QVERIFY(child("widgetSlider")->isAncestorOf(view->m_slider));
    QVERIFY(child("widgetPlot")->isAncestorOf(view));
}

void TestMainWindowFrame::styling_data()
{
    QTest::addColumn<double>("sx");
    QTest::addColumn<double>("sy");
    QTest::addColumn<QSize>("tool");
    QTest::addColumn<int>("viewHeight");
    QTest::addColumn<QString>("toolRadius");
    // The rectangle only carries four numbers, in the order left, top, right, bottom; its last two
    // are not a width and height.
    QTest::addColumn<QRect>("buttonMargins");
    // Four charts are shown at first: 4 x ((900 sy - 2 * 50 sy - 5 * 10 sy) / 3).
    QTest::newRow("1920x1080") << 1.0 << 1.0 << QSize(60, 270) << 1000 << QString("50px")
                               << QRect(30, 60, 30, 60);
    // Each scaled length is cut to an integer before use: 900 sy gives 1166, 50 sy gives 64 and 10
    // sy gives 12. So a chart is (1166 - 128 - 60) / 3 = 326 high and the view 4 * 326 = 1304. The
    // radius is not cut: 50 * 4 / 3 is written as 66.6667.
    QTest::newRow("2560x1400") << 2560 / 1920.0 << 1400 / 1080.0 << QSize(80, 350)
                               << 4 * ((1166 - 2 * 64 - 5 * 12) / 3) << QString("66.6667px")
                               << QRect(40, 77, 40, 77);
}

void TestMainWindowFrame::styling()
{
    QFETCH(double, sx);
    QFETCH(double, sy);
    QFETCH(QSize, tool);
    QFETCH(int, viewHeight);
    QFETCH(QString, toolRadius);
    QFETCH(QRect, buttonMargins);
    // The factors are globals and the checks below expect them applied once the window is shown,
    // so they are set before it is built.
    screenScaleX = sx;
    screenScaleY = sy;
    openWindow();
    QCOMPARE(child("widgetTool")->minimumSize(), tool);
    QCOMPARE(child("widgetTool")->maximumSize(), tool);
    QVERIFY(child("widgetTool")->styleSheet().contains(toolRadius));
    QCOMPARE(child("widgetOperate")->maximumWidth(), int(270 * sx));
    QCOMPARE(child("comboBoxDevices")->maximumHeight(), int(30 * sy));
    QCOMPARE(child("widgetLabel")->maximumHeight(), int(50 * sy));
    QCOMPARE(child<QPushButton>("buttonStart")->maximumHeight(), int(30 * sy));
    const QMargins margins = m_window->findChild<QLayout *>(QStringLiteral("layoutButtons"))->contentsMargins();
    QCOMPARE(QRect(margins.left(), margins.top(), margins.right(), margins.bottom()), buttonMargins);
    QCOMPARE(m_window->findChild<DisplayView *>()->height(), viewHeight);
    QCOMPARE(m_window->findChild<ItemPanel *>()->maximumWidth(), int(270 * sx));
    QCOMPARE(child("widgetDisplay")->minimumWidth(), int(1230 * sx));
}

void TestMainWindowFrame::plotAreaFollowsWindowAndItems()
{
    openWindow();
    auto *view = m_window->findChild<DisplayView *>();
    m_window->resize(1600, 1000);
    QTRY_COMPARE(m_window->height(), 1000);
    // Measured from the laid-out window, not assumed, because the rows around the area take part
    // of the 1000 pixels.
    const int display = child("widgetDisplay")->geometry().height();
    QVERIFY(display >= 900);
    // The 150 is the 2 * 50 + 5 * 10 of the styling rows at scale 1. A third of the rest goes to
    // each of four charts, so the view outgrows the area: a display of 900 gives 4 * 250 = 1000.
    QCOMPARE(view->height(), 4 * ((display - 150) / 3));

    // Two charts share the area without scrolling.
    auto *panel = m_window->findChild<ItemPanel *>();
    // Calls the slots directly, leaving the boxes themselves ticked. invokeMethod returns false
    // for an unknown slot name, so a renamed slot fails here. Four charts less these two leaves
    // two.
    for (const char *slot : {"on_checkBattery_stateChanged", "on_checkTEMP_stateChanged"})
        QVERIFY(QMetaObject::invokeMethod(panel, slot, Q_ARG(int, Qt::Unchecked)));
    QCOMPARE(view->visiblePlotCount(), 2);
    QCOMPARE(view->height(), display - 150);

    // Below the minimum height the area keeps its height.
    m_window->resize(1600, 700);
    QTRY_COMPARE(m_window->height(), 700);
    // display is still the height measured at 1000 pixels, so the view must not have shrunk with
    // the window.
    QCOMPARE(view->height(), display - 150);
}

void TestMainWindowFrame::dragEnter_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("xlsx") << QList<QUrl>{QUrl::fromLocalFile("/tmp/run 1.xlsx")} << true;
    QTest::newRow("upper-case XLSX") << QList<QUrl>{QUrl::fromLocalFile("/tmp/run.XLSX")} << false;
    QTest::newRow("xls") << QList<QUrl>{QUrl::fromLocalFile("/tmp/run.xls")} << false;
    // Only the first entry counts: the workbook in second place does not make the drag acceptable.
    QTest::newRow("first decides") << QList<QUrl>{QUrl::fromLocalFile("/tmp/a.png"), QUrl::fromLocalFile("/tmp/b.xlsx")}
                                   << false;
    // The handler has to cope with a list that has no first entry.
    QTest::newRow("no urls") << QList<QUrl>{} << false;
}

void TestMainWindowFrame::dragEnter()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, accepted);
    openWindow();
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Starts refused, so an accepted event can only come from its handling. sendEvent delivers at
    // once, which lets the result be read on the next line.
    event.setAccepted(false);
    QApplication::sendEvent(m_window.get(), &event);
    QCOMPARE(event.isAccepted(), accepted);
}

QTEST_MAIN(TestMainWindowFrame)
#include "tst_mainwindow_frame.moc"
