/*
 * Loads the icon font from the application's resources and sets it on a widget, in the wanted
 * size, with the glyph as text.
 */
#include "iconhelper.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

IconHelper::IconHelper(QObject *parent)
    : QObject(parent)
{
    const int fontId = QFontDatabase::addApplicationFont(QStringLiteral(":/font/fontawesome-webfont.ttf"));
    // A failed load gives no families.
    const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
    if (!families.isEmpty())
        m_iconFont = QFont(families.first());
}

IconHelper *IconHelper::instance()
{
    static std::atomic<IconHelper *> helper{nullptr};
    static QMutex mutex;
    if (!helper.load()) {
        QMutexLocker locker(&mutex);
        // Checked again because another thread may have made the helper before this one got the
        // mutex.
        if (!helper.load())
            helper.store(new IconHelper);
    }
    return helper.load();
}

void IconHelper::setIcon(QLabel *label, QChar glyph, int size)
{
    // Resizes the shared font; widgets set earlier hold their own copy and keep their size.
    m_iconFont.setPointSize(size);
    label->setFont(m_iconFont);
    label->setText(glyph);
}

void IconHelper::setIcon(QAbstractButton *button, QChar glyph, int size)
{
    m_iconFont.setPointSize(size);
    button->setFont(m_iconFont);
    button->setText(glyph);
}
