#ifndef TIMELABEL_H
#define TIMELABEL_H

#include <QLabel>
#include <QString>

// Labels made since the count was last set to 0; each new label takes the
// next number. GUI thread only.
extern int timeLabelCount;

// One numbered, coloured marker of the time-label strip. It spans the
// samples from m_start to m_end, which the main window sets and reads.
class TimeLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TimeLabel(QWidget *parent = nullptr);

    // Shows the text shortened to the label's current width.
    void elideText();
    // Fixes the label's width and shows as much of the text as fits.
    void setLabelWidth(int width);

    int m_start = 0;
    int m_end = 0;
    // The full text; the shown one may be shortened.
    QString m_text;

private:
    void showElided(int width);
};

#endif // TIMELABEL_H
