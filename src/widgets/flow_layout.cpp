/*
 * Breaks a row of items into lines with one routine that both measures and places, so the height
 * reported for a width is the height used when that width is applied. Empty items, such as hidden
 * widgets, take no room but keep their index. The layout owns its items and deletes those still in
 * it when it is destroyed.
 */
#include "widgets/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace widgets::flow_layout {

FlowLayout::FlowLayout(int spacing) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { _items.append(item); }

int FlowLayout::count() const { return int(_items.size()); }

// Qt walks a layout by raising the index until it gets null, so an index past the end must be
// answered, not asserted.
QLayoutItem* FlowLayout::itemAt(int index) const { return index >= 0 && index < count() ? _items[index] : nullptr; }

QLayoutItem* FlowLayout::takeAt(int index) { return index >= 0 && index < count() ? _items.takeAt(index) : nullptr; }

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return _arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest item: everything else wraps.
    QSize size;
    for (const QLayoutItem* item : _items)
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // Everything on one line.
    int w = 0, h = 0, n = 0;
    for (const QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        // The gap goes before each visible item but the first: widths 50, 60 and 40 with spacing 8
        // give 166.
        w += s.width() + (n++ ? spacing() : 0);
        h = std::max(h, s.height());
    }
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

int FlowLayout::_arrange(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    const int gap = std::max(0, spacing());
    int x = area.x(), y = area.y(), line = 0;
    // Items of one line share its height and are centred on it.
    QList<QPair<QLayoutItem*, QRect>> pending;
    // A line's height is known only when the line ends, so its items wait here with their x and
    // size and get their y now.
    const auto flush = [&] {
        if (apply)
            for (auto& [item, r] : pending)
                item->setGeometry(QRect(r.x(), y + (line - r.height()) / 2, r.width(), r.height()));
        pending.clear();
    };
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        QSize s = item->sizeHint().expandedTo(item->minimumSize());
        // An item shrinks to the area but not below its minimum: in 200 pixels a hint of 300
        // becomes 200, while a minimum of 250 stays 250.
        s.setWidth(std::min(s.width(), std::max(area.width(), item->minimumSize().width())));
        // The first item of a line never wraps, so one that is too wide leaves no blank line above
        // it. QRect::right() is one less than the true edge, hence the 1: in a width of 100 with
        // gap 8, two items of 46 end at exactly 100 and share a line.
        if (x > area.x() && x + s.width() > area.right() + 1) {
            flush();
            x = area.x();
            y += line + gap;
            line = 0;
        }
        pending.append({item, QRect(QPoint(x, 0), s)});
        x += s.width() + gap;
        line = std::max(line, s.height());
    }
    flush();
    return y + line - rect.y() + m.bottom();
}

}  // namespace widgets::flow_layout
