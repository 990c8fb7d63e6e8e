#ifndef STANDINLINK_H
#define STANDINLINK_H

#include "samplingsession.h"
#include "transmission.h"
#include "util_data_total.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVector>
#include <QtTest>

// Takes the orders instead of a phone; connected until it is told otherwise.
class StandInLink : public Transmission
{
public:
    bool connectServer() override
    {
        ++connects;
        if (answers)
            state = QAbstractSocket::ConnectedState;
        return answers;
    }
    bool sendOrder(UTIL_PARA_TOTAL &para) override
    {
        if (state != QAbstractSocket::ConnectedState)
            return false;
        orders << para.order;
        texts << para.toJson();
        return true;
    }
    QAbstractSocket::SocketState socketState() const override { return state; }
    // The service went away: the socket reports it as the real one does.
    void lose()
    {
        state = QAbstractSocket::UnconnectedState;
        emit connectionLost();
        QCoreApplication::processEvents();
    }

    QAbstractSocket::SocketState state = QAbstractSocket::ConnectedState;
    bool answers = true;
    int connects = 0;
    QVector<int> orders;
    QStringList texts;
};

// Brings the session to the state as a tester would; the orders sent on the
// way are forgotten. A session that has begun took in its first sample, and
// a paused or stopped one also the sample that was in flight at its pause
// or stop, which is the session's as well; a restored one holds one row.
inline void reachState(SamplingSession &session, StandInLink &link, SamplingSession::State state,
                       const UTIL_DATA_TOTAL &sample)
{
    using S = SamplingSession;
    if (state == S::Restored) {
        session.beginRestore();
        session.takeRestoredRows(0, 1, {});
    } else if (state != S::Idle) {
        QVERIFY(session.start(DeviceProfile()));
        if (state != S::Starting && state != S::StartingPaused)
            session.addSample(sample);
    }
    if (state == S::Paused || state == S::StartingPaused)
        session.pause();
    if (state == S::Stopped)
        QVERIFY(session.stop());
    if (state == S::Paused || state == S::Stopped) {
        session.addSample(sample);
        QCOMPARE(session.sampleCount(), 2);
    }
    QCOMPARE(session.state(), state);
    link.orders.clear();
}

#endif // STANDINLINK_H
