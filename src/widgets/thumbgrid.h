// The thumbnail grid of the pages that work on several pictures (blog presets,
// stitching, collage). It owns the page's picture list: every picture is a
// numbered thumbnail with a check box and its size; pictures come from the
// clipboard, files and drops; dragging inside the grid reorders them. Delete,
// rotate and move act on the checked pictures, or on the highlighted ones when
// none is checked. The page learns of every change through one callback,
// called last, when the grid is consistent again.
#pragma once

#include "raster/image.h"
#include "toolkit/thumbgrid_model.h"

#include <QImage>
#include <QListWidget>
#include <QRect>
#include <QStringList>
#include <QStyledItemDelegate>

class QMimeData;

#include <array>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace widgets::thumbgrid {

// A picture opened for a list of thumbnails: the full picture, and what its
// icon of the given box shows (toolkit::imaging::icon_image).
struct OpenedPicture {
    raster::Image image;
    QImage icon;
};

// The icon size of `view` in device pixels: what its icons need to hold.
QSize icon_box(const QAbstractItemView& view);

// The one cell size of every thumbnail of `view`: its icon box with one line
// below it that holds the check box and the widest number-and-size label.
// Items of one size keep their cell when their picture turns, so the cell is
// repainted whole and nothing of the old icon or label stays, and no
// neighbour is overlapped.
QSize cell_size(const QAbstractItemView& view);

// The narrowest `view` (icon mode) may be and still show one whole thumbnail
// beside its vertical scroll bar: one cell, the spacing on both sides and
// the style sheet's frame.
int one_cell_width(const QListWidget& view);

// The lowest `view` may be and still show one whole thumbnail, label and all.
int one_cell_height(const QListWidget& view);

// Where the parts of the thumbnail `index` are drawn in its `cell` (the
// view's coordinates): the picture at the foot of its icon box, and right
// under it one line with the check box and, beside it, the label whole.
// No two overlap and all lie inside the cell.
struct ThumbRects {
    QRect check;
    QRect picture;
    QRect label;
};
ThumbRects thumb_rects(const QAbstractItemView& view, const QModelIndex& index, const QRect& cell);

// Draws the thumbnails of a view as thumb_rects lays them out, sizes them as
// cell_size does, and toggles the check box where it is drawn (Qt's own item
// layout in icon mode puts the check box beside the picture, half under it,
// and the label at the foot of the cell).
class ThumbDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

// A list of numbered thumbnails with check boxes: icon mode, icons of `icon`
// size flowing in order, the thumbnail layout (ThumbDelegate) and the kit's
// frame; never smaller than one whole thumbnail. Every page that shows
// pictures as thumbnails shows them in one of these.
class ThumbView : public QListWidget {
    Q_OBJECT
public:
    explicit ThumbView(QSize icon);

    // Never narrower (one_cell_width) or lower (one_cell_height) than one thumbnail.
    QSize minimumSizeHint() const override;
};

// Opens the image files of `paths` a few at a time on the jobs pool and makes
// their icons of `box` there; for a worker, as the calling thread waits.
// Results in path order, nothing for a file that does not open
// (raster::Error). Any other failure is thrown on the calling thread.
std::vector<std::optional<OpenedPicture>> open_pictures(const std::vector<std::filesystem::path>& paths, QSize box);

// What open_pictures opened (or the failure it threw), handed over on the GUI thread.
using OpenedPictures = std::function<void(std::vector<std::optional<OpenedPicture>> pictures, std::exception_ptr failure)>;

// Runs open_pictures as a job, so the GUI thread goes on while the files
// open, and hands its results to `done` on the thread of `context`; nothing
// comes once `context` has gone.
void open_pictures_later(QObject* context, std::vector<std::filesystem::path> paths, QSize box, OpenedPictures done);

class ThumbGrid : public ThumbView {
    Q_OBJECT
public:
    // The MIME type of Qt's item drags; it marks a reorder drag.
    static constexpr char ITEM_MIME[] = "application/x-qabstractitemmodeldatalist";

    explicit ThumbGrid(std::function<void()> on_change = {});

    // The pictures in display order: row i shows images()[i].
    const std::vector<raster::Image>& images() const { return _list.images(); }
    // Pictures and their identity tokens.
    const toolkit::thumbgrid_model::ThumbList& list() const { return _list; }

    // Appends one picture.
    void add_pil(const raster::Image& img);
    // What an add_paths call did, told once its files are in: how many were
    // added, and what the opening threw beyond an unreadable file (or null).
    using Added = std::function<void(int added, std::exception_ptr failure)>;
    // Opens the image files among `paths` (by extension, existing regular
    // files that open) off the GUI thread and appends them once all are open,
    // in the order of the calls; then `done`.
    void add_paths(const QStringList& paths, Added done = {});
    // Adds what the clipboard holds through the one intake of pictures
    // (page_scaffold::receive): its picture, decoded off the GUI thread when
    // it is a file's bytes, or else the image files it names, opened as
    // add_paths does. Whether it held either; bytes that do not decode add
    // nothing. A page pastes through its own intake (Page::paste_clipboard).
    bool paste_clipboard(Added done = {});

    // Where drags from outside the grid (files, picture data) go, so that a
    // drop onto the grid is read by the same intake as one beside it:
    // `accepts` says whether a drag's entry and moves are taken, `take` reads
    // its drop while the drop event lasts. A page sets its own here
    // (page_scaffold::Page::collect_into). Without them the grid reads such
    // drops through page_scaffold::receive itself.
    struct OutsideDrops {
        std::function<bool(const QMimeData*)> accepts;
        std::function<void(const QMimeData*)> take;
    };
    void route_outside_drops(OutsideDrops drops);
    // Deletes the marked pictures.
    void remove_selected();
    // Turns the marked pictures a quarter turn; returns how many turned.
    int rotate_selected(bool clockwise);
    // Moves the marked pictures one cell (by the sign of delta).
    void move_selected(int delta);
    // Removes every picture.
    void clear_all();
    // Moves the pictures of `rows` together in front of the picture at
    // `target`; whether the order changed. Exactly the moved pictures are
    // highlighted afterwards, and checked pictures stay checked.
    bool reorder(const std::vector<int>& rows, int target);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // The checked rows, or the highlighted rows when none is checked.
    std::vector<int> _marked_rows() const;
    // The insertion row for a drop at `pos` (viewport coordinates).
    int _drop_row(const QPoint& pos) const;
    // Whether a drag event belongs to a reorder drag of this grid.
    bool _is_internal(const QDropEvent* e) const;
    // Whether a drag from outside carries what the grid takes (see route_outside_drops).
    bool _takes_outside(const QMimeData* mime) const;
    void _add(const raster::Image& img, const QImage& icon);
    QListWidgetItem* _make_item(const QIcon& icon, int token);
    void _renumber();
    void _rebuild();
    void _changed();
    void _drag_over(QDragMoveEvent* e, bool enter);

    OutsideDrops _outside;
    toolkit::thumbgrid_model::ThumbList _list;
    std::vector<int> _dragging_rows;
    std::function<void()> _on_change;
    // add_paths calls whose files are opening, oldest first.
    struct PendingOpen;
    std::deque<std::shared_ptr<PendingOpen>> _pending;
    void _flush_pending();
};

// Internals of this folder, for its own code and its tests.
namespace detail {

// The extension of a path's file name by the last dot, lower-cased; a name
// that only begins with dots has none.
QString extension(const QString& path);

}  // namespace detail

}  // namespace widgets::thumbgrid
