#include "widgets/thumbgrid.h"

#include "core/ahead.h"
#include "core/image_kinds.h"
#include "core/jobs.h"
#include "core/paths.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_qt.h"
#include "widgets/page_scaffold.h"
#include "widgets/theme.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <limits>

namespace widgets::thumbgrid {

using toolkit::thumbgrid_model::Order;

QString detail::extension(const QString& path) {
    return QString::fromStdString(core::paths::extension_of(core::paths::to_path(path)));
}

namespace {

bool accepted_extension(const QString& path) {
    return core::image_kinds::accepts(core::image_kinds::Kind::Picture, detail::extension(path).toStdString());
}

std::vector<int> selected_rows(const QListWidget& w) {
    std::vector<int> rows;
    for (QListWidgetItem* it : w.selectedItems()) rows.push_back(w.row(it));
    return rows;
}

}  // namespace

QSize icon_box(const QAbstractItemView& view) {
    const qreal dpr = view.devicePixelRatioF();
    return QSize(int(std::ceil(view.iconSize().width() * dpr)), int(std::ceil(view.iconSize().height() * dpr)));
}

namespace {

// The thumbnail's layout: the padding inside its cell, the gap between the
// picture and its line, and the gap between the check box and the label.
constexpr int PAD = 4;
constexpr int UNDER = 4;
constexpr int BESIDE = 6;

// The grid's style sheet frame at each side: its padding and its border.
constexpr int FRAME = 8 + 1;

QSize check_size(const QAbstractItemView& view) {
    const QStyle* style = view.style();
    return {style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &view),
            style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, &view)};
}

// The width `text` takes in `view`'s font, whole pixels up: eliding compares
// the exact width, which the rounded advance may fall short of.
int text_width(const QAbstractItemView& view, const QString& text) {
    return int(std::ceil(QFontMetricsF(view.font()).horizontalAdvance(text)));
}

// The height of the line under the picture.
int line_height(const QAbstractItemView& view) {
    return std::max(view.fontMetrics().height(), check_size(view).height());
}

}  // namespace

QSize cell_size(const QAbstractItemView& view) {
    // The widest label: a three-digit number and a five-digit size.
    const int label = check_size(view).width() + BESIDE + text_width(view, QStringLiteral("#999  99999×99999"));
    const QSize icon = view.iconSize();
    return {std::max(icon.width(), label) + 2 * PAD, PAD + icon.height() + UNDER + line_height(view) + PAD};
}

int one_cell_width(const QListWidget& view) {
    const int bar = view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view);
    return cell_size(view).width() + 2 * view.spacing() + 2 * FRAME + bar;
}

int one_cell_height(const QListWidget& view) { return cell_size(view).height() + 2 * view.spacing() + 2 * FRAME; }

ThumbRects thumb_rects(const QAbstractItemView& view, const QModelIndex& index, const QRect& cell) {
    const QSize icon = view.iconSize();
    const QRect box(cell.x() + (cell.width() - icon.width()) / 2, cell.y() + PAD, icon.width(), icon.height());
    // The picture in its own shape, at the foot of its box: the label sits
    // right under it, and the labels of one row line up.
    const QIcon picture = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    const QSize shown = picture.isNull() ? QSize(0, 0) : picture.actualSize(icon).boundedTo(icon);
    ThumbRects r;
    r.picture = QRect(box.x() + (box.width() - shown.width()) / 2, box.bottom() + 1 - shown.height(), shown.width(),
                      shown.height());

    const int top = box.bottom() + 1 + UNDER;
    const int height = line_height(view);
    const bool checkable = index.data(Qt::CheckStateRole).isValid();
    const QSize check = checkable ? check_size(view) : QSize(0, 0);
    const int gap = checkable ? BESIDE : 0;
    const int room = std::max(0, cell.width() - 2 * PAD - check.width() - gap);
    const int text = std::min(room, text_width(view, index.data(Qt::DisplayRole).toString()));
    // The check box and the label together, centred under the picture.
    const int left = cell.x() + (cell.width() - (check.width() + gap + text)) / 2;
    if (checkable) r.check = QRect(QPoint(left, top + (height - check.height()) / 2), check);
    r.label = QRect(left + check.width() + gap, top, text, height);
    return r;
}

void ThumbDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (!view) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QStyle* style = view->style();
    const ThumbRects r = thumb_rects(*view, index, opt.rect);
    painter->save();

    const bool enabled = opt.state & QStyle::State_Enabled;
    const QPalette::ColorGroup group = !enabled                                  ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) != 0 ? QPalette::Normal
                                                                                 : QPalette::Inactive;
    const bool selected = opt.state & QStyle::State_Selected;
    // A highlighted thumbnail is marked as a whole: the styles mark only the
    // text of an item, which here is the small label.
    if (selected) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(opt.palette.color(group, QPalette::HighlightedText), 1.5));
        painter->setBrush(opt.palette.brush(group, QPalette::Highlight));
        painter->drawRoundedRect(QRectF(opt.rect).adjusted(1, 1, -1, -1), 8, 8);
    }

    // The picture as it is, never tinted by the highlight.
    opt.icon.paint(painter, r.picture, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled, QIcon::Off);

    if (opt.features & QStyleOptionViewItem::HasCheckIndicator) {
        QStyleOptionViewItem check = opt;
        check.rect = r.check;
        check.state &= ~QStyle::State_HasFocus;
        check.state |= opt.checkState == Qt::Checked            ? QStyle::State_On
                       : opt.checkState == Qt::PartiallyChecked ? QStyle::State_NoChange
                                                                : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, view);
    }

    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(r.label, Qt::AlignLeft | Qt::AlignVCenter,
                      opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, r.label.width()));

    if (opt.state & QStyle::State_HasFocus) {
        // Around the line under the picture: a style may fill its focus
        // frame, and the picture is never tinted.
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(opt);
        focus.rect = (r.check.isNull() ? r.label : r.check.united(r.label)).adjusted(-2, -1, 2, 1) & opt.rect;
        focus.state |= QStyle::State_Item;
        focus.backgroundColor = opt.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, view);
    }
    painter->restore();
}

QSize ThumbDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) return cell_size(*view);
    return QStyledItemDelegate::sizeHint(option, index);
}

bool ThumbDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const bool mouse = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
                       event->type() == QEvent::MouseButtonDblClick;
    // Keys toggle as Qt's own delegate does; the mouse where the box is drawn.
    if (!view || !mouse) return QStyledItemDelegate::editorEvent(event, model, option, index);
    const Qt::ItemFlags flags = model->flags(index);
    const QVariant state = index.data(Qt::CheckStateRole);
    if (!(flags & Qt::ItemIsUserCheckable) || !(flags & Qt::ItemIsEnabled) || !state.isValid()) return false;
    const auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() != Qt::LeftButton ||
        !thumb_rects(*view, index, option.rect).check.contains(press->position().toPoint()))
        return false;
    // The press and a double click on the box are the box's: no selection, no drag.
    if (event->type() != QEvent::MouseButtonRelease) return true;
    const bool checked = Qt::CheckState(state.toInt()) == Qt::Checked;
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

ThumbView::ThumbView(QSize icon) {
    setViewMode(QListView::IconMode);
    setIconSize(icon);
    setResizeMode(QListView::Adjust);
    setSpacing(10);
    // The icon mode makes items free to move; they must keep flowing in order.
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setItemDelegate(new ThumbDelegate(this));
    setStyleSheet(QStringLiteral("QListWidget{background:%1;border:1px solid %2;border-radius:12px;padding:%3px;}")
                      .arg(widgets::theme::SURFACE_ALT, widgets::theme::BORDER)
                      .arg(FRAME - 1));
}

QSize ThumbView::minimumSizeHint() const {
    const QSize hint = QListWidget::minimumSizeHint();
    return {std::max(hint.width(), one_cell_width(*this)), std::max(hint.height(), one_cell_height(*this))};
}

