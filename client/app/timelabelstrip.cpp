#include "timelabelstrip.h"

#include "samplingsession.h"
#include "timelabel.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>

namespace {

const QString kRestoringText = QString::fromUtf8("正在恢复文件...");

} // namespace

TimeLabelStrip::TimeLabelStrip(const SamplingSession &session, QWidget *strip, QBoxLayout *layout, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_strip(strip)
    , m_layout(layout)
{
    QWidget *row = m_strip->parentWidget();
    m_restoreNote = new QLabel(kRestoringText, row);
    m_restoreNote->setAlignment(Qt::AlignCenter);
    m_restoreNote->hide();
    auto *rowLayout = static_cast<QBoxLayout *>(row->layout());
    rowLayout->insertWidget(rowLayout->indexOf(m_strip) + 1, m_restoreNote, 1);
    m_strip->installEventFilter(this);

    connect(&m_session, &SamplingSession::cleared, this, &TimeLabelStrip::reset);
    connect(&m_session, &SamplingSession::labelOpened, this, &TimeLabelStrip::addLabel);
    connect(&m_session, &SamplingSession::sampleAdded, this, &TimeLabelStrip::followSample);
    reset();
}

void TimeLabelStrip::showRestoring(bool restoring)
{
    m_restoring = restoring;
    m_strip->setVisible(!restoring);
    m_restoreNote->setVisible(restoring);
}

void TimeLabelStrip::finishRestore()
{
    showRestoring(false);
    TimeLabel *open = m_labels.last();
    // A label opened past the first minute starts from no width, as in a
    // session, and takes what the closed ones leave.
    if (open->m_start > SessionLabel::kStripSamples) {
        open->setLabelWidth(0);
        open->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    sizeClosedLabels(m_session.sampleCount());
    // Laid out at once, so that the open label's text is shortened to the
    // width it gets.
    m_strip->parentWidget()->layout()->activate();
    m_strip->layout()->activate();
    open->elideText();
}

// The strip follows the window and the charts' axes, which may widen after
// the last sample, or after a restore, has sized the labels.
bool TimeLabelStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_strip && event->type() == QEvent::Resize)
        sizeClosedLabels(m_session.sampleCount());
    return QObject::eventFilter(watched, event);
}

void TimeLabelStrip::reset()
{
    showRestoring(false);
    for (TimeLabel *label : qAsConst(m_labels)) {
        m_layout->removeWidget(label);
        label->deleteLater();
    }
    m_labels.clear();
    timeLabelCount = 0;
    for (const SessionLabel &label : m_session.labels())
        appendLabel(label);
}

void TimeLabelStrip::addLabel(const SessionLabel &label)
{
    m_labels.last()->m_end = m_session.labels().at(m_labels.size() - 1).end;
    TimeLabel *added = appendLabel(label);
    if (m_restoring) {
        // Made in the hidden strip: showing one in the shown strip lays out
        // every window layout above it again.
        added->show();
        return;
    }
    if (label.start > SessionLabel::kStripSamples)
        added->setLabelWidth(0);
    sizeClosedLabels(label.start);
}

void TimeLabelStrip::followSample()
{
    const int samples = m_session.sampleCount();
    if (samples <= SessionLabel::kStripSamples)
        return;
    TimeLabel *open = m_labels.last();
    open->m_end = m_session.labels().last().end;
    if (open->m_end - open->m_start == 1)
        open->setMaximumWidth(QWIDGETSIZE_MAX);
    sizeClosedLabels(samples);
    const int openWidth = (open->m_end - open->m_start) * m_strip->width() / samples;
    if (2 * open->fontMetrics().horizontalAdvance(open->m_text) >= openWidth)
        open->elideText();
}

TimeLabel *TimeLabelStrip::appendLabel(const SessionLabel &label)
{
    // Made in the strip, so that adding it restyles nothing.
    auto *added = new TimeLabel(m_strip);
    added->m_start = label.start;
    m_labels.append(added);
    m_layout->addWidget(added);
    return added;
}

void TimeLabelStrip::sizeClosedLabels(int samples)
{
    const int window = qMax(SessionLabel::kStripSamples, samples);
    const int stripWidth = m_strip->width();
    for (int i = 0; i + 1 < m_labels.size(); ++i) {
        TimeLabel *label = m_labels.at(i);
        label->setLabelWidth((label->m_end - label->m_start) * stripWidth / window);
    }
}
