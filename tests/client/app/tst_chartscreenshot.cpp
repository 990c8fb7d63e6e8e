#include "chartscreenshot.h"
#include "deviceprofile.h"
#include "displayview.h"
#include "smallfs.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {

QByteArray encodedPage(const ChartScreenshot& screenshot)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    screenshot.page().save(&buffer, "PNG");
    return png;
}

// A small picture in place of one taken before; its bytes.
QByteArray writeEarlierPicture(const QString& fileName)
{
    QPixmap small(8, 8);
    small.fill(Qt::red);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadWrite) || !small.save(&file, "PNG"))
        return QByteArray();
    file.seek(0);
    return file.readAll();
}

// Walks the chunks after the signature: a whole picture ends with IEND
// exactly where the bytes end.
bool endsWithIend(const QByteArray& png)
{
    if (!png.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return false;
    qint64 at = 8;
    while (at + 12 <= png.size()) {
        const quint32 dataBytes = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArray type = png.mid(int(at) + 4, 4);
        at += 12 + qint64(dataBytes);
        if (type == "IEND")
            return at == png.size();
    }
    return false;
}

} // namespace

class TestChartScreenshot : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stacksShownPlotsInFeedingOrder();
    void savesIntoTheScreenFolder();
    void reportsAFileThatCannotBeWritten();
    void fullDiskLeavesEarlierFileOrNone_data();
    void fullDiskLeavesEarlierFileOrNone();
    void fullDiskCuttingThePictureIsReported_data();
    void fullDiskCuttingThePictureIsReported();
    void nothingShownGivesNoPage();

private:
    // A chart column of three shown plots of 1200 x 250 pixels, in a scroll
    // area too low to show more than the first.
    void showThreePlots();

    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_oldFolder;
    QScrollArea* m_area = nullptr;
    DisplayView* m_view = nullptr;
};

void TestChartScreenshot::init()
{
    // Every case works in a folder of its own.
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_oldFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_folder->path()));
    m_area = new QScrollArea;
    m_view = new DisplayView;
    m_area->setWidget(m_view);
    m_area->resize(1300, 300);
}

void TestChartScreenshot::cleanup()
{
    delete m_area;
    QDir::setCurrent(m_oldFolder);
}

void TestChartScreenshot::showThreePlots()
{
    UTIL_PARA_TOTAL items;
    items.cpuFreq = false;
    m_view->setItems(items, DeviceProfile());
    // FPS switched off and on again stands below Temperature on screen.
    items.fps = false;
    m_view->setItems(items, DeviceProfile());
    items.fps = true;
    m_view->setItems(items, DeviceProfile());
    for (CustomPlot* plot : m_view->m_plots)
        plot->setFixedSize(1200, 250);
    m_area->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_area));
    QVERIFY(m_view->m_fpsPlot->y() > m_view->m_temperaturePlot->y());
    QVERIFY(m_view->m_fpsPlot->y() > m_area->viewport()->height());
}

void TestChartScreenshot::stacksShownPlotsInFeedingOrder()
{
    showThreePlots();
    const ChartScreenshot screenshot(m_view->m_plots);
    const QImage page = screenshot.page().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(page.size(), QSize(1250, 820));

    CustomPlot* expected[] = {m_view->m_fpsPlot, m_view->m_batteryPlot, m_view->m_temperaturePlot};
    for (int i = 0; i < 3; ++i) {
        const int y = 25 + i * 260;
        const QImage plot = expected[i]->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(plot.size(), QSize(1200, 250));
        QVERIFY2(page.copy(25, y, 1200, 250) == plot, qPrintable(QString::number(i)));
    }
    // The margins and gaps are white.
    for (const QPoint& p : {QPoint(0, 0), QPoint(24, 400), QPoint(1249, 819), QPoint(600, 280), QPoint(600, 24)})
        QCOMPARE(page.pixelColor(p), QColor(Qt::white));

    screenshot.copyToClipboard();
    QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), page);
}

void TestChartScreenshot::savesIntoTheScreenFolder()
{
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9, 123));
    QCOMPARE(ChartScreenshot::defaultFileName(when), QString("./data/screen/widget2024-03-05 14-07-09-123.png"));

    showThreePlots();
    const ChartScreenshot screenshot(m_view->m_plots);
    QVERIFY(!QDir("data").exists());
    QVERIFY(screenshot.save(ChartScreenshot::defaultFileName(when)));
    const QImage saved("data/screen/widget2024-03-05 14-07-09-123.png");
    QCOMPARE(saved.convertToFormat(QImage::Format_RGB32),
             screenshot.page().toImage().convertToFormat(QImage::Format_RGB32));
}

void TestChartScreenshot::reportsAFileThatCannotBeWritten()
{
    // A file where the folder should be: not even root can write there.
    QFile blocker("data");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    showThreePlots();
    const ChartScreenshot screenshot(m_view->m_plots);
    QVERIFY(!screenshot.save());
    QVERIFY(!QFileInfo(ChartScreenshot::defaultFileName()).exists());
    // The action log opens ./log.txt anew for every line.
    QFile log("log.txt");
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("Action:XQT: ScreenShot:  Msg:save widget screen failed"));
}

