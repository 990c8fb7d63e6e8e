#ifndef SESSIONLABEL_H
#define SESSIONLABEL_H

#include <QString>

// One time label of a session: it spans the samples from start to end, and
// every sample row taken while it is open carries its text.
struct SessionLabel
{
    int start = 0;
    // Set when the label is closed; the open label's end follows the sample
    // count once the strip stands for more than its first minute.
    int end = 0;
    QString text;

    // The label strip stands for at least this many samples, a minute of them.
    static constexpr int kStripSamples = 60;

    // The text of a label by its number, counted from 1 in each session.
    static QString textOf(int number) { return QStringLiteral("label") + QString::number(number); }
};

#endif // SESSIONLABEL_H
