/*
 * Grants log lines up to a limit per time window, which opens with the first request rather than
 * running continuously.
 */
#include "loglinebudget.h"

#include <QDebug>

LogLineBudget::LogLineBudget(int linesPerWindow, int windowMs, const QString &source, QObject *parent)
    : QObject(parent)
    , m_linesPerWindow(linesPerWindow)
    , m_source(source)
{
    m_window.setSingleShot(true);
    m_window.setInterval(windowMs);
    connect(&m_window, &QTimer::timeout, this, &LogLineBudget::endWindow);
}

bool LogLineBudget::take()
{
    if (!m_window.isActive())
        m_window.start();
    // With a limit of 2, five requests in one window give true, true, false, false, false, and
    // endWindow then reports 3 lines left out.
    if (m_taken < m_linesPerWindow) {
        ++m_taken;
        return true;
    }
    ++m_leftOut;
    return false;
}

void LogLineBudget::endWindow()
{
    m_window.stop();
    if (m_leftOut > 0)
        qInfo().noquote() << QStringLiteral("%1 %2 of %3 left out")
                                 .arg(m_leftOut)
                                 .arg(m_leftOut == 1 ? QStringLiteral("line") : QStringLiteral("lines"), m_source);
    m_taken = 0;
    m_leftOut = 0;
}
