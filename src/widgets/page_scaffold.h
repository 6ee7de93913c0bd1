// What every page is built from: its column with the theme's margins, cards,
// the header card (H1 title over a muted hint, then the page's buttons), rows
// of role buttons and of labelled options, and the routing of drops and
// Ctrl+V. The pages keep their own margins where they differ; the usual ones
// are named here.
#pragma once

#include "core/image_kinds.h"
#include "raster/image.h"

#include <optional>

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <exception>
#include <functional>
#include <initializer_list>

class QBoxLayout;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLayout;
class QMimeData;
class QObject;
class QPushButton;
class QScrollArea;
class QShortcut;
class QVBoxLayout;

namespace widgets::flow_layout {
class FlowLayout;
}
namespace widgets::thumbgrid {
class ThumbGrid;
}

namespace widgets::page_scaffold {

// A layout's margins: `side` left and right, `end` top and bottom, and the
// spacing between its items.
struct Margins {
    int side = 0;
    int end = 0;
    int spacing = 0;
};

// The theme's margins: a page around its cards, its header card, an options
// card, and the spacing of a row of buttons or options.
inline constexpr Margins PAGE = {24, 20, 14};
inline constexpr Margins HEADER = {24, 18, 6};
inline constexpr Margins OPTIONS = {24, 16, 9};
inline constexpr int ROW_SPACING = 8;

// Applies `m` to `layout`.
void set_margins(QLayout* layout, Margins m);

// The page's own column, in a scroll area that fills `page`: a window too
// small for the page's rows scrolls it rather than cutting its controls.
QVBoxLayout* page_column(QWidget* page, Margins m = PAGE);

// A frameless, see-through scroll area that scrolls up and down only (side
// columns and option cards whose width is fixed).
QScrollArea* vertical_scroll();

// A card (role "Card" in the style sheet) that holds `layout` with margins `m`.
QFrame* card(QLayout* layout, Margins m);

// A card with a column, and that column.
struct Card {
    QFrame* frame = nullptr;
    QVBoxLayout* column = nullptr;
    // The header card's labels (null in other cards).
    QLabel* title = nullptr;
    QLabel* hint = nullptr;
};
Card column_card(Margins m);

// A label; `role` ("H1", "Muted") becomes its object name when given.
QLabel* label(const QString& text, const char* role = nullptr);
QLabel* muted(const QString& text);

// The header card: the page's title (H1) with a muted hint under it. The page
// adds its buttons and options to `column`.
Card header_card(const QString& title, const QString& hint, Margins m = HEADER);

// A row with the theme's spacing (or `spacing`).
QHBoxLayout* row(int spacing = ROW_SPACING);

// One button of a row: its text, its style role ("Primary", "Secondary") and
// what a click does.
struct Button {
    QString text;
    const char* role = "Secondary";
    std::function<void()> action;
};

// Adds one role button per entry to `row`, in order; a click runs the entry's
// action while `context` lives. Returns the buttons in the same order.
QList<QPushButton*> add_buttons(QLayout* row, QObject* context, std::initializer_list<Button> buttons);

// One entry of an options row: a plain label in front of the widget (none when
// the text is empty) and the widget's stretch.
struct Option {
    QString label;
    QWidget* widget = nullptr;
    int stretch = 0;
};

// The widgets side by side in one unit, so that a row that wraps keeps them on
// one line (a label and its box, say); the last one takes the spare width.
QWidget* together(std::initializer_list<QWidget*> widgets);

// Adds the entries to `row` in order. In a row that wraps, a label and its
// widget stay together on one line.
void add_options(QLayout* row, std::initializer_list<Option> options);

// What a page takes from a drag: local files only, or picture data as well.
enum class Takes { Files, FilesAndImages };

// Whether a drag (its entry, a move or its drop) carries what a page that
// takes `takes` accepts: links, or picture data as well.
bool takes_drag(const QMimeData* mime, Takes takes);

// Accepts the proposed action of a drag (its entry or a move) that carries what the page takes.
void accept_drag(QDragMoveEvent* event, Takes takes);

// Whether a drop or the clipboard carries a picture: raw pixels or the
// encoded bytes of a picture file.
bool offers_picture(const QMimeData* mime);

// The encoded picture a drop or the clipboard offers (a picture copied from a
// browser or a file manager): the bytes of its PNG, else its JPEG, else of the
// first other picture type it names (drawings aside); empty when it offers none.
QByteArray offered_picture(const QMimeData* mime);

// Offered picture bytes as a page receives them: decoded by the program's own
// bounded decoders (the format told by the content, whatever type the bytes
// came as) and turned upright by their EXIF orientation. Throws raster::Error
// for bytes that do not decode. Long work: for a pool thread.
QImage decode_offered(const QByteArray& bytes);

// The local path of every URL of a drop, in order; "" for one that is not a
// local file (the pages say so when nothing usable came).
QStringList dropped_paths(const QMimeData* mime);

// The non-empty local paths of a drop that `keep` accepts (all of them without
// `keep`), in order.
QStringList dropped_files(const QMimeData* mime, const std::function<bool(const QString&)>& keep = {});

// The picture a drop or the clipboard carries as raw pixels alone (a picture
// copied inside the program); null when none, or when encoded bytes come with
// it, which decode_offered reads instead.
QImage dropped_image(const QMimeData* mime);

// Ctrl+V anywhere on `page` runs `action`.
QShortcut* on_paste(QWidget* page, std::function<void()> action);

// What a drop or the clipboard brought a page.
struct Delivery {
    // Picture data (a picture dragged out of a browser, a capture); null when
    // none came or the page takes files only.
    QImage image;
    // The local path of every URL, in order; "" for one that is not a local
    // file, so a page can tell a drop of nothing usable.
    QStringList paths;
    // The non-empty paths that the page's filter keeps, in order.
    QStringList files;
};

// What a page takes: the kinds of a drag, which dropped files reach it (every
// local one without `keep`), and whether Ctrl+V pastes onto it.
struct Intake {
    Takes drops = Takes::Files;
    std::function<bool(const QString&)> keep;
    bool paste = false;
};

// A filter for Intake::keep: the files whose extension names a picture of `kind`.
std::function<bool(const QString&)> of_kind(core::image_kinds::Kind kind);

// `mime` as a page with `intake` receives it, without its encoded picture
// (see receive).
Delivery delivery(const QMimeData* mime, const Intake& intake);

// How a delivery is read: a drop keeps the links beside its picture; on the
// clipboard a copied picture wins over the links that may come with it.
enum class Source { Drop, Clipboard };

// `mime` as a page with `intake` receives it from `source`, handed to `done`
// on the thread of `context` while it lives: at once when it carries no
// encoded picture, else once decode_offered has read it on the jobs pool (the
// GUI thread never waits for it). Bytes that do not decode go to `failed`
// instead, and the links of a drop still go to `done`. Everything `mime`
// holds is read before this returns.
void receive(QObject* context, const QMimeData* mime, const Intake& intake, Source source,
             std::function<void(const Delivery&)> done, std::function<void(const std::exception&)> failed);

// The header: an H1 title over a muted hint, then a row of the page's buttons.
struct HeaderSpec {
    QString title;
    // No hint label when empty.
    QString hint;
    Margins margins = HEADER;
    bool wrap_hint = false;
    // The title stands at the start of the button row instead of above it.
    bool title_in_row = false;
    // Space between the hint and the row, and between the row's items (the
    // style's own with -1).
    int gap = 0;
    int row_spacing = ROW_SPACING;
    // Without buttons there is no row.
    QList<Button> buttons;
    // The row wraps onto further lines where the page is too narrow for it
    // (Header::flow instead of Header::row).
    bool wrap_row = false;
};

// The built header: its card (null when laid into a column of the page), the
// column that holds it, its labels, its button row and buttons in order. The
// page adds its own widgets (and the stretch) to `row`.
struct Header {
    QFrame* frame = nullptr;
    QVBoxLayout* column = nullptr;
    QLabel* title = nullptr;
    QLabel* hint = nullptr;
    QHBoxLayout* row = nullptr;
    widgets::flow_layout::FlowLayout* flow = nullptr;
    QList<QPushButton*> buttons;
};

// What every page stands on: it takes the drops its intake names (the entry,
// the moves and the drop itself) and hands them on as a Delivery, routes
// Ctrl+V and the page's paste button through the clipboard, and builds the
// header card. A page states only what it takes and what it does with it; a
// page whose pictures are a thumbnail grid names the grid (collect_into) and
// the base adds what comes to it, telling every failure in the same words.
class Page : public QWidget {
    Q_OBJECT

public:
    explicit Page(Intake intake, QWidget* parent = nullptr);

