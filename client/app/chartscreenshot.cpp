#include "chartscreenshot.h"

#include "applog.h"
#include "customplot.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QSaveFile>
#include <QTextStream>

namespace {

constexpr int kMargin = 25;
constexpr int kGap = 10;

} // namespace

ChartScreenshot::ChartScreenshot(const QVector<CustomPlot*>& plots)
{
    QVector<QPixmap> pictures;
    for (CustomPlot* plot : plots) {
        if (plot->isHidden())
            continue;
        QPixmap picture = plot->grab();
        // Laid out in device pixels, whatever the screen's scaling.
        picture.setDevicePixelRatio(1);
        pictures.append(picture);
    }
    if (pictures.isEmpty())
        return;

    const int w = pictures.first().width();
    const int h = pictures.first().height();
    m_page = QPixmap(w + 2 * kMargin, pictures.size() * (h + kGap) + 2 * kMargin - kGap);
    QPainter painter(&m_page);
    painter.fillRect(m_page.rect(), QBrush(Qt::white, Qt::SolidPattern));
    for (int i = 0; i < pictures.size(); ++i)
        painter.drawPixmap(kMargin, i * (h + kGap) + kMargin, pictures.at(i));
}

const QPixmap& ChartScreenshot::page() const
{
    return m_page;
}

QString ChartScreenshot::defaultFileName(const QDateTime& now)
{
    return QStringLiteral("./data/screen/widget") + now.toString(QStringLiteral("yyyy-MM-dd hh-mm-ss-zzz"))
           + QStringLiteral(".png");
}

bool ChartScreenshot::save(const QString& fileName) const
{
    QDir().mkpath(QFileInfo(fileName).path());
    // Written beside its name and put in place only once complete: a full
    // disk leaves the earlier file, or none, never a cut-off picture. The
    // last buffered bytes are flushed here: Qt 5's commit() flushes them on
    // close without looking at the result, and would put a picture cut off
    // there in place.
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly) && m_page.save(&file, "PNG") && file.flush() && file.commit())
        return true;
    const QString failure = QStringLiteral("save widget screen failed");
    QTextStream(stdout) << failure << Qt::endl;
    appLog.write(QStringLiteral("XQT: ScreenShot: "), failure);
    return false;
}

void ChartScreenshot::copyToClipboard() const
{
    QGuiApplication::clipboard()->setImage(m_page.toImage());
}
