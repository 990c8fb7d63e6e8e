#ifndef LOGLINEBUDGET_H
#define LOGLINEBUDGET_H

#include <QObject>
#include <QString>
#include <QTimer>

// Bounds the lines one source puts in the log: within a window that opens
// with the first line, no more than a set number go in; the rest are counted
// and the count is logged when the window ends.
class LogLineBudget : public QObject
{
    Q_OBJECT

public:
    // source names what the lines are, as in "N lines of <source> left out".
    LogLineBudget(int linesPerWindow, int windowMs, const QString &source, QObject *parent = nullptr);

    // True when one more line may be logged now; otherwise it is counted as
    // left out.
    bool take();
    // Ends the window early (the source ended): what was left out is told.
    void endWindow();

private:
    const int m_linesPerWindow;
    const QString m_source;
    QTimer m_window;
    int m_taken = 0;
    int m_leftOut = 0;
};

#endif // LOGLINEBUDGET_H
