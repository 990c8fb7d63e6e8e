/*
 * Ties a command's life to Qt objects: a one-shot timer kills it when late, and its own final
 * result deletes it.
 */
#include "adbdeadline.h"

#include "adbprocess.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

void AdbDeadline::arm(AdbProcess *process, int deadlineMs)
{
    // As a child of the process the timer dies with it, so it cannot fire afterwards.
    auto *deadline = new QTimer(process);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, process, [process, deadlineMs] {
        if (!process->isRunning())
            return;
        qWarning().noquote() << QStringLiteral("adb %1 did not end within %2 ms and is ended")
                                    .arg(AdbProcess::argumentsForLog(process->arguments()))
                                    .arg(deadlineMs);
        process->kill();
    });
    deadline->start(deadlineMs);
}

void AdbDeadline::detach(AdbProcess *process)
{
    process->setParent(QCoreApplication::instance());
    QObject::connect(process, &AdbProcess::adbProcessResult, process, [process](AdbProcess::ADB_EXEC_RESULT result) {
        // The started report is not the end; deleting on it would cut the command short.
        if (result != AdbProcess::ADB_STARTED)
            process->deleteLater();
    });
}