void TestChartScreenshot::fullDiskLeavesEarlierFileOrNone_data()
{
    QTest::addColumn<bool>("earlier");
    QTest::newRow("over an earlier picture") << true;
    QTest::newRow("as a new file") << false;
}

// A disk with room for half the picture: the save fails, says so, and leaves
// the earlier picture of that name whole, or no file at all.
void TestChartScreenshot::fullDiskLeavesEarlierFileOrNone()
{
    QFETCH(bool, earlier);
    if (SmallFs::folder().isEmpty())
        QSKIP("needs the small file system of with_small_fs.sh");
    showThreePlots();
    const ChartScreenshot screenshot(m_view->m_plots);
    const QByteArray png = encodedPage(screenshot);
    QVERIFY(endsWithIend(png));

    const QString fileName = QDir(SmallFs::folder()).filePath(QStringLiteral("widget.png"));
    QVERIFY(SmallFs::fillLeaving(png.size() / 2) >= 0);
    const QByteArray earlierBytes = earlier ? writeEarlierPicture(fileName) : QByteArray();
    QCOMPARE(earlierBytes.isEmpty(), !earlier);
    const qint64 room = QStorageInfo(SmallFs::folder()).bytesAvailable();
    QVERIFY2(room < png.size(), qPrintable(QStringLiteral("%1 bytes free").arg(room)));

    QVERIFY(!screenshot.save(fileName));
    QStringList left{QStringLiteral("filler")};
    if (earlier) {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), earlierBytes);
        left << QStringLiteral("widget.png");
    }
    // No half-written file stays beside it either.
    QCOMPARE(QDir(SmallFs::folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name), left);
    QFile log("log.txt");
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("Action:XQT: ScreenShot:  Msg:save widget screen failed"));
}

void TestChartScreenshot::fullDiskCuttingThePictureIsReported_data()
{
    QTest::addColumn<int>("roomPastPictureKiB");
    QTest::addColumn<bool>("earlier");
    // Room from well short of the picture's end to past it, in the 4 KiB
    // pages tmpfs counts: the disk fills somewhere in the last IDAT chunks,
    // in the IEND chunk, or not at all.
    for (int kib = -36; kib <= 8; kib += 4) {
        for (bool earlier : {false, true}) {
            QTest::addRow("%+d KiB%s", kib, earlier ? ", over an earlier picture" : "") << kib << earlier;
        }
    }
}

// A disk that fills part-way through the picture: the save says so and
// leaves the earlier picture or none; only a disk with room for all of it
// gives a saved picture, and that one is whole.
void TestChartScreenshot::fullDiskCuttingThePictureIsReported()
{
    QFETCH(int, roomPastPictureKiB);
    QFETCH(bool, earlier);
    if (SmallFs::folder().isEmpty())
        QSKIP("needs the small file system of with_small_fs.sh");
    showThreePlots();
    const ChartScreenshot screenshot(m_view->m_plots);
    const QByteArray png = encodedPage(screenshot);
    QVERIFY(endsWithIend(png));

    const QString fileName = QDir(SmallFs::folder()).filePath(QStringLiteral("widget.png"));
    const qint64 wantedRoom = png.size() + roomPastPictureKiB * 1024;
    // The earlier picture takes one page of what is left.
    QVERIFY(SmallFs::fillLeaving(wantedRoom + (earlier ? 4096 : 0)) >= 0);
    const QByteArray earlierBytes = earlier ? writeEarlierPicture(fileName) : QByteArray();
    QCOMPARE(earlierBytes.isEmpty(), !earlier);
    const qint64 room = QStorageInfo(SmallFs::folder()).bytesAvailable();
    QVERIFY2(room <= wantedRoom && room > wantedRoom - 4096,
             qPrintable(QStringLiteral("%1 bytes free for a picture of %2").arg(room).arg(png.size())));

    const bool saved = screenshot.save(fileName);
    QFile file(fileName);
    const QByteArray left = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    if (saved) {
        QVERIFY2(endsWithIend(left), qPrintable(QStringLiteral("reported saved with %1 of %2 bytes")
                                                    .arg(left.size()).arg(png.size())));
        QCOMPARE(left, png);
    } else {
        QVERIFY2(!file.exists() || earlier,
                 qPrintable(QStringLiteral("%1 bytes left of a picture of %2").arg(left.size()).arg(png.size())));
        QCOMPARE(left, earlierBytes);
        QFile log("log.txt");
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("Action:XQT: ScreenShot:  Msg:save widget screen failed"));
    }
    QCOMPARE(saved, room >= png.size());
    QStringList files{QStringLiteral("filler")};
    if (saved || earlier)
        files << QStringLiteral("widget.png");
    QCOMPARE(QDir(SmallFs::folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
}

void TestChartScreenshot::nothingShownGivesNoPage()
{
    UTIL_PARA_TOTAL none;
    none.fps = none.bat = none.cpuFreq = none.therm = false;
    m_view->setItems(none, DeviceProfile());
    const ChartScreenshot screenshot(m_view->m_plots);
    QVERIFY(screenshot.page().isNull());
}

QTEST_MAIN(TestChartScreenshot)
#include "tst_chartscreenshot.moc"
