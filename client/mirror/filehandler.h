#ifndef FILEHANDLER_H
#define FILEHANDLER_H

#include "adbprocess.h"

#include <QObject>
#include <QString>

// File transfers of a mirrored device: a push to the device or an APK
// install, each one adb command of its own with its own outcome; several
// may run at once.
class FileHandler : public QObject
{
    Q_OBJECT

public:
    enum FILE_HANDLER_RESULT {
        FHR_SUCCESS = 1,
        FHR_ERROR = 2,
    };
    Q_ENUM(FILE_HANDLER_RESULT)

    explicit FileHandler(QObject *parent = nullptr);
    ~FileHandler() override;

public slots:
    void onPushFileRequest(const QString &serial, const QString &file, const QString &devicePath = QString());
    void onInstallApkRequest(const QString &serial, const QString &apkFile);

signals:
    void fileHandlerResult(FileHandler::FILE_HANDLER_RESULT processResult, bool isApk = false);

private:
    AdbProcess *newProcess(bool isApk);
    void handleAdbProcessResult(AdbProcess *process, bool isApk, AdbProcess::ADB_EXEC_RESULT processResult);
};

#endif // FILEHANDLER_H
