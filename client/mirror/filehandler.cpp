#include "filehandler.h"

#include <QTimer>

FileHandler::FileHandler(QObject *parent)
    : QObject(parent)
{
}

FileHandler::~FileHandler() = default;

void FileHandler::onPushFileRequest(const QString &serial, const QString &file, const QString &devicePath)
{
    enqueue({serial, file, devicePath, false});
}

void FileHandler::onInstallApkRequest(const QString &serial, const QString &apkFile)
{
    enqueue({serial, apkFile, QString(), true});
}

// A transfer that finds a slot free starts at once; the ones behind it
// start on later passes.
void FileHandler::enqueue(const Transfer &transfer)
{
    m_waiting.enqueue(transfer);
    if (!m_startScheduled)
        startWaiting();
}

// Each start forks an adb: one per pass of the event loop, so that a free
// slot or a long queue never makes one long pass of many.
void FileHandler::scheduleStart()
{
    if (m_startScheduled || m_waiting.isEmpty() || m_running >= kMaxRunning)
        return;
    m_startScheduled = true;
    QTimer::singleShot(0, this, &FileHandler::startWaiting);
}

void FileHandler::startWaiting()
{
    m_startScheduled = false;
    if (m_waiting.isEmpty() || m_running >= kMaxRunning)
        return;
    const Transfer transfer = m_waiting.dequeue();
    auto *process = new AdbProcess(this);
    ++m_running;
    // Deleted after its end: only then is its slot free.
    connect(process, &QObject::destroyed, this, [this] {
        --m_running;
        scheduleStart();
    });
    connect(process, &AdbProcess::adbProcessResult, this,
            [this, process, isApk = transfer.isApk](AdbProcess::ADB_EXEC_RESULT result) {
                handleAdbProcessResult(process, isApk, result);
            });
    if (transfer.isApk)
        process->install(transfer.serial, transfer.file);
    else
        process->push(transfer.serial, transfer.file, transfer.devicePath);
    scheduleStart();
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
