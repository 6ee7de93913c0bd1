/*
 * Builds the parts pages share (scrolling column, cards, headers, button rows) and brings drops
 * and pastes in along one path. Drop events, drops on the grid and Ctrl+V all go through receive,
 * which copies what it needs out of the mime data, then delivers at once or after a decode on the
 * jobs pool. The page passes the result to its virtual dropped or pasted, whose base versions fill
 * the grid. They do nothing until collect_into has named one.
 */
#include "widgets/page_scaffold.h"

#include "core/image_kinds.h"
#include "core/jobs.h"
#include "core/paths.h"
#include "raster/image.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_qt.h"
#include "widgets/flow_layout.h"
#include "widgets/qt_helpers.h"
#include "widgets/thumbgrid.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>

#include <QDragEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace widgets::page_scaffold {

void set_margins(QLayout* layout, Margins m) {
    layout->setContentsMargins(m.side, m.end, m.side, m.end);
    layout->setSpacing(m.spacing);
}

QVBoxLayout* page_column(QWidget* page, Margins m) {
    // The column lies in a scroll area that fills the page: where the window
    // is too small for the page's rows, the page scrolls instead of squeezing
    // its buttons and fields below the room their texts need.
    auto* outer = new QVBoxLayout(page);
    // The inner column carries the page's margins; any here would be added to them.
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("PageScroll"));
    // The body follows the viewport's width, which is what makes wrapping rows wrap; otherwise it
    // would keep the width of its own hint.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Up and down only: rows wrap or give way to the width the window has.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Matching by object name keeps this rule off other scroll areas nested inside the page.
    scroll->setStyleSheet(QStringLiteral("QScrollArea#PageScroll{background:transparent;border:none;}"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    set_margins(column, m);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    return column;
}

QScrollArea* vertical_scroll() {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet("QScrollArea{background:transparent;border:none;}");
    scroll->viewport()->setStyleSheet("background:transparent;");
    return scroll;
}

QFrame* card(QLayout* layout, Margins m) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("Card"));
    frame->setLayout(layout);
    set_margins(layout, m);
    return frame;
}

Card column_card(Margins m) {
    Card c;
    c.column = new QVBoxLayout;
    c.frame = card(c.column, m);
    return c;
}

QLabel* label(const QString& text, const char* role) {
    auto* l = new QLabel(text);
    if (role) l->setObjectName(QString::fromLatin1(role));
    return l;
}

QLabel* muted(const QString& text) { return label(text, "Muted"); }

Card header_card(const QString& title, const QString& hint, Margins m) {
    Card c = column_card(m);
    c.title = label(title, "H1");
    c.hint = muted(hint);
    // The column already belongs to the frame, so adding the labels also makes the frame their
    // parent.
    c.column->addWidget(c.title);
    c.column->addWidget(c.hint);
    return c;
}

QHBoxLayout* row(int spacing) {
    auto* r = new QHBoxLayout;
    r->setSpacing(spacing);
    return r;
}

QList<QPushButton*> add_buttons(QLayout* row, QObject* context, std::initializer_list<Button> buttons) {
    QList<QPushButton*> made;
    for (const Button& b : buttons) {
        QPushButton* w = widgets::qt_helpers::role_button(b.text, b.role);
        // The context is the receiver, so Qt drops the connection when it is destroyed. The action
        // is copied because the list's entries do not outlive the call. Each entry needs one:
        // calling an empty std::function throws.
        QObject::connect(w, &QPushButton::clicked, context, [action = b.action] { action(); });
        row->addWidget(w);
        made << w;
    }
    return made;
}

void add_options(QLayout* row, std::initializer_list<Option> options) {
    // Only box layouts know a stretch; in another layout the entry's stretch is ignored, and the
    // label is joined to its widget so that a line break cannot part them.
    auto* box = qobject_cast<QBoxLayout*>(row);
    for (const Option& o : options) {
        if (box) {
            if (!o.label.isEmpty()) box->addWidget(new QLabel(o.label));
            box->addWidget(o.widget, o.stretch);
            continue;
        }
        row->addWidget(o.label.isEmpty() ? o.widget : together({new QLabel(o.label), o.widget}));
    }
}

