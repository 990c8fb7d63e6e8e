/*
 * Sets up and drives the client's main window in tests, with simulated phones in place of real
 * ones. The folder is prepared once, then each test prepares its state, adds phones, opens the
 * window and ends in that order. Lookups and clicks go through m_window, so they need an open
 * window. A failed QVERIFY in a helper leaves only that helper, and its caller runs on.
 */
#include "windowfixture.h"

#include "stallprobe.h"
#include "../adbprogress.h"
#include "document.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTcpSocket>
#include <QtTest>

#include <optional>

void WindowFixture::prepareFolder()
{
    QVERIFY(m_work.isValid());
    // The relative name log.txt used below resolves against this folder.
    QVERIFY(QDir::setCurrent(m_work.path()));
    QVERIFY(SimPhone::installClient());
    SimPhone::useSimulator(m_work.filePath(QStringLiteral("sim-home")));
}

void WindowFixture::prepareTest()
{
    QDir(SimPhone::home()).removeRecursively();
    qunsetenv("QUOR_SIM_SCENARIO");
    qunsetenv("QUOR_SIM_ADB_DEVICES");
    // Each test reads only its own action-log lines.
    QFile(QStringLiteral("log.txt")).resize(0);
    m_prompts = std::make_unique<PromptRecorder>();
}

void WindowFixture::endTest()
{
    m_window.reset();
    m_phones.clear();
    m_prompts.reset();
}

SimPhone *WindowFixture::addPhone(const QStringList &options)
{
    // The counter is not reset between tests, so a later phone never reuses the folder of an
    // earlier one.
    const QString root = m_work.filePath(QStringLiteral("phone%1").arg(++m_phoneCount));
    m_phones.push_back(std::make_unique<SimPhone>(root, options));
    // A phone that could not be made stays in the list until endTest; the list owns the others
    // too, so a returned pointer is valid only until then.
    if (!m_phones.back()->isCreated())
        return nullptr;
    return m_phones.back().get();
}

void WindowFixture::openWindow(int expectedEntries)
{
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_COMPARE_WITH_TIMEOUT(chooser()->count(), expectedEntries, 10000);
}

void WindowFixture::pick(const QString &entry, StallProbe *probe)
{
    QComboBox *box = chooser();
    const int index = box->findText(entry);
    QVERIFY2(index >= 0, qPrintable(entry));
    box->showPopup();
    QAbstractItemView *view = box->view();
    QTRY_VERIFY(view->isVisible());
    const QRect rect = view->visualRect(view->model()->index(index, 0));
    // Started once the popup is visible, so the time spent opening it is not watched.
    if (probe)
        probe->start();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

// The list read during the choice selects the entry again.
void WindowFixture::choose(const QString &entry)
{
    pick(entry);
    QVERIFY(waitWhileAdbRuns([this] { return chooser()->isEnabled(); }));
    QVERIFY(button("buttonStart")->isEnabled());
    QVERIFY2(waitWhileAdbRuns([this, &entry] { return chooser()->currentText() == entry; }),
             qPrintable(chooser()->currentText()));
}

bool WindowFixture::waitWhileAdbRuns(const std::function<bool()> &done)
{
    // The leading :: reaches the free function; the plain name would find this one-argument member
    // and not compile.
    return ::waitWhileAdbRuns(SimPhone::home(), done);
}

QComboBox *WindowFixture::chooser() const
{
    return m_window->findChild<QComboBox *>(QStringLiteral("comboBoxDevices"));
}

QPushButton *WindowFixture::button(const char *name) const
{
    return m_window->findChild<QPushButton *>(QLatin1String(name));
}

void WindowFixture::click(const char *name)
{
    QTest::mouseClick(button(name), Qt::LeftButton);
}

QString WindowFixture::actionLog()
{
    QFile log(QStringLiteral("log.txt"));
    // A log that cannot be opened reads the same as an empty one.
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}

void WindowFixture::useScenario(const QByteArray &json)
{
    QFile rules(m_work.filePath(QStringLiteral("scenario.json")));
    QVERIFY(rules.open(QIODevice::WriteOnly));
    rules.write(json);
    // Closed before the variable is set, so the rules are on disk for a process that reads them.
    rules.close();
    qputenv("QUOR_SIM_SCENARIO", rules.fileName().toLocal8Bit());
}

int WindowFixture::savedRows(const QString &fileName)
{
    const QXlsx::Document saved(fileName);
    if (!saved.isLoaded())
        return -1;
    int rows = 0;
    // Counts while column 1 continues 1, 2, 3 from row 8. With three samples, rows 8 to 10 match,
    // row 11 does not, and the result is 3.
    for (std::optional<QXlsx::Cell> cell; (cell = saved.cellAt(8 + rows, 1)) && cell->value().toInt() == rows + 1;)
        ++rows;
    return rows;
}

bool WindowFixture::serviceAnswers()
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), 4396);
    return socket.waitForConnected(1000);
}

void WindowFixture::endServices(const QStringList &serials)
{
    for (const QString &serial : serials)
        QProcess::execute(SimPhone::simFolder() + QStringLiteral("/adb"),
                          {QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("killall"),
                           QStringLiteral("QuorService")});
    QTRY_VERIFY(!serviceAnswers());
}
