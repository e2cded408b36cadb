#pragma once

// Walks a widget tree and reports every text that is wider (or taller) than the room its widget
// gives it, measured with the font the widget actually uses. Knows labels, buttons, check and
// option boxes, drop-down lists (the closed field and the open list), our text panels and the
// headings of grids; a grid column that no scroll bar of the window can bring into view counts
// as cut too. Also tells which sub-window captions are covered by another window.

#include "ui/Controls.h"
#include "ui/GridView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTextDocument>

#include <algorithm>
#include <map>
#include <vector>

namespace TextRoom {

struct Cut
{
    QString where; // the widget, by the names of its window and itself
    QString text;
    int needed = 0;
    int room = 0;

    QString toString() const
    {
        return QStringLiteral("%1: \"%2\" needs %3 px, has %4").arg(where, text).arg(needed).arg(room);
    }
};

inline QString describe(const QWidget *w)
{
    QString name = w->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(w->metaObject()->className());
    const QWidget *win = w->window();
    QString title = win->windowTitle();
    // Inside an MDI child the window is the frame; the sub-window's caption names it better.
    for (const QWidget *p = w; p; p = p->parentWidget())
        if (auto *sub = qobject_cast<const QMdiSubWindow *>(p)) {
            title = sub->windowTitle();
            break;
        }
    return (title.isEmpty() ? QString::fromLatin1(win->metaObject()->className()) : title) +
           QStringLiteral(" / ") + name;
}

inline int widestLine(const QFontMetrics &fm, const QString &text)
{
    int w = 0;
    for (const QString &line : text.split(QChar('\n')))
        w = std::max(w, fm.horizontalAdvance(line));
    return w;
}

inline QString withoutMnemonic(QString t)
{
    t.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    t.remove(QChar('&'));
    return t.replace(QChar('\x01'), QChar('&'));
}

inline void checkLabel(QLabel *l, std::vector<Cut> &cuts)
{
    if (l->text().isEmpty() || Qt::mightBeRichText(l->text()))
        return;
    const QFontMetrics fm(l->font());
    QRect r = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    int indent = l->indent();
    if (indent < 0)
        indent = l->frameWidth() > 0 ? fm.horizontalAdvance(QChar('x')) / 2 : 0;
    if (l->alignment() & (Qt::AlignLeft | Qt::AlignRight))
        r.setWidth(r.width() - indent);
    const QString text = l->text();
    if (l->wordWrap()) {
        // A wrapped text may break only where its own lines end.
        for (const QString &line : text.split(QChar('\n')))
            if (fm.horizontalAdvance(line) > r.width())
                cuts.push_back({describe(l), line, fm.horizontalAdvance(line), r.width()});
        return;
    }
    const int needed = widestLine(fm, text);
    const int lines = static_cast<int>(text.count(QChar('\n'))) + 1;
    if (needed > r.width())
        cuts.push_back({describe(l), text, needed, r.width()});
    else if (fm.height() + (lines - 1) * fm.lineSpacing() > r.height())
        cuts.push_back({describe(l) + QStringLiteral(" (height)"), text,
                        fm.height() + (lines - 1) * fm.lineSpacing(), r.height()});
}

inline void checkButton(QAbstractButton *b, std::vector<Cut> &cuts)
{
    const QString text = withoutMnemonic(b->text());
    if (text.isEmpty())
        return;
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    QRect r;
    if (qobject_cast<QCheckBox *>(b))
        r = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, b);
    else if (qobject_cast<QRadioButton *>(b))
        r = b->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, b);
    else if (qobject_cast<QPushButton *>(b))
        r = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    else
        return; // tool buttons here show pictures
    int room = r.width();
    if (!b->icon().isNull() && !qobject_cast<QCheckBox *>(b) && !qobject_cast<QRadioButton *>(b))
        room -= b->iconSize().width() + 4;
    const QFontMetrics fm(b->font());
    if (fm.horizontalAdvance(text) > room)
        cuts.push_back({describe(b), text, fm.horizontalAdvance(text), room});
}