QWidget* together(std::initializer_list<QWidget*> widgets) {
    auto* unit = new QWidget;
    auto* line = new QHBoxLayout(unit);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(ROW_SPACING);
    for (QWidget* w : widgets) line->addWidget(w);
    // Without widgets the index would be -1, so the stretch is set only when there is a last one.
    if (line->count() > 0) line->setStretch(line->count() - 1, 1);
    return unit;
}

bool takes_drag(const QMimeData* mime, Takes takes) {
    // The links are not examined during the drag: a web link passes too and shows up later as an
    // empty path.
    return mime && (mime->hasUrls() || (takes == Takes::FilesAndImages && offers_picture(mime)));
}

void accept_drag(QDragMoveEvent* event, Takes takes) {
    if (takes_drag(event->mimeData(), takes)) event->acceptProposedAction();
}

namespace {

// The picture types a drop or the clipboard may offer as a file's bytes, in
// the order they are taken: the lossless copy first. Drawings are no picture
// the decoders read.
QStringList picture_types(const QMimeData* mime) {
    QStringList types;
    if (!mime) return types;
    for (const QString& f : mime->formats()) {
        const QString type = f.toLower();
        // The type is kept as the source spelled it, because it is later the key for fetching the
        // data; lower case serves only the comparison.
        if (type.startsWith(QLatin1String("image/")) && !type.startsWith(QLatin1String("image/svg"))) types << f;
    }
    const auto rank = [](const QString& type) {
        const QString t = type.toLower();
        if (t == QLatin1String("image/png")) return 0;
        if (t == QLatin1String("image/jpeg") || t == QLatin1String("image/jpg")) return 1;
        return 2;
    };
    // Stable, so types of equal rank stay in the source's order: bmp, jpeg, png, webp becomes png,
    // jpeg, bmp, webp.
    std::stable_sort(types.begin(), types.end(), [&](const QString& a, const QString& b) { return rank(a) < rank(b); });
    return types;
}

}  // namespace

bool offers_picture(const QMimeData* mime) { return mime && (mime->hasImage() || !picture_types(mime).isEmpty()); }

QByteArray offered_picture(const QMimeData* mime) {
    for (const QString& type : picture_types(mime)) {
        QByteArray bytes = mime->data(type);
        // A source can name a type and yet deliver nothing for it, so the next type gets its turn.
        if (!bytes.isEmpty()) return bytes;
    }
    return {};
}

QImage decode_offered(const QByteArray& bytes) {
    return toolkit::imaging::pil_to_qimage(toolkit::imaging::decode_upright(bytes.toStdString()));
}

QStringList dropped_paths(const QMimeData* mime) {
    QStringList paths;
    if (mime)
        for (const QUrl& url : mime->urls()) paths << core::paths::local_file(url);
    return paths;
}

QStringList dropped_files(const QMimeData* mime, const std::function<bool(const QString&)>& keep) {
    QStringList files;
    // The empty test comes first, so the filter is never called with an empty path.
    for (const QString& path : dropped_paths(mime))
        if (!path.isEmpty() && (!keep || keep(path))) files << path;
    return files;
}

QImage dropped_image(const QMimeData* mime) {
    // Where a file's bytes come too, asking for the pixels would hand those
    // bytes to Qt's own readers, unbounded and on the GUI thread.
    if (!mime || !mime->hasImage() || !picture_types(mime).isEmpty()) return {};
    return qvariant_cast<QImage>(mime->imageData());
}

QShortcut* on_paste(QWidget* page, std::function<void()> action) {
    auto* paste = new QShortcut(QKeySequence::Paste, page);
    QObject::connect(paste, &QShortcut::activated, page, [action = std::move(action)] { action(); });
    return paste;
}

std::function<bool(const QString&)> of_kind(core::image_kinds::Kind kind) {
    // The kind is captured by value, as the filter is stored in an intake and outlives this call.
    // It judges by the extension alone, without opening the file.
    return [kind](const QString& path) {
        return core::image_kinds::accepts(kind, core::paths::extension_of(core::paths::to_path(path)));
    };
}

Delivery delivery(const QMimeData* mime, const Intake& intake) {
    Delivery d;
    if (!mime) return d;
    if (intake.drops == Takes::FilesAndImages) d.image = dropped_image(mime);
    d.paths = dropped_paths(mime);
    d.files = dropped_files(mime, intake.keep);
    return d;
}

