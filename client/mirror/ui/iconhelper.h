#ifndef ICONHELPER_H
#define ICONHELPER_H

#include <QChar>
#include <QFont>
#include <QObject>

class QAbstractButton;
class QLabel;

// Puts glyphs of the icon font on labels and buttons. Without the font
// resource the glyphs are drawn in the default font.
class IconHelper : public QObject
{
    Q_OBJECT

public:
    explicit IconHelper(QObject *parent = nullptr);

    // The process-wide helper, made on first use.
    static IconHelper *instance();

    void setIcon(QLabel *label, QChar glyph, int size);
    void setIcon(QAbstractButton *button, QChar glyph, int size);

    const QFont &iconFont() const { return m_iconFont; }

private:
    QFont m_iconFont;
};

#endif // ICONHELPER_H
