#ifndef MESSAGELOG_H
#define MESSAGELOG_H

#include <QStringList>
#include <QtGlobal>

// Collects the message log's lines while it lives, as "info: text",
// "warning: text" and so on; debug lines are kept too.
class MessageLog
{
public:
    MessageLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageLog::handle);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    const QStringList &lines() const { return m_lines; }
    int count(const QString &line) const { return m_lines.count(line); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        static const char *const kinds[] = {"debug", "warning", "critical", "fatal", "info"};
        if (s_current)
            s_current->m_lines << QStringLiteral("%1: %2").arg(QLatin1String(kinds[type]), text);
    }

    inline static MessageLog *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

#endif // MESSAGELOG_H