std::vector<std::optional<OpenedPicture>> open_pictures(const std::vector<std::filesystem::path>& paths, QSize box) {
    const int n = int(paths.size());
    // A few at a time: each decode of a phone photo holds a full-size working
    // copy for its icon, and memory, not cores, is what runs short first.
    const int workers = std::min({n, std::max(1, QThread::idealThreadCount()), 4});
    core::jobs::Ahead<std::optional<OpenedPicture>> ahead(
        n, workers, n, std::numeric_limits<int64_t>::max(),
        [&](int i) -> std::optional<OpenedPicture> {
            try {
                raster::Image img = toolkit::imaging::open_image(paths[size_t(i)]);
                QImage icon = toolkit::imaging::icon_image(img, box);
                return OpenedPicture{std::move(img), std::move(icon)};
            } catch (const raster::Error&) {
                return std::nullopt;  // unreadable, damaged or too large: left out
            }
        },
        [](int) { return int64_t(0); });
    std::vector<std::optional<OpenedPicture>> out;
    out.reserve(paths.size());
    for (int i = 0; i < n; ++i) out.push_back(ahead.take(i));
    return out;
}

void open_pictures_later(QObject* context, std::vector<std::filesystem::path> paths, QSize box, OpenedPictures done) {
    auto opened = std::make_shared<std::vector<std::optional<OpenedPicture>>>();
    core::jobs::run(
        context, [opened, paths = std::move(paths), box](const core::jobs::StopToken&) { *opened = open_pictures(paths, box); },
        [opened, done = std::move(done)](std::exception_ptr failure) { done(std::move(*opened), failure); });
}

struct ThumbGrid::PendingOpen {
    bool ready = false;
    std::vector<std::optional<OpenedPicture>> pictures;
    std::exception_ptr failure;
    Added done;
};