inline void checkCombo(QComboBox *c, std::vector<Cut> &cuts)
{
    // The closed field shows the chosen item.
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    opt.frame = c->hasFrame();
    opt.currentText = c->currentText();
    opt.currentIcon = c->itemIcon(c->currentIndex());
    opt.iconSize = c->iconSize();
    QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    int room = field.width() - 2; // the label is drawn one pixel in from each side
    if (!opt.currentIcon.isNull())
        room -= c->iconSize().width() + 4;
    if (c->property("fitMinPoints").isValid()) {
        // A field that fits its text: readable when it shows it whole, in a smaller font if need
        // be, or when not even its smallest font holds it and it cuts it short with an ellipsis,
        // its tool tip giving the whole text (the list is checked below). Every item is checked as
        // the field would show it.
        QFont least = c->font();
        least.setPointSizeF(c->property("fitMinPoints").toReal());
        for (int i = 0; i < c->count(); ++i) {
            const QString text = c->itemText(i);
            const bool current = i == c->currentIndex();
            const QFontMetrics fm(Zentrix::ComboFieldFont(c, text));
            const QString shown = Zentrix::ComboFieldText(c, text);
            const bool whole = shown == text;
            const bool couldBeWhole = QFontMetricsF(least).horizontalAdvance(text) <= room;
            const int needed = QFontMetrics(c->font()).horizontalAdvance(text);
            if (fm.horizontalAdvance(shown) > room || (!whole && couldBeWhole) ||
                (!whole && current && c->toolTip() != text))
                cuts.push_back({describe(c) + (current ? QString() : QStringLiteral(" (item %1)").arg(i)), text,
                                needed, room});
        }
    } else {
        const QFontMetrics fm(c->font());
        if (!c->currentText().isEmpty() && fm.horizontalAdvance(c->currentText()) > room)
            cuts.push_back({describe(c), c->currentText(), fm.horizontalAdvance(c->currentText()), room});
    }

    // The open list shows every item: an item is cut when the list at its real width paints it
    // differently from a list wide enough for anything.
    if (c->count() == 0)
        return;
    c->showPopup();
    QAbstractItemView *view = c->view();
    const int listRoom = view->viewport()->width();
    const int rowHeight = std::max(1, view->sizeHintForRow(0));
    const QFontMetrics lfm(view->font());
    for (int i = 0; i < c->count(); ++i) {
        const QModelIndex idx = c->model()->index(i, c->modelColumn(), c->rootModelIndex());
        auto paint = [&](int width) {
            QImage img(width, rowHeight, QImage::Format_ARGB32);
            img.fill(Qt::white);
            QPainter p(&img);
            QStyleOptionViewItem item;
            item.initFrom(view->viewport());
            item.rect = QRect(0, 0, width, rowHeight);
            item.font = view->font();
            item.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
            view->itemDelegate()->paint(&p, item, idx);
            return img;
        };
        const QImage real = paint(listRoom);
        const QImage wide = paint(listRoom + 1000).copy(0, 0, listRoom, rowHeight);
        if (real != wide)
            cuts.push_back({describe(c) + QStringLiteral(" (list)"), c->itemText(i),
                            lfm.horizontalAdvance(c->itemText(i)), listRoom});
    }
    c->hidePopup();
}

inline void checkPanel(Zentrix::TPanel *p, std::vector<Cut> &cuts)
{
    if (p->text().isEmpty())
        return;
    const QFontMetrics fm(p->paintFont());
    // As TPanel paints: three pixels in from each side.
    const int room = p->width() - 6;
    if (fm.horizontalAdvance(p->text()) > room)
        cuts.push_back({describe(p), p->text(), fm.horizontalAdvance(p->text()), room});
    if (fm.height() > p->height() - 2)
        cuts.push_back({describe(p) + QStringLiteral(" (height)"), p->text(), fm.height(), p->height() - 2});
}

// How far from its left edge another heading drawn over it (a grid's fixed columns) hides it.
inline int coveredFromLeft(QHeaderView *h)
{
    if (!h->parentWidget())
        return 0;
    const QObjectList siblings = h->parentWidget()->children();
    int covered = 0;
    // Widgets later among the children are drawn over the earlier ones.
    for (qsizetype i = siblings.indexOf(h) + 1; i < siblings.size(); ++i) {
        auto *o = qobject_cast<QHeaderView *>(siblings[i]);
        if (o && o->isVisible() && o->x() == h->x() && o->geometry().intersects(h->geometry()))
            covered = std::max(covered, o->width());
    }
    return covered;
}

inline void checkHeader(QHeaderView *h, std::vector<Cut> &cuts)
{
    if (h->orientation() != Qt::Horizontal || !h->model())
        return;
    const QFontMetrics fm(h->font());
    const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    // What shows of the headings as the grid stands: between what covers its left end and its
    // right edge.
    const int left = coveredFromLeft(h), right = h->width();
    for (int s = 0; s < h->count(); ++s) {
        if (h->isSectionHidden(s))
            continue;
        const QString text = h->model()->headerData(s, Qt::Horizontal).toString();
        if (text.isEmpty())
            continue;
        const int width = fm.horizontalAdvance(text);
        const int needed = width + margin;
        const int size = h->sectionSize(s);
        if (needed > size) {
            cuts.push_back({describe(h), text, needed, size});
            continue;
        }
        // A heading that the edge of the view cuts through shows only part of its text; one
        // wholly out of view is brought in by scrolling (checkReach).
        const QVariant a = h->model()->headerData(s, Qt::Horizontal, Qt::TextAlignmentRole);
        const Qt::Alignment align = a.isValid() ? Qt::Alignment(a.toInt()) : h->defaultAlignment();
        const int pos = h->sectionViewportPosition(s);
        const int from = align & Qt::AlignRight     ? pos + size - margin / 2 - width
                         : align & Qt::AlignHCenter ? pos + (size - width) / 2
                                                    : pos + margin / 2;
        const int shown = std::clamp(std::min(from + width, right) - std::max(from, left), 0, width);
        if (shown > 0 && shown < width)
            cuts.push_back({describe(h) + QStringLiteral(" (in view)"), text, width, shown});
    }
}