    // The clipboard, as the intake takes it, to `pasted` (what Ctrl+V does),
    // once its picture is decoded (see receive); a picture that does not
    // decode is told as "붙여넣기".
    void paste_clipboard();

protected:
    // A drop that carried something the page takes, once its picture is
    // decoded; with a grid, its picture and then its kept files are added
    // to it (add_files).
    virtual void dropped(const Delivery& delivery);
    // A paste; `delivery` is empty when the clipboard held nothing usable.
    // With a grid, the grid takes its picture, else the files it names; a
    // failure is told as "붙여넣기".
    virtual void pasted(const Delivery& delivery);

    // The grid that drops, pastes, add_files and choose_files fill. Drops
    // onto the grid from outside reach the page's intake as drops beside it.
    void collect_into(widgets::thumbgrid::ThumbGrid* grid);
    // The picture files among `paths` into the grid, opened off the GUI
    // thread; what failed to open is told once as "사진 추가".
    void add_files(const QStringList& paths);
    // "사진 선택": the pictures of the usual kinds the user picks, into the grid.
    void choose_files();

    // The header in a card of its own, or laid into `column`.
    Header header(const HeaderSpec& spec);
    Header header(QVBoxLayout* column, const HeaderSpec& spec);

    void dragEnterEvent(QDragEnterEvent* event) final;
    void dragMoveEvent(QDragMoveEvent* event) final;
    void dropEvent(QDropEvent* event) final;

private:
    // Reads a drop that the intake takes (see receive) and hands it to
    // `dropped`; whether the intake took it.
    bool _take_drop(const QMimeData* mime);
    // Adds a delivered picture to the grid; a failure is told as `title`.
    void _add_picture(const QImage& image, const QString& title);

    Intake _intake;
    widgets::thumbgrid::ThumbGrid* _grid = nullptr;  // a child of the page, when it has one
};

}  // namespace widgets::page_scaffold
