#ifndef MAINWINDOWPROBE_H
#define MAINWINDOWPROBE_H

#include "mainwindow.h"
#include "timelabelstrip.h"
#include "sessionfiles.h"

#include <QAbstractSocket>

// Reads the window's session state for the tests and feeds it samples.
class MainWindowProbe
{
public:
    static DeviceProfile *currentDevice(MainWindow *w) { return w->m_deviceRoad.currentDevice(); }
    static int sampleCount(MainWindow *w) { return w->m_session.sampleCount(); }
    static const QVector<SampleRecord> &records(MainWindow *w) { return w->m_session.records(); }
    static QAbstractSocket::SocketState socketState(MainWindow *w) { return w->m_transmission.socketState(); }
    static Transmission &link(MainWindow *w) { return w->m_transmission; }
    static void feed(MainWindow *w, UTIL_DATA_TOTAL sample) { w->onSampleReceived(sample); }
    static void refreshDevices(MainWindow *w) { w->m_deviceRoad.refreshDevices(); }
    static bool isRestored(MainWindow *w) { return w->m_session.state() == SamplingSession::Restored; }
    // Emits began once the service has answered a start.
    static const SamplingSession &session(MainWindow *w) { return w->m_session; }
    // The session as a phone would have left it, without one.
    static void setSessionState(MainWindow *w, SamplingSession::State state) { setSessionState(w->m_session, state); }
    static void setSessionState(SamplingSession &session, SamplingSession::State state) { session.setState(state); }
    // A workbook is being read or brought into the charts.
    static bool isRestoring(MainWindow *w) { return w->m_sessionFiles->isRestoring(); }
    // A run whose only step is a day away, or the end of it.
    static void setAutoTestRunning(MainWindow *w, int running)
    {
        if (!running) {
            w->m_autoTestRunner.stop();
            return;
        }
        UTIL_PARA_OPERATE farStep;
        farStep.object = 1;
        farStep.time = QStringLiteral("23:59:59.999");
        w->m_autoTestRunner.start({farStep}, 1);
    }
    static const QVector<TimeLabel *> &timeLabels(MainWindow *w) { return w->m_labelStrip->labels(); }
    // The device's service has been started (the start of a device choice
    // goes on after the choice itself).
    static bool serviceRunning(MainWindow *w)
    {
        return w->m_transmission.serviceStep() == Transmission::SERVICE_STEP_RUNNING;
    }
    // The runner of the window's auto tests, to run a script without the
    // tool box and to watch its steps.
    static AutoTestRunner &autoTestRunner(MainWindow *w) { return w->m_autoTestRunner; }
    // A run is going, or has not ended yet.
    static bool autoTestActive(MainWindow *w) { return !w->m_autoTestRunner.isIdle(); }
    static DeviceManage &deviceManage(MainWindow *w) { return w->m_deviceManage; }
};

#endif // MAINWINDOWPROBE_H
