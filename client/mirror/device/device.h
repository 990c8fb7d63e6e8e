#ifndef DEVICE_H
#define DEVICE_H

#include "adbprocess.h"
#include "devicesignals.h"
#include "devicestartoptions.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSize>

struct AVFrame;
class Controller;
class Decoder;
class FileHandler;
class Recorder;
class Server;
class Stream;
class VideoBuffer;
class VideoForm;

// One mirrored device: makes and wires its server, video path, window,
// control channel and file transfers, and is the switchboard between them.
// It deletes itself (later) when its window, its server or its stream ends;
// its destructor announces deviceDisconnect.
class Device : public DeviceSignals
{
    Q_OBJECT

public:
    explicit Device(DeviceStartOptions options, QObject *parent = nullptr);
    ~Device() override;

    VideoForm *getVideoForm() const;
    Server *getServer() const;
    QString getSerial() const override;
    // The window's frame size; (-1, -1) without a window.
    QSize getFrameSize() const;
    GroupControlState getControlState() const override;
    bool isCustomKeymapMode() const override;
    void updateKeyMapScript(const QString &script);
    // Launches the server on the next pass of the event loop.
    void startServer();
    // Writes the picture as a PNG into the record folder.
    bool saveScreenshot(const AVFrame *frame);

public slots:
    void onScreenshot();
    void onShowTouch(bool show);
    void onSetControlState(DeviceSignals *device, DeviceSignals::GroupControlState state);
    void onGrabCursor(bool grab);

private:
    void connectSignals();
    void launchServer();
    void onServerStartResult(bool success);
    void onConnectToResult(bool success, const QString &deviceName, const QSize &size);
    void showWindow(const QSize &frameSize);
    void renderNewFrame();
    void onFileHandlerResult(int result, bool isApk);

    QPointer<Server> m_server;
    QPointer<Decoder> m_decoder;
    QPointer<Controller> m_controller;
    QPointer<FileHandler> m_fileHandler;
    QPointer<Stream> m_stream;
    QPointer<VideoForm> m_videoForm;
    VideoBuffer *m_videoBuffer = nullptr;
    Recorder *m_recorder = nullptr;
    QElapsedTimer m_startTimer;
    const DeviceStartOptions m_params;
    GroupControlState m_controlState = GCS_FREE;
    // Whether this device holds the cursor confined.
    bool m_cursorGrabbed = false;
};

#endif // DEVICE_H