ThumbGrid::ThumbGrid(std::function<void()> on_change) : ThumbView(QSize(140, 140)), _on_change(std::move(on_change)) {
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setDragEnabled(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
}

void ThumbGrid::_add(const raster::Image& img, const QImage& icon) {
    // The icon first: should it fail, the list and the items stay in step.
    const QIcon shown(QPixmap::fromImage(icon, Qt::NoOpaqueDetection));
    const int token = _list.add(img);
    _make_item(shown, token);
}

QListWidgetItem* ThumbGrid::_make_item(const QIcon& icon, int token) {
    auto* item = new QListWidgetItem(icon, QString());
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
    item->setCheckState(Qt::Unchecked);
    item->setData(Qt::UserRole, token);
    item->setToolTip(QStringLiteral("끌어서 순서를 바꿀 수 있습니다"));
    addItem(item);
    return item;
}

void ThumbGrid::_renumber() {
    const auto& imgs = _list.images();
    for (int i = 0; i < count() && i < int(imgs.size()); ++i)
        item(i)->setText(QString::fromStdString(toolkit::thumbgrid_model::caption(i, imgs[i])));
}

void ThumbGrid::_changed() {
    if (_on_change) _on_change();
}

void ThumbGrid::add_pil(const raster::Image& img) {
    _add(img, toolkit::imaging::icon_image(img, icon_box(*this)));
    _renumber();
    _changed();
}

void ThumbGrid::add_paths(const QStringList& paths, Added done) {
    std::vector<std::filesystem::path> files;
    for (const QString& p : paths) {
        if (p.isEmpty() || !accepted_extension(p) || !core::paths::is_file(p)) continue;
        files.push_back(core::paths::to_path(p));
    }
    auto pending = std::make_shared<PendingOpen>();
    pending->done = std::move(done);
    _pending.push_back(pending);
    open_pictures_later(this, std::move(files), icon_box(*this),
                        [this, pending](std::vector<std::optional<OpenedPicture>> pictures, std::exception_ptr failure) {
                            pending->pictures = std::move(pictures);
                            pending->failure = failure;
                            pending->ready = true;
                            _flush_pending();
                        });
}

void ThumbGrid::_flush_pending() {
    // Calls end in the order they were made, whichever opened first.
    while (!_pending.empty() && _pending.front()->ready) {
        const std::shared_ptr<PendingOpen> call = std::move(_pending.front());
        _pending.pop_front();
        int added = 0;
        std::exception_ptr failure = call->failure;
        try {
            // Unreadable, damaged or too large files are skipped; the count tells the page.
            for (std::optional<OpenedPicture>& opened : call->pictures) {
                if (!opened) continue;
                _add(opened->image, opened->icon);
                ++added;
            }
            if (added > 0) {
                _renumber();
                _changed();
            }
        } catch (...) {
            // Nothing leaves through the event that brought the pictures: the caller hears of it.
            if (!failure) failure = std::current_exception();
        }
        if (call->done) call->done(added, failure);
    }
}

namespace {

namespace scaffold = widgets::page_scaffold;

// `mime` as a grid of its own reads it, through the pages' one intake: the
// picture first, then the image files. Bytes that do not decode add nothing,
// as an unreadable file does.
void receive_into(ThumbGrid* grid, const QMimeData* mime, scaffold::Source source, ThumbGrid::Added done) {
    scaffold::receive(
        grid, mime, {.drops = scaffold::Takes::FilesAndImages}, source,
        [grid, done](const scaffold::Delivery& d) {
            int added = 0;
            try {
                if (!d.image.isNull()) {
                    grid->add_pil(toolkit::imaging::qimage_to_pil(d.image));
                    added = 1;
                }
            } catch (...) {
                // Called from a finished job too: nothing leaves, the caller hears of it.
                if (done) done(added, std::current_exception());
                return;
            }
            if (d.files.isEmpty()) {
                if (done) done(added, nullptr);
                return;
            }
            grid->add_paths(d.files, [added, done](int opened, std::exception_ptr failure) {
                if (done) done(added + opened, failure);
            });
        },
        [done](const std::exception&) {
            if (done) done(0, nullptr);
        });
}

}  // namespace

bool ThumbGrid::paste_clipboard(Added done) {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    const bool any = scaffold::offers_picture(mime) || !scaffold::dropped_files(mime).isEmpty();
    if (any) receive_into(this, mime, scaffold::Source::Clipboard, std::move(done));
    return any;
}

void ThumbGrid::route_outside_drops(OutsideDrops drops) { _outside = std::move(drops); }

bool ThumbGrid::_takes_outside(const QMimeData* mime) const {
    return _outside.accepts ? _outside.accepts(mime) : scaffold::takes_drag(mime, scaffold::Takes::FilesAndImages);
}

std::vector<int> ThumbGrid::_marked_rows() const {
    std::vector<int> rows;
    for (int i = 0; i < count(); ++i)
        if (item(i)->checkState() == Qt::Checked) rows.push_back(i);
    if (!rows.empty()) return rows;
    return selected_rows(*this);
}

void ThumbGrid::remove_selected() {
    std::vector<int> rows = _marked_rows();
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (*it < 0 || *it >= _list.size()) continue;
        delete takeItem(*it);
        _list.remove_rows({*it});
    }
    _renumber();
    _changed();
}

int ThumbGrid::rotate_selected(bool clockwise) {
    std::vector<int> rows;
    for (int r : _marked_rows())
        if (r >= 0 && r < _list.size()) rows.push_back(r);
    if (rows.empty()) return 0;
    for (int r : rows) {
        _list.rotate_row(r, clockwise);
        item(r)->setIcon(QIcon(toolkit::imaging::icon_pixmap(_list.images()[r], icon_box(*this))));
    }
    _renumber();
    _changed();
    return int(rows.size());
}

void ThumbGrid::clear_all() {
    _list.clear();
    clear();
    _changed();
}

void ThumbGrid::_rebuild() {
    // The icons travel with their pictures' tokens; nothing is converted again.
    std::map<int, QIcon> icons;
    for (int i = 0; i < count(); ++i) icons[item(i)->data(Qt::UserRole).toInt()] = item(i)->icon();
    clear();
    const auto& toks = _list.tokens();
    for (int i = 0; i < _list.size(); ++i) _make_item(icons[toks[i]], toks[i]);
    _renumber();
}

