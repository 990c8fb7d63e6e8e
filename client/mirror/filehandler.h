#ifndef FILEHANDLER_H
#define FILEHANDLER_H

#include "adbprocess.h"

#include <QObject>
#include <QQueue>
#include <QString>

// File transfers of a mirrored device: a push to the device or an APK
// install, each one adb command of its own with its own outcome. A few run
// at once and the others wait their turn in order, so that a drop of many
// files neither floods the machine with adb processes nor holds up the
// window; whatever still runs or waits ends with the handler.
class FileHandler : public QObject
{
    Q_OBJECT

public:
    enum FILE_HANDLER_RESULT {
        FHR_SUCCESS = 1,
        FHR_ERROR = 2,
    };
    Q_ENUM(FILE_HANDLER_RESULT)

    // Transfers that run at once.
    static constexpr int kMaxRunning = 4;

    explicit FileHandler(QObject *parent = nullptr);
    ~FileHandler() override;

public slots:
    void onPushFileRequest(const QString &serial, const QString &file, const QString &devicePath = QString());
    void onInstallApkRequest(const QString &serial, const QString &apkFile);

signals:
    void fileHandlerResult(FileHandler::FILE_HANDLER_RESULT processResult, bool isApk = false);

private:
    struct Transfer
    {
        QString serial;
        QString file;
        QString devicePath;
        bool isApk = false;
    };

    void enqueue(const Transfer &transfer);
    void scheduleStart();
    void startWaiting();
    void handleAdbProcessResult(AdbProcess *process, bool isApk, AdbProcess::ADB_EXEC_RESULT processResult);

    QQueue<Transfer> m_waiting;
    int m_running = 0;
    bool m_startScheduled = false;
};

#endif // FILEHANDLER_H
