#include "applog.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextStream>

namespace {

QString timeStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yy/MM/dd HH:mm:ss"));
}

QString applicationFolder()
{
    // The log is made before the application object; its folder is only
    // known once that exists.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

QString formatLine(const QString &action, const QString &msg)
{
    QString line = timeStamp();
    if (!action.isEmpty())
        line += QStringLiteral(" Action:") + action;
    if (!msg.isEmpty())
        line += QStringLiteral(" Msg:") + msg;
    return line;
}

} // namespace

QString productName = QStringLiteral("Quor");
// Never destroyed: writers may still log while other globals are torn down.
AppLog &appLog = *new AppLog;

AppLog::AppLog()
{
    qDebug() << "XQT: runPath" << QDir(QStringLiteral("./")).absolutePath();
    qDebug() << "XQT: Path" << applicationFolder() + "/";
    qDebug() << "XQT: deskPath"
             << QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + "/";

    m_file = new QFile(QStringLiteral("./log.txt"));
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Text)) {
        // No message box can be shown before the application object exists.
        qWarning() << "error:" << "crate log file field";
        return;
    }
    QTextStream stream(m_file);
    stream << timeStamp() << " open" << Qt::endl;
    m_file->close();
}

void AppLog::write(const QString &action, const QString &msg)
{
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        reportWriteFailure();
        return;
    }
    const QString line = formatLine(action, msg);
    qDebug().noquote() << line;
    QTextStream stream(m_file);
    stream << line << Qt::endl;
    m_file->close();
}

void AppLog::reportWriteFailure()
{
    // Once per run: a log that cannot be written would otherwise raise a box
    // for every action of the session.
    if (m_failureReported)
        return;
    m_failureReported = true;
    const QString title = QString::fromUtf8("错误");
    const QString text = QString::fromUtf8("创建日志文件失败");
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qWarning().noquote() << title << text;
        return;
    }
    QMessageBox box(QMessageBox::Information, title, text);
    box.addButton(QString::fromUtf8("确定"), QMessageBox::AcceptRole);
    box.exec();
}