void ThumbGrid::move_selected(int delta) {
    const int n = _list.size();
    const auto order = toolkit::thumbgrid_model::move_order(n, _marked_rows(), delta);
    if (!order) return;
    std::set<int> highlighted, checked;
    for (int r : selected_rows(*this)) highlighted.insert(r);
    for (int i = 0; i < count(); ++i)
        if (item(i)->checkState() == Qt::Checked) checked.insert(i);

    _list.apply(*order);
    _rebuild();
    // Highlight and check marks travel with their pictures.
    for (int i = 0; i < n; ++i) {
        if (highlighted.count((*order)[i])) item(i)->setSelected(true);
        if (checked.count((*order)[i])) item(i)->setCheckState(Qt::Checked);
    }
    _changed();
}

bool ThumbGrid::reorder(const std::vector<int>& rows, int target) {
    const auto order = toolkit::thumbgrid_model::reorder_order(_list.size(), rows, target);
    if (!order) return false;
    std::set<int> checked, moved;
    for (int i = 0; i < count(); ++i)
        if (item(i)->checkState() == Qt::Checked) checked.insert(item(i)->data(Qt::UserRole).toInt());
    for (int r : rows)
        if (r >= 0 && r < _list.size()) moved.insert(_list.tokens()[r]);

    _list.apply(*order);
    _rebuild();
    const auto& toks = _list.tokens();
    for (int i = 0; i < _list.size(); ++i) {
        if (moved.count(toks[i])) item(i)->setSelected(true);
        if (checked.count(toks[i])) item(i)->setCheckState(Qt::Checked);
    }
    _changed();
    return true;
}

int ThumbGrid::_drop_row(const QPoint& pos) const {
    const QModelIndex idx = indexAt(pos);
    if (!idx.isValid()) return _list.size();
    const QRect rect = visualRect(idx);
    return pos.x() > rect.center().x() ? idx.row() + 1 : idx.row();
}

bool ThumbGrid::_is_internal(const QDropEvent* e) const {
    const QMimeData* mime = e->mimeData();
    if (!mime) return false;
    // Files and pictures are always taken as coming from outside, whatever the source.
    if (mime->hasUrls() || scaffold::offers_picture(mime)) return false;
    return e->source() == this || mime->hasFormat(QString::fromLatin1(ITEM_MIME));
}

void ThumbGrid::startDrag(Qt::DropActions) {
    _dragging_rows = selected_rows(*this);
    std::sort(_dragging_rows.begin(), _dragging_rows.end());
    // A copy, never a move: Qt would otherwise remove the dragged items after
    // the drop, which has already rebuilt every item from the list.
    QListWidget::startDrag(Qt::CopyAction);
}

void ThumbGrid::_drag_over(QDragMoveEvent* e, bool enter) {
    if (_is_internal(e)) {
        if (enter)
            QListWidget::dragEnterEvent(static_cast<QDragEnterEvent*>(e));
        else
            QListWidget::dragMoveEvent(e);
        return;
    }
    if (_takes_outside(e->mimeData())) e->acceptProposedAction();
}

void ThumbGrid::dragEnterEvent(QDragEnterEvent* e) { _drag_over(e, true); }

void ThumbGrid::dragMoveEvent(QDragMoveEvent* e) { _drag_over(e, false); }

void ThumbGrid::dropEvent(QDropEvent* e) {
    try {
        if (_is_internal(e)) {
            const std::vector<int> rows = _dragging_rows.empty() ? selected_rows(*this) : _dragging_rows;
            _dragging_rows.clear();
            e->setDropAction(Qt::CopyAction);
            e->accept();
            reorder(rows, _drop_row(e->position().toPoint()));
            return;
        }
        // From outside: read by the page's intake (or the grid's own), never
        // here; what it brings is appended behind the last picture, the
        // picture first.
        const QMimeData* mime = e->mimeData();
        if (!_takes_outside(mime)) return;
        e->acceptProposedAction();
        if (_outside.take)
            _outside.take(mime);
        else
            receive_into(this, mime, scaffold::Source::Drop, {});
    } catch (const std::exception&) {
        // The grid's own change is complete; a failing page callback must not
        // leave through Qt's event handler.
    }
}

}  // namespace widgets::thumbgrid
