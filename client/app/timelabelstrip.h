#ifndef TIMELABELSTRIP_H
#define TIMELABELSTRIP_H

#include <QObject>
#include <QVector>

class QBoxLayout;
class QLabel;
class QWidget;
class SamplingSession;
class TimeLabel;
struct SessionLabel;

// The time-label strip under the charts: one TimeLabel for each label of
// the session, each as wide as its share of the samples the strip stands
// for, which is max(60, samples).
class TimeLabelStrip : public QObject
{
    Q_OBJECT

public:
    // The labels go into layout, the layout of strip; the note shown during
    // a restore goes beside strip in its row.
    TimeLabelStrip(const SamplingSession &session, QWidget *strip, QBoxLayout *layout, QObject *parent = nullptr);

    // Oldest first; the last one is the open label.
    const QVector<TimeLabel *> &labels() const { return m_labels; }
    // While a restore runs, a note stands where its labels are being made.
    void showRestoring(bool restoring);
    // The labels of a restored workbook, sized against its final sample
    // count as a session leaves them.
    void finishRestore();

protected:
    // Sizes the labels whenever the strip changes width.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reset();
    void addLabel(const SessionLabel &label);
    void followSample();
    TimeLabel *appendLabel(const SessionLabel &label);
    // Every label but the open one gets its share of the strip.
    void sizeClosedLabels(int samples);

    const SamplingSession &m_session;
    QWidget *m_strip = nullptr;
    QBoxLayout *m_layout = nullptr;
    QLabel *m_restoreNote = nullptr;
    QVector<TimeLabel *> m_labels;
    bool m_restoring = false;
};

#endif // TIMELABELSTRIP_H
