#ifndef RECORDINGTAP_H
#define RECORDINGTAP_H

#include "mousetap.h"

#include <QList>
#include <QPair>
#include <QRect>

// Notes what the mirroring asks of the desktop's cursor instead of confining.
class RecordingTap : public MouseTap
{
public:
    void initMouseTap() override {}
    void quitMouseTap() override {}
    void confineCursor(QRect rect, bool enable) override { calls << qMakePair(rect, enable); }

    QList<QPair<QRect, bool>> calls;
};

#endif // RECORDINGTAP_H
