/*
 * Builds the coloured, numbered labels and fits their text to a width. The constructor draws the
 * next number from the global count, and that number picks both text and colour. Later width
 * changes shorten m_text afresh, so a label that grows again regains its text.
 */
#include "timelabel.h"

#include "screenscale.h"
#include "sessionlabel.h"

int timeLabelCount = 0;

namespace {

// Labels 1 to 5 take these colours in order, label 6 starts again.
QString colorOf(int number)
{
    static const char *const colors[] = {
        "rgb(201,154,108)", // 0: every fifth label
        "rgb(178,208,154)",
        "rgb(208,154,154)",
        "rgb(154,208,204)",
        "rgb(208,197,154)",
    };
    // Label 5 gives 5 % 5 = 0 and so the first entry; label 6 gives 1.
    return QString::fromLatin1(colors[number % 5]);
}

} // namespace

TimeLabel::TimeLabel(QWidget *parent)
    : QLabel(parent)
{
    const int number = ++timeLabelCount;
    m_text = SessionLabel::textOf(number);
    setText(m_text);
    setAlignment(Qt::AlignCenter);
    setMinimumWidth(0);
    const int height = int(30 * screenScaleY);
    setMinimumHeight(height);
    setMaximumHeight(height);
    setStyleSheet(QStringLiteral("QLabel{background-color:%1;}").arg(colorOf(number)));
}

void TimeLabel::elideText()
{
    showElided(width());
}

void TimeLabel::setLabelWidth(int width)
{
    showElided(width);
    setMinimumWidth(width);
    setMaximumWidth(width);
    adjustSize();
}

void TimeLabel::showElided(int width)
{
    setText(fontMetrics().elidedText(m_text, Qt::ElideRight, width));
}
