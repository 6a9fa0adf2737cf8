#include "window/full_entries.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTimer>

#include <algorithm>

namespace {

// The width entry `row` needs in the popup: its text and the item's own margins,
// as the popup's delegate draws them. Combo box delegates differ in what they take
// from the option's rectangle, so it is given the text's own width.
int entryWidth(const QComboBox *box, int row)
{
    const QAbstractItemView *view = box->view();
    const QModelIndex index = box->model()->index(row, box->modelColumn());
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.rect = QRect(0, 0, option.fontMetrics.horizontalAdvance(box->itemText(row)), option.fontMetrics.height());
    return view->itemDelegateForIndex(index)->sizeHint(option, index).width();
}

// What the popup adds around its list: its frame and its layout's margins.
int popupFrame(const QAbstractItemView *view)
{
    int frame = 0;
    if (const auto *container = qobject_cast<const QFrame *>(view->parentWidget())) {
        frame += 2 * container->frameWidth();
        if (const QLayout *layout = container->layout())
            frame += layout->contentsMargins().left() + layout->contentsMargins().right();
    }
    return frame;
}

void fitPopup(QComboBox *box)
{
    QAbstractItemView *view = box->view();
    int width = 0;
    for (int row = 0; row < box->count(); ++row)
        width = std::max(width, entryWidth(box, row));
    width += 2 * view->frameWidth();
    if (box->count() > box->maxVisibleItems())
        width += view->verticalScrollBar()->sizeHint().width();
    if (const QScreen *screen = box->screen())
        width = std::min(width, screen->availableGeometry().width() - popupFrame(view));
    view->setMinimumWidth(width);
}

} // namespace

void showFullEntries(QComboBox *box)
{
    // A listing adds its entries one by one: the popup is fitted once, when the
    // window's events run again, not at every entry.
    auto *refit = new QTimer(box);
    refit->setSingleShot(true);
    refit->setInterval(0);
    QObject::connect(refit, &QTimer::timeout, box, [box] { fitPopup(box); });
    const auto fit = [refit] { refit->start(); };
    const QAbstractItemModel *model = box->model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, refit, fit);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, refit, fit);
    QObject::connect(model, &QAbstractItemModel::modelReset, refit, fit);
    QObject::connect(model, &QAbstractItemModel::dataChanged, refit, fit);
    QObject::connect(box, &QComboBox::currentTextChanged, box, &QWidget::setToolTip);
    fitPopup(box);
    box->setToolTip(box->currentText());
}
