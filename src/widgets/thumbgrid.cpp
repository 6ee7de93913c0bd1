#include "widgets/thumbgrid.h"

#include "core/image_kinds.h"
#include "core/paths.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_qt.h"
#include "widgets/theme.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QStyle>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace widgets::thumbgrid {

using toolkit::thumbgrid_model::Order;

QString _extension(const QString& path) {
    return QString::fromStdString(core::paths::extension_of(core::paths::to_path(path)));
}

namespace {

bool accepted_extension(const QString& path) {
    return core::image_kinds::accepts(core::image_kinds::Kind::Picture, _extension(path).toStdString());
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

QSize cell_size(const QListWidget& view) {
    const QFontMetrics fm = view.fontMetrics();
    const int check = view.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &view);
    // The widest label: a three-digit number and a five-digit size.
    const int label = check + 8 + fm.horizontalAdvance(QStringLiteral("#999  99999×99999"));
    return QSize(std::max(view.iconSize().width(), label) + 8, view.iconSize().height() + fm.height() + 10);
}

std::vector<std::optional<OpenedPicture>> open_pictures(const std::vector<std::filesystem::path>& paths, QSize box) {
    std::vector<std::optional<OpenedPicture>> out(paths.size());
    // A few at a time: each decode of a phone photo holds a full-size working
    // copy for its icon, and memory, not cores, is what runs short first.
    const size_t workers =
        std::min({paths.size(), size_t(std::max(1u, std::thread::hardware_concurrency())), size_t(4)});
    std::atomic<size_t> next{0};
    std::vector<std::exception_ptr> failures(workers);
    auto work = [&](size_t w) {
        try {
            for (size_t i = next++; i < paths.size(); i = next++) {
                try {
                    raster::Image img = toolkit::imaging::open_image(paths[i]);
                    QImage icon = toolkit::imaging::icon_image(img, box);
                    out[i] = OpenedPicture{std::move(img), std::move(icon)};
                } catch (const raster::Error&) {
                    // unreadable, damaged or too large: left out
                }
            }
        } catch (...) {
            failures[w] = std::current_exception();
            next = paths.size();
        }
    };
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w) threads.emplace_back(work, w);
    if (workers > 0) work(0);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);
    return out;
}

ThumbGrid::ThumbGrid(std::function<void()> on_change) : QListWidget(), _on_change(std::move(on_change)) {
    setViewMode(QListView::IconMode);
    setIconSize(QSize(140, 140));
    setResizeMode(QListView::Adjust);
    setSpacing(10);
    // The icon mode makes items free to move; they must keep flowing in order.
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setDragEnabled(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setStyleSheet(QStringLiteral("QListWidget{background:%1;border:1px solid %2;border-radius:12px;padding:8px;}")
                      .arg(widgets::theme::SURFACE_ALT, widgets::theme::BORDER));
}

void ThumbGrid::_add(const raster::Image& img, const QImage& icon) {
    // The icon first: should it fail, the list and the items stay in step.
    const QIcon shown(QPixmap::fromImage(icon, Qt::NoOpaqueDetection));
    const int token = _list.add(img);
    _make_item(shown, token);
}

QListWidgetItem* ThumbGrid::_make_item(const QIcon& icon, int token) {
    auto* item = new QListWidgetItem(icon, QString());
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
    item->setCheckState(Qt::Unchecked);
    item->setData(Qt::UserRole, token);
    item->setSizeHint(cell_size(*this));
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

int ThumbGrid::add_paths(const QStringList& paths) {
    std::vector<std::filesystem::path> files;
    for (const QString& p : paths) {
        if (p.isEmpty() || !accepted_extension(p) || !QFileInfo(p).isFile()) continue;
        files.push_back(core::paths::to_path(p));
    }
    int added = 0;
    // Unreadable, damaged or too large files are skipped; the count tells the page.
    for (std::optional<OpenedPicture>& opened : open_pictures(files, icon_box(*this))) {
        if (!opened) continue;
        _add(opened->image, opened->icon);
        ++added;
    }
    if (added > 0) {
        _renumber();
        _changed();
    }
    return added;
}

bool ThumbGrid::paste_clipboard() {
    const QClipboard* cb = QGuiApplication::clipboard();
    const QImage img = cb->image();
    if (!img.isNull()) {
        add_pil(toolkit::imaging::qimage_to_pil(img));
        return true;
    }
    const QMimeData* mime = cb->mimeData();
    if (mime && mime->hasUrls()) {
        QStringList paths;
        for (const QUrl& u : mime->urls()) paths << u.toLocalFile();
        return add_paths(paths) > 0;
    }
    return false;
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
    if (mime->hasUrls() || mime->hasImage()) return false;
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
    const QMimeData* mime = e->mimeData();
    if (mime && (mime->hasUrls() || mime->hasImage())) e->acceptProposedAction();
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
        // From outside: always appended behind the last picture, the image first.
        const QMimeData* mime = e->mimeData();
        if (!mime) return;
        if (mime->hasImage()) {
            const QImage img = qvariant_cast<QImage>(mime->imageData());
            if (!img.isNull()) add_pil(toolkit::imaging::qimage_to_pil(img));
        }
        if (mime->hasUrls()) {
            QStringList paths;
            for (const QUrl& u : mime->urls()) paths << u.toLocalFile();
            add_paths(paths);
        }
    } catch (const std::exception&) {
        // The grid's own change is complete; a failing page callback must not
        // leave through Qt's event handler.
    }
}

}  // namespace widgets::thumbgrid
