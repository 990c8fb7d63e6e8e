#ifndef CHARTVIEWSTATE_H
#define CHARTVIEWSTATE_H

#include <QObject>
#include <QString>

// A stretch of the time line, in sample positions.
struct SampleSpan
{
    double left;
    double right;

    double width() const { return right - left; }
};

// What the views of one chart column share: the time window, the range
// slider's handles, the range the plots show, the pointer, the selection and
// the longest overlay texts. The column owns it and hands it to its plots
// (their curves, axes and pointer trackers) and to the range slider; every
// setter emits its group's signal when a value changes, and only then.
// GUI thread only. The getters are inline: every sample of every curve reads
// the window and the range.
class ChartViewState : public QObject
{
    Q_OBJECT

public:
    // Sample positions the time axis spans until a curve outgrows it.
    static constexpr double kStartWindow = 60;

    explicit ChartViewState(QObject* parent = nullptr);

    // Sample positions the time axis spans when the whole range is shown.
    double sampleWindow() const { return m_sampleWindow; }
    void setSampleWindow(double window);

    // The range slider's handles, in percent of the window. The pointer
    // conversions and the time labels read them; the plots take them as
    // their range when the slider reports a move.
    double handleLeftPercent() const { return m_handleLeftPercent; }
    double handleRightPercent() const { return m_handleRightPercent; }
    void setHandlePercents(double left, double right);
    SampleSpan handleSpan() const { return spanOf(m_handleLeftPercent, m_handleRightPercent); }

    // The range last applied to the plots, in percent; new samples keep it.
    double shownLeftPercent() const { return m_shownLeftPercent; }
    double shownRightPercent() const { return m_shownRightPercent; }
    void setShownRange(double left, double right);
    SampleSpan shownSpan() const { return spanOf(m_shownLeftPercent, m_shownRightPercent); }

    // The pointer over the column: whether it is over a plot canvas, its x
    // in that canvas's pixels, whether a button holds it and where that
    // press was.
    bool pointerInside() const { return m_pointerInside; }
    void setPointerInside(bool inside);
    int pointerX() const { return m_pointerX; }
    void setPointerX(int x);
    bool pointerHeld() const { return m_pointerHeld; }
    int pressX() const { return m_pressX; }
    void pressPointer();
    void releasePointer();

    // The selection in sample positions: the press and how far the pointer
    // was dragged from it. The plots write it while they draw a held
    // pointer, each with its own canvas width, so nothing replots on it.
    double selectionStart() const { return m_selectionStart; }
    double selectionExtent() const { return m_selectionExtent; }
    void setSelection(double start, double extent);
    // The selection's ends in order.
    SampleSpan selectedSpan() const;

    // The longest overlay texts written so far; they size the text blocks
    // of every plot. Written while drawing, like the selection.
    QString longestPointText() const { return m_longestPointText; }
    void setLongestPointText(const QString& text);
    void keepLongerPointText(const QString& text);
    QString longestAverageText() const { return m_longestAverageText; }
    void setLongestAverageText(const QString& text);
    void keepLongerAverageText(const QString& text);

signals:
    void sampleWindowChanged(double window);
    void handlesChanged(double leftPercent, double rightPercent);
    void shownRangeChanged(double leftPercent, double rightPercent);
    void pointerChanged();
    void selectionChanged();
    void longestTextsChanged();

private:
    SampleSpan spanOf(double leftPercent, double rightPercent) const
    {
        return {m_sampleWindow * leftPercent / 100, m_sampleWindow * rightPercent / 100};
    }

    double m_sampleWindow = kStartWindow;
    double m_handleLeftPercent = 0;
    double m_handleRightPercent = 100;
    double m_shownLeftPercent = 0;
    double m_shownRightPercent = 100;
    bool m_pointerInside = false;
    bool m_pointerHeld = false;
    int m_pointerX = 0;
    int m_pressX = 0;
    double m_selectionStart = 0;
    double m_selectionExtent = 0;
    QString m_longestPointText;
    QString m_longestAverageText;
};

#endif // CHARTVIEWSTATE_H