void receive(QObject* context, const QMimeData* mime, const Intake& intake, Source source,
             std::function<void(const Delivery&)> done, std::function<void(const std::exception&)> failed) {
    // A paste looks for a picture even when the page's drags are limited to files; a drop does so
    // only if the intake takes images.
    const bool pictures = source == Source::Clipboard || intake.drops == Takes::FilesAndImages;
    // Read now, because the mime data of a drop lives no longer than its event and must not be
    // touched from the job.
    QByteArray bytes = pictures ? offered_picture(mime) : QByteArray();
    Delivery d = delivery(mime, intake);
    if (source == Source::Clipboard) {
        // Set again for the clipboard, since delivery leaves the image null when the intake takes
        // files only.
        d.image = dropped_image(mime);
        // A copied picture wins over the links that may come with it.
        if (!d.image.isNull() || !bytes.isEmpty()) d.paths = d.files = QStringList();
    }
    if (bytes.isEmpty()) {
        done(d);
        return;
    }
    // The job writes the picture here and the completion reads it. Shared ownership keeps the
    // target alive for a running decode even if the context is destroyed meanwhile.
    auto decoded = std::make_shared<QImage>();
    core::jobs::run(
        context,
        [bytes = std::move(bytes), decoded](const core::jobs::StopToken&) { *decoded = decode_offered(bytes); },
        [d = std::move(d), decoded, done = std::move(done),
         failed = std::move(failed)](std::exception_ptr failure) mutable {
            if (failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& e) {
                    failed(e);
                } catch (...) {
                    // Whatever is not a std::exception is replaced by one, so that `failed` has a
                    // single type to handle.
                    failed(raster::Error("the picture could not be read"));
                }
                // A drop of a broken picture with a link calls `failed` and then `done` with the
                // link. A paste stops after `failed`, since its paths were cleared above.
                if (!d.paths.isEmpty()) done(d);
                return;
            }
            // Nothing is overwritten: dropped_image gives null whenever encoded picture types are
            // present.
            d.image = std::move(*decoded);
            done(d);
        });
}

Page::Page(Intake intake, QWidget* parent) : QWidget(parent), _intake(std::move(intake)) {
    setAcceptDrops(true);
    // The flag governs only the shortcut; paste_clipboard also works without it, for a page that
    // calls it from a button.
    if (_intake.paste) on_paste(this, [this] { paste_clipboard(); });
}

namespace {

const QString kUnreadable = QStringLiteral("이미지를 불러오지 못했습니다.");

}  // namespace

void Page::paste_clipboard() {
    receive(
        this, QGuiApplication::clipboard()->mimeData(), _intake, Source::Clipboard,
        [this](const Delivery& d) { pasted(d); },
        [this](const std::exception& e) {
            widgets::qt_helpers::report_failure(this, QStringLiteral("붙여넣기"), kUnreadable, e);
        });
}

namespace {

const QString kGridFailed = QStringLiteral("작업 중 문제가 발생했습니다.");

// Tells what opening added pictures threw, once they are in.
widgets::thumbgrid::ThumbGrid::Added report_added(QWidget* page) {
    // The grid reports after the pictures are opened, when the page may be gone; the guarded
    // pointer is then null and the failure goes untold.
    return [page = QPointer<QWidget>(page)](int, std::exception_ptr failure) {
        if (failure && page)
            widgets::qt_helpers::run_action(page, QStringLiteral("사진 추가"), kGridFailed,
                                            [&] { std::rethrow_exception(failure); });
    };
}

}  // namespace

// Takes both the picture and the files, unlike a paste, where a picture shuts the paths out.
void Page::dropped(const Delivery& delivery) {
    _add_picture(delivery.image, QStringLiteral("사진 추가"));
    if (!delivery.files.isEmpty()) add_files(delivery.files);
}

void Page::pasted(const Delivery& delivery) {
    if (!_grid) return;
    if (delivery.image.isNull()) {
        // These are the unfiltered paths: Intake::keep does not apply to a paste.
        add_files(delivery.paths);
        return;
    }
    _add_picture(delivery.image, QStringLiteral("붙여넣기"));
}

void Page::_add_picture(const QImage& image, const QString& title) {
    if (!_grid || image.isNull()) return;
    widgets::qt_helpers::run_action(this, title, kGridFailed,
                                    [&] { _grid->add_pil(toolkit::imaging::qimage_to_pil(image)); });
}

