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

// Brings the session to the state as a tester would, with the sample taken
// in (a session begins with the service's first one); the orders sent on the
// way are forgotten.
inline void reachState(SamplingSession &session, StandInLink &link, SamplingSession::State state,
                       const UTIL_DATA_TOTAL &sample)
{
    if (state == SamplingSession::Restored)
        session.beginRestore();
    else if (state != SamplingSession::Idle)
        QVERIFY(session.start(DeviceProfile()));
    session.addSample(sample);
    if (state == SamplingSession::Paused)
        session.pause();
    if (state == SamplingSession::Stopped)
        QVERIFY(session.stop());
    QCOMPARE(session.state(), state);
    link.orders.clear();
}

#endif // STANDINLINK_H