// A grid on screen: its column headings and the viewport its columns scroll in.
struct Grid
{
    QWidget *view;
    QHeaderView *header;
    QWidget *viewport;
};

inline bool asGrid(QWidget *w, Grid &g)
{
    if (auto *t = qobject_cast<QTableView *>(w))
        g = {t, t->horizontalHeader(), t->viewport()};
    else if (auto *v = qobject_cast<Zentrix::GridView *>(w))
        g = {v, v->horizontalHeader(), v->viewport()};
    else
        return false;
    return true;
}

// Columns of a grid that lie beyond its view, with every scroll bar of the window driven to its
// end: what no scroll bar brings into view cannot be read.
inline void checkReach(QWidget *root, const std::vector<Grid> &grids, std::vector<Cut> &cuts)
{
    std::map<QScrollBar *, int> saved;
    for (QScrollBar *bar : root->findChildren<QScrollBar *>())
        if (bar->orientation() == Qt::Horizontal && bar->isVisibleTo(root))
            saved[bar] = bar->value();
    for (auto &[bar, value] : saved)
        bar->setValue(bar->maximum());
    for (const Grid &g : grids) {
        QHeaderView *h = g.header;
        int last = -1;
        for (int v = h->count() - 1; v >= 0 && last < 0; --v)
            if (!h->isSectionHidden(h->logicalIndex(v)))
                last = h->logicalIndex(v);
        if (last < 0)
            continue;
        const int end = h->sectionViewportPosition(last) + h->sectionSize(last);
        if (end > g.viewport->width())
            cuts.push_back({describe(g.view) + QStringLiteral(" (out of reach)"),
                            h->model()->headerData(last, Qt::Horizontal).toString(), end,
                            g.viewport->width()});
    }
    for (auto &[bar, value] : saved)
        bar->setValue(value);
}

// Widgets that one layout places over each other: the one on top hides part of the other.
inline void collectLaidOut(QLayout *layout, QList<QWidget *> &out)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() && item->widget()->isVisible())
            out << item->widget();
        else if (item->layout())
            collectLaidOut(item->layout(), out);
    }
}

inline void checkOverlaps(QWidget *parent, std::vector<Cut> &cuts)
{
    if (!parent->layout())
        return;
    QList<QWidget *> items;
    collectLaidOut(parent->layout(), items);
    for (qsizetype i = 0; i < items.size(); ++i)
        for (qsizetype j = i + 1; j < items.size(); ++j) {
            const QRect both = items[i]->geometry() & items[j]->geometry();
            if (!both.isEmpty())
                cuts.push_back(
                    {describe(items[i]) + QStringLiteral(" (covered by ") + describe(items[j]) + ")",
                     QString(), both.width(), 0});
        }
}

// Every cut text in the visible part of the tree under root (root included).
inline std::vector<Cut> Check(QWidget *root)
{
    // Texts set since the last layout may have changed what the widgets ask for.
    for (QWidget *w : root->findChildren<QWidget *>())
        if (w->layout())
            w->layout()->invalidate();
    if (root->layout())
        root->layout()->invalidate();
    QApplication::processEvents(); // layouts settle
    std::vector<Cut> cuts;
    std::vector<Grid> grids;
    QList<QWidget *> all = root->findChildren<QWidget *>();
    all.prepend(root);
    for (QWidget *w : all) {
        if (!w->isVisibleTo(root) && w != root)
            continue;
        if (auto *l = qobject_cast<QLabel *>(w))
            checkLabel(l, cuts);
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            checkButton(b, cuts);
        else if (auto *c = qobject_cast<QComboBox *>(w))
            checkCombo(c, cuts);
        else if (auto *p = qobject_cast<Zentrix::TPanel *>(w))
            checkPanel(p, cuts);
        else if (auto *h = qobject_cast<QHeaderView *>(w))
            checkHeader(h, cuts);
        if (Grid g; asGrid(w, g))
            grids.push_back(g);
        checkOverlaps(w, cuts);
    }
    checkReach(root, grids, cuts);
    return cuts;
}

inline QStringList Texts(const std::vector<Cut> &cuts)
{
    QStringList out;
    for (const Cut &c : cuts)
        out << c.toString();
    return out;
}

// Sub-windows whose caption another window above them covers, as "covered by covering".
inline QStringList CoveredCaptions(QMdiArea *area)
{
    QStringList out;
    const QList<QMdiSubWindow *> stack = area->subWindowList(QMdiArea::StackingOrder); // bottom first
    for (qsizetype i = 0; i < stack.size(); ++i) {
        QMdiSubWindow *low = stack[i];
        if (!low->isVisible())
            continue;
        QStyleOptionTitleBar opt;
        opt.initFrom(low);
        const int h = low->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, low);
        const QRect caption(low->geometry().topLeft(), QSize(low->width(), h));
        for (qsizetype j = i + 1; j < stack.size(); ++j)
            if (stack[j]->isVisible() && stack[j]->geometry().intersects(caption))
                out << low->windowTitle() + QStringLiteral(" by ") + stack[j]->windowTitle();
    }
    return out;
}

} // namespace TextRoom
