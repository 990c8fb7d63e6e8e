#ifndef SESSIONCONTROL_H
#define SESSIONCONTROL_H

#include "util_para_operate.h"

#include <QObject>
#include <QVector>

class AutoTestRunner;
class DeviceManage;
class DeviceRoad;
class DisplayView;
class QWidget;
class SamplingSession;
class SessionFiles;
class ToolBox;

// The session buttons and the auto-test runs that press them: a start once
// the phone's service answers, a stop that offers the samples for saving,
// pause and resume, a lost connection; the tool box, its script's desktop
// steps and taps, and the mirror opened to record a script. The window
// tells a tester's press from a run's: only the tester is asked about a run
// under way.
class SessionControl : public QObject
{
    Q_OBJECT

public:
    // window is the parent of the boxes and the tool box, and of this object.
    SessionControl(SamplingSession &session, DeviceRoad &road, AutoTestRunner &runner, SessionFiles &files,
                   const DisplayView &view, DeviceManage &mirrors, QWidget *window);

    // Starts a session that is not active, stops one that is.
    void pressStart(bool byTester);
    // Pauses a running session, resumes one that is not.
    void pressSuspend(bool byTester);
    // Shows the tool box with an empty script.
    void showToolBox();
    // A step of the run under way: a desktop step presses the session
    // buttons as the session's state allows, a phone step is tapped.
    void runStep(const UTIL_PARA_OPERATE &step);

signals:
    // The service answered a start: the charts are to draw the session from
    // the record of its phone.
    void sessionStarted();

private:
    bool confirmStopAutoTest();
    void startSession();
    void onSessionBegan();
    void startFailed();
    bool connectSampling();
    void stopSession();
    void onConnectionLost(int keptSamples);

    void openMirrorForRecording();
    void recordDeviceTap(double x, double y, bool vertical);
    void onSurfaceOrientationChanged(bool vertical);
    void onAutoTest(QVector<UTIL_PARA_OPERATE> &operatePara, int testCount);
    void onStopAutoTest();
    void onAutoTestFinished();
    void runDesktopStep(int command);
    void sendTap(const UTIL_PARA_OPERATE &step);

    SamplingSession &m_session;
    DeviceRoad &m_deviceRoad;
    AutoTestRunner &m_autoTestRunner;
    SessionFiles &m_sessionFiles;
    const DisplayView &m_displayView;
    DeviceManage &m_deviceManage;
    QWidget *m_window = nullptr;
    // Made when the tool button is first used.
    ToolBox *m_toolBox = nullptr;
};

#endif // SESSIONCONTROL_H