void Page::collect_into(widgets::thumbgrid::ThumbGrid* grid) {
    // The callbacks below hold a bare pointer to this page, so the grid must not outlive it; as a
    // child of the page it does not.
    _grid = grid;
    // The grid covers much of the page: what is dropped onto it is read as
    // what is dropped beside it, by the page's own intake.
    if (_grid)
        _grid->route_outside_drops(
            {.accepts = [this](const QMimeData* mime) { return takes_drag(mime, _intake.drops); },
             .take = [this](const QMimeData* mime) { _take_drop(mime); }});
}

void Page::add_files(const QStringList& paths) {
    // An empty list, as a cancelled file dialog returns, starts nothing.
    if (_grid && !paths.isEmpty()) _grid->add_paths(paths, report_added(this));
}

void Page::choose_files() {
    add_files(QFileDialog::getOpenFileNames(this, QStringLiteral("사진 선택"), QString(),
                                            core::image_kinds::dialog_filter(core::image_kinds::Kind::Picture)));
}

Header Page::header(const HeaderSpec& spec) {
    const Card c = column_card(spec.margins);
    Header h = header(c.column, spec);
    h.frame = c.frame;
    return h;
}

// Stacks title, hint, gap and row, or with title_in_row the gap, a row that begins with the title,
// and then the hint. That second form makes a row even without buttons. At most one of `row` and
// `flow` is set in the result, and both stay null when there is no row, so a caller must check
// before adding to them.
Header Page::header(QVBoxLayout* column, const HeaderSpec& spec) {
    Header h;
    h.column = column;
    h.title = label(spec.title, "H1");
    if (!spec.hint.isEmpty()) {
        h.hint = muted(spec.hint);
        h.hint->setWordWrap(spec.wrap_hint);
    }
    if (!spec.title_in_row) column->addWidget(h.title);
    if (h.hint && !spec.title_in_row) column->addWidget(h.hint);
    if (!spec.buttons.isEmpty() || spec.title_in_row) {
        if (spec.gap > 0) column->addSpacing(spec.gap);
        QLayout* line = nullptr;
        // A box layout reads -1 as the style's spacing, but FlowLayout counts a negative gap as 0
        // when arranging, so the theme's spacing takes its place.
        if (spec.wrap_row)
            line = h.flow = new widgets::flow_layout::FlowLayout(spec.row_spacing < 0 ? ROW_SPACING : spec.row_spacing);
        else
            line = h.row = row(spec.row_spacing);
        if (spec.title_in_row) {
            line->addWidget(h.title);
            // addSpacing belongs to box layouts; a wrapping row goes without the extra space after
            // the title.
            if (h.row) h.row->addSpacing(6);
        }
        // add_buttons takes an initializer list, which cannot be made from a QList, so the buttons
        // go in one call each, in order.
        for (const Button& b : spec.buttons) h.buttons << add_buttons(line, this, {b});
        // Widgets in a layout that stands alone get their parent only when it joins one that
        // belongs to a widget, which happens here.
        column->addLayout(line);
    }
    // A hint under a row that begins with the title.
    if (h.hint && spec.title_in_row) column->addWidget(h.hint);
    return h;
}

// Qt sends the moves and the drop only after the entry was accepted. The entry event derives from
// the move event, so one helper serves both.
void Page::dragEnterEvent(QDragEnterEvent* event) { accept_drag(event, _intake.drops); }

void Page::dragMoveEvent(QDragMoveEvent* event) { accept_drag(event, _intake.drops); }

void Page::dropEvent(QDropEvent* event) {
    // The drop is accepted as soon as it is read; a picture may still be decoding and can fail
    // later, which is then told by a message.
    if (_take_drop(event->mimeData())) event->acceptProposedAction();
}

bool Page::_take_drop(const QMimeData* mime) {
    // Tested here as well because the grid's callback calls this directly, without passing through
    // dropEvent.
    if (!takes_drag(mime, _intake.drops)) return false;
    receive(
        this, mime, _intake, Source::Drop,
        [this](const Delivery& d) {
            // A drop that named a picture type but gave no bytes and no links ends here. One with
            // only web links goes on, since its paths hold empty strings and the list is not
            // empty.
            if (!d.image.isNull() || !d.paths.isEmpty()) dropped(d);
        },
        [this](const std::exception& e) {
            widgets::qt_helpers::report_failure(this, QStringLiteral("불러오기"), kUnreadable, e);
        });
    return true;
}

}  // namespace widgets::page_scaffold
