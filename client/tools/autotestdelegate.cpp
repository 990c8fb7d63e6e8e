/*
 * Shows selector cells as pictures of one hidden combo box and opens a live combo box only for
 * editing. For painting, the hidden box is laid out like an editor for the cell and rendered
 * through a pixmap cache. For editing, the box is filled from the model's choices, and a pick goes
 * straight to the model through a signal rather than through setModelData(). Cells without choices
 * take the base class's route throughout.
 */
#include "autotestdelegate.h"

#include "autotestmodel.h"
#include "screenscale.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPixmapCache>

namespace {

// Six significant digits and no trailing zeros: 30.0 gives "30" and 13.33333 gives "13.3333".
QString styleNumber(double value)
{
    return QString::number(value, 'g', 6);
}

// The scale factors are read when the style is built, so a selector keeps the sizes it was created
// with.
QString selectorStyle()
{
    return QStringLiteral("QComboBox{background-color:%1;border-radius:%2px;padding-left:%3px;}")
               .arg(QStringLiteral("rgb(255,255,255)"), styleNumber(0 * screenScaleX), styleNumber(20 * screenScaleX))
        + QStringLiteral("QComboBox::drop-down{width:%1px;height:%2px;border:%3px}")
              .arg(styleNumber(20 * screenScaleX), styleNumber(30 * screenScaleY))
              .arg(0)
        + QStringLiteral("QComboBox::down-arrow{width:%1px;height:%2px;image:%3}")
              .arg(styleNumber(20 * screenScaleX), styleNumber(10 * screenScaleY),
                   QStringLiteral("url(:/res/down.png)"));
}

// Editable only so that its text can be centred; the text cannot be typed
// over.
QComboBox *newSelector(QWidget *parent)
{
    auto *selector = new QComboBox(parent);
    selector->setEditable(true);
    selector->setStyleSheet(selectorStyle());
    selector->lineEdit()->setAlignment(Qt::AlignCenter);
    selector->lineEdit()->setReadOnly(true);
    return selector;
}

// The model returns a valid ChoicesRole value only for the object and command columns.
bool isSelector(const QModelIndex &index)
{
    return index.data(AutoTestModel::ChoicesRole).isValid();
}

} // namespace

AutoTestDelegate::AutoTestDelegate(QAbstractItemView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
    , m_pictured(newSelector(view->viewport()))
{
    // Without an explicit hide, a child widget would appear together with its parent.
    m_pictured->hide();
}

void AutoTestDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!isSelector(index)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The empty cell beneath, as the view draws it, then the selector over it.
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // Cleared after initStyleOption(), which fills in the text; otherwise it would show beneath
    // the selector.
    cell.text.clear();
    const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, option.widget);
    // The base class's editor placement gives the picture the same position and size as a real
    // editor, so the cell does not jump when editing starts.
    QStyledItemDelegate::updateEditorGeometry(m_pictured, option, index);
    painter->drawPixmap(m_pictured->pos(), picture(index.data().toString(), m_pictured->size(),
                                                   painter->device()->devicePixelRatioF()));
}

// The few texts and cell sizes make few pictures; they are kept in the
// application's pixmap cache.
QPixmap AutoTestDelegate::picture(const QString &text, const QSize &size, qreal ratio) const
{
    // The key holds all that varies between pictures; the ratio keeps a 100 x 30 cell at 1.5 apart
    // from the same cell at 1.
    const QString key = QStringLiteral("AutoTestDelegate:%1:%2x%3@%4")
                            .arg(text)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(ratio);
    QPixmap picture;
    if (QPixmapCache::find(key, &picture))
        return picture;
    // A 100 x 30 cell at ratio 1.5 gets 150 x 45 real pixels but is still drawn as 100 x 30.
    picture = QPixmap(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    m_pictured->setEditText(text);
    // DrawChildren alone omits the window background, so the pixmap stays transparent where the
    // box paints nothing.
    m_pictured->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    QPixmapCache::insert(key, picture);
    return picture;
}

QWidget *AutoTestDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    if (!isSelector(index))
        return QStyledItemDelegate::createEditor(parent, option, index);
    QComboBox *selector = newSelector(parent);
    // A persistent index follows its cell when rows are inserted or removed, and turns invalid if
    // the row goes while the editor is open.
    const QPersistentModelIndex cell(index);
    // activated comes only from the user's picks, so the setCurrentIndex() call in setEditorData()
    // does not write back to the model.
    connect(selector, QOverload<int>::of(&QComboBox::activated), this, [this, cell](int choice) {
        if (cell.isValid())
            m_view->model()->setData(cell, choice);
    });
    return selector;
}

void AutoTestDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *selector = qobject_cast<QComboBox *>(editor);
    if (!selector || !isSelector(index)) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    const QStringList choices = index.data(AutoTestModel::ChoicesRole).toStringList();
    QStringList shown;
    for (int i = 0; i < selector->count(); ++i)
        shown << selector->itemText(i);
    // Refilled only when the list differs, as when a step's object changes and its command cell
    // gets other choices.
    if (shown != choices) {
        selector->clear();
        selector->addItems(choices);
        QAbstractItemModel *items = selector->model();
        for (int i = 0; i < items->rowCount(); ++i)
            items->setData(items->index(i, 0), int(Qt::AlignCenter), Qt::TextAlignmentRole);
    }
    // An index beyond the choices shows no text.
    selector->setCurrentIndex(index.data(Qt::EditRole).toInt());
}

// A selector's choice was taken when it was made; closing it takes nothing.
void AutoTestDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    // The base class would pass on the box's text, which the model's toInt() would turn into
    // choice 0.
    if (!isSelector(index))
        QStyledItemDelegate::setModelData(editor, model, index);
}
