#ifndef PLOTCURVE_H
#define PLOTCURVE_H

#include <QColor>
#include <QString>
#include <QVector>
#include <qwt_plot_curve.h>

class ChartViewState;
class CurveSeries;

namespace QXlsx {
class Document;
}

// One named, coloured series of samples with a unit, and the three overlay
// texts its plot shows under the pointer. Sample i sits at time position i.
// The view state, which must outlive the curve, holds the window the curve
// grows and the longest texts it keeps.
class PlotCurve : public QwtPlotCurve
{
public:
    PlotCurve(const QString& name, const QColor& color, const QString& unit, ChartViewState* state);
    ~PlotCurve() override;

    // Adds one sample; grows the sample window once a curve holds more
    // samples than it spans.
    void append(double value);
    void clear();
    bool isEmpty() const;

    // Draws the samples from index from up to, not including, index to at
    // x = 0, 1, ...
    void showRange(int from, int to);

    void updateHoverText(double pos);
    void updatePointText(double pos);
    void updateAverageText(double from, double to);

    void setLegendTitle(const QString& title);

    // The curve's column of the session workbook: the header in row, the
    // samples below it, then, after the first rows data rows, the header
    // again and the Avg, MAX and MIN rows.
    void saveXlsx(QXlsx::Document& doc, int row, int col, int rows) const;
    // "name[unit]", or the name alone for a curve without a unit.
    QString header() const;

    QString name() const;
    QColor color() const;
    QString unit() const;
    // Whether the curve is on a plot, which draws it and shows its texts.
    bool isAttached() const;

    QString hoverText() const;
    QString pointText() const;
    QString averageText() const;

    int sampleCount() const;
    const QVector<double>& values() const;

protected:
    // A curve with more samples than pixel columns is drawn from each
    // column's first, lowest, highest and last sample: the same picture,
    // at a cost bound by the canvas width instead of the session length.
    void drawLines(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                   const QRectF& canvasRect, int from, int to) const override;

private:
    QString valueText(double pos) const;
    QPolygonF columnExtremes(const QwtScaleMap& xMap, const QwtScaleMap& yMap, int from, int to,
                             bool round) const;

    QString m_name;
    QColor m_color;
    QString m_unit;
    QString m_hoverText;
    QString m_pointText;
    QString m_averageText;
    // x of sample i is i, so only the values are stored.
    QVector<double> m_ys;
    CurveSeries* m_series = nullptr; // owned by the Qwt base
    ChartViewState* m_state;
};

#endif // PLOTCURVE_H
