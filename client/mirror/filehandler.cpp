#include "filehandler.h"

FileHandler::FileHandler(QObject *parent)
    : QObject(parent)
{
}

FileHandler::~FileHandler() = default;

void FileHandler::onPushFileRequest(const QString &serial, const QString &file, const QString &devicePath)
{
    newProcess(false)->push(serial, file, devicePath);
}

void FileHandler::onInstallApkRequest(const QString &serial, const QString &apkFile)
{
    newProcess(true)->install(serial, apkFile);
}

AdbProcess *FileHandler::newProcess(bool isApk)
{
    auto *process = new AdbProcess();
    connect(process, &AdbProcess::adbProcessResult, this,
            [this, process, isApk](AdbProcess::ADB_EXEC_RESULT result) {
                handleAdbProcessResult(process, isApk, result);
            });
    return process;
}

// A crashed adb reports twice (the crash, then its end), and so does the
// request.
void FileHandler::handleAdbProcessResult(AdbProcess *process, bool isApk, AdbProcess::ADB_EXEC_RESULT processResult)
{
    switch (processResult) {
    case AdbProcess::ADB_STARTED:
        return;
    case AdbProcess::ADB_EXEC_SUCCESS:
        emit fileHandlerResult(FHR_SUCCESS, isApk);
        break;
    case AdbProcess::ADB_START_ERROR:
    case AdbProcess::ADB_EXEC_ERROR:
    case AdbProcess::ADB_FAILED_TO_START:
        emit fileHandlerResult(FHR_ERROR, isApk);
        break;
    }
    process->deleteLater();
}
