/*
 * Stores the shared view values and tells listeners about real changes only. Each setter goes
 * through assign(), which reports whether the field differed, and emits after storing, so a slot
 * that reads the getters sees the new values. That test also ends loops in which a listener sets
 * the same value again.
 */
#include "chartviewstate.h"

#include <QtGlobal>

namespace {

// Stores value in field; true when that changed the field.
template <typename T>
bool assign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

ChartViewState::ChartViewState(QObject* parent)
    : QObject(parent)
{
}

void ChartViewState::setSampleWindow(double window)
{
    if (assign(m_sampleWindow, window))
        emit sampleWindowChanged(window);
}

void ChartViewState::setHandlePercents(double left, double right)
{
    // Both sides are stored before the one signal goes out.
    if (assign(m_handleLeftPercent, left) | assign(m_handleRightPercent, right))
        emit handlesChanged(left, right);
}

void ChartViewState::setShownRange(double left, double right)
{
    // The single | runs both assignments; with || a changed left side would leave the right one
    // unstored.
    if (assign(m_shownLeftPercent, left) | assign(m_shownRightPercent, right))
        emit shownRangeChanged(left, right);
}

void ChartViewState::setPointerInside(bool inside)
{
    if (assign(m_pointerInside, inside))
        emit pointerChanged();
}

void ChartViewState::setPointerX(int x)
{
    if (assign(m_pointerX, x))
        emit pointerChanged();
}

void ChartViewState::pressPointer()
{
    // The press position is the last stored x, so setPointerX() has to come before this call.
    if (assign(m_pointerHeld, true) | assign(m_pressX, m_pointerX))
        emit pointerChanged();
}

void ChartViewState::releasePointer()
{
    if (assign(m_pointerHeld, false))
        emit pointerChanged();
}

void ChartViewState::setSelection(double start, double extent)
{
    if (assign(m_selectionStart, start) | assign(m_selectionExtent, extent))
        emit selectionChanged();
}

SampleSpan ChartViewState::selectedSpan() const
{
    // A drag to the left has a negative extent: start 40 and extent -15 give 25 to 40.
    const double end = m_selectionStart + m_selectionExtent;
    return {qMin(m_selectionStart, end), qMax(m_selectionStart, end)};
}

void ChartViewState::setLongestPointText(const QString& text)
{
    if (assign(m_longestPointText, text))
        emit longestTextsChanged();
}

void ChartViewState::keepLongerPointText(const QString& text)
{
    // Length is counted in characters, not pixels, and a text of equal length does not replace the
    // old one.
    if (m_longestPointText.size() < text.size())
        setLongestPointText(text);
}

void ChartViewState::setLongestAverageText(const QString& text)
{
    if (assign(m_longestAverageText, text))
        emit longestTextsChanged();
}

void ChartViewState::keepLongerAverageText(const QString& text)
{
    if (m_longestAverageText.size() < text.size())
        setLongestAverageText(text);
}
