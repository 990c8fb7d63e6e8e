#ifndef CHARTSCREENSHOT_H
#define CHARTSCREENSHOT_H

#include <QDateTime>
#include <QPixmap>
#include <QString>
#include <QVector>

class CustomPlot;

// The shown charts as one picture for a report: each plot rendered from
// the widget itself (so plots scrolled out of view are included), stacked
// in the given order on a white page with a 25-pixel margin.
class ChartScreenshot
{
public:
    // plots in the chart column's fixed order; hidden ones are left out.
    explicit ChartScreenshot(const QVector<CustomPlot*>& plots);

    // Null when no plot is shown.
    const QPixmap& page() const;

    // "./data/screen/widget" and the time to the millisecond, ".png".
    static QString defaultFileName(const QDateTime& now = QDateTime::currentDateTime());
    // Writes the page as PNG, making its folder when missing; a file of that
    // name is replaced only by a complete picture. A failure is written to
    // standard output and the action log.
    bool save(const QString& fileName = defaultFileName()) const;
    void copyToClipboard() const;

private:
    QPixmap m_page;
};

#endif // CHARTSCREENSHOT_H
