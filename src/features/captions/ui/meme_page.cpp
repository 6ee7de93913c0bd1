/*
 * Builds the caption page and keeps its preview current. Each control of a caption row writes its
 * change into that row's item and then calls _render, which draws all the items over _base and
 * shows the result. Pasted, opened, dropped and rotated pictures all end in _set_base, which
 * replaces _base and renders again. Until a picture arrives, edits are stored but nothing is
 * drawn. Saving works on copies of the picture and the items, so the page can change while the job
 * runs.
 */
#include "features/captions/ui/meme_page.h"

#include "core/errors.h"
#include "core/paths.h"
#include "core/image_kinds.h"
#include "raster/geometry.h"
#include "save/savedir.h"
#include "save/ui/save_flow.h"
#include "toolkit/imaging_qt.h"
#include "widgets/flow_layout.h"
#include "widgets/fit_preview.h"
#include "widgets/page_scaffold.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace features::captions {

namespace scaffold = widgets::page_scaffold;

namespace {


// Selects the entry whose data equals the id. An id that is not in the table makes findData return
// -1, which leaves the box with nothing selected.
template <class Table, class Id>
QComboBox* id_box(const Table& table, Id current) {
    auto* box = new QComboBox;
    widgets::qt_helpers::fill_combo(box, table);
    box->setCurrentIndex(box->findData(int(current)));
    return box;
}

}  // namespace

MemePage::MemePage()
    : Page({.drops = scaffold::Takes::FilesAndImages, .keep = [](const QString& path) {
                // The test looks only at the extension of the path. A damaged file with a picture
                // extension passes here and fails later, when it is decoded.
                return IMG_EXT.contains(core::paths::extension_of(core::paths::to_path(path)));
            }}) {
    QVBoxLayout* root = scaffold::page_column(this, {20, 14, 10});
    // The header must come before the first _add_item call, because _header creates _items_box,
    // the layout that the rows are put into.
    root->addWidget(_header());

    _preview = new widgets::fit_preview::FitPreview(QStringLiteral("이미지를 붙여넣거나 파일을 열어주세요."));
    _preview->setObjectName(QStringLiteral("preview"));
    _preview->setMinimumHeight(300);
    // The view takes the room the layout gives it; the picture it shows never makes it grow.
    _preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    _preview->setStyleSheet(QStringLiteral("QLabel{background:") + widgets::theme::SURFACE_ALT + ";border:1px solid " +
                           widgets::theme::BORDER + ";border-radius:12px;color:" + widgets::theme::TEXT_MUTED + ";}");
    root->addWidget(_preview, 1);

    _status = scaffold::muted(QString());
    root->addWidget(_status);

    // The page starts with two empty white captions, one at the top and one at the bottom. Both
    // calls end in _render, which returns at once because there is no picture yet.
    _add_item({}, raster::Color(255, 255, 255), Size::Normal, Place::Top);
    _add_item({}, raster::Color(255, 255, 255), Size::Normal, Place::Bottom);
}

QString MemePage::status_text() const { return _status->text(); }

QFrame* MemePage::_header() {
    const scaffold::Header head =
        header({.title = QStringLiteral("자막/짤/썸네일 만들기"),
                .hint = QStringLiteral("사진에 자막을 원하는 만큼 넣어 짤·썸네일을 만듭니다. 글자마다 "
                                       "색·크기·위치를 고르고, [＋ 자막 추가]로 더 넣으세요."),
                .margins = {20, 12, 6},
                .wrap_hint = true,
                .buttons = {{QStringLiteral("붙여넣기"), "Primary", [this] { paste(); }},
                            {QStringLiteral("파일 열기"), "Secondary", [this] { open_file(); }},
                            {QStringLiteral("＋ 자막 추가"), "Secondary", [this] { _add_item(); }}}});
    QVBoxLayout* lay = head.column;
    QHBoxLayout* row = head.row;
    row->addSpacing(8);
    for (QPushButton* b :
         widgets::qt_helpers::rotate_buttons([this](bool clockwise) { _rotate(clockwise); }, QStringLiteral("사진")))
        row->addWidget(b);
    row->addStretch(1);
    // A single button is asked for, so front() is the save button. It is kept because save() hands
    // it to run_save.
    _save_button = scaffold::add_buttons(row, this, {{QStringLiteral("저장"), "Primary", [this] { save(); }}}).front();

    _items_box = new QVBoxLayout;
    _items_box->setSpacing(5);
    lay->addLayout(_items_box);
    return head.frame;
}

// Builds the widgets of one caption from the arguments, connects them to a new Row and appends
// that Row to _items and its frame to _items_box. Appending to both keeps the order of items()
// equal to the order on screen. The header button passes no arguments, so its rows start empty,
// white and at the bottom.
void MemePage::_add_item(const std::string& text, raster::Color color, Size size, Place pos, Shape shape) {
    auto row = std::make_shared<Row>();
    row->item = CaptionItem{.text = text, .color = color, .size = size, .position = pos, .shape = shape};

    // The text on a line of its own, as wide as the card; the choices under it
    // wrap where the window is narrow, so the text box never shrinks to nothing.
    auto* w = new QFrame;
    auto* lay = new QVBoxLayout(w);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    lay->addLayout(line);
    auto* choices = new widgets::flow_layout::FlowLayout(6);

    auto* edit = new QLineEdit(QString::fromStdString(text));
    edit->setPlaceholderText(QStringLiteral("자막/제목/말풍선 글자"));
    edit->setMinimumHeight(32);
    auto* color_btn = new QPushButton(QStringLiteral("색"));
    color_btn->setFixedWidth(46);
    color_btn->setToolTip(QStringLiteral("글자색 (말풍선은 흰 배경·검은 글자 고정)"));
    _paint_color(color_btn, color);
    auto* font_box = new QComboBox;
    // The entries carry no data: entry i stands for FONT_CHOICES()[i], and the handler below
    // relies on that order when it turns the index into a path.
    for (const FontRow& f : FONT_CHOICES()) font_box->addItem(QString::fromStdString(f.label));
    font_box->setToolTip(QStringLiteral("글꼴 — 번들 썸네일 폰트(검은고딕·도현·주아 등) 선택 가능"));
    QComboBox* shape_box = id_box(SHAPES, shape);
    shape_box->setToolTip(QStringLiteral("모양 — 자막 / 말풍선(꼬리 방향) / 생각풍선"));
    QComboBox* size_box = id_box(SIZES, size);
    QComboBox* pos_box = id_box(POS, pos);
    QPushButton* remove = widgets::qt_helpers::role_button(QStringLiteral("×"), "Secondary");
    widgets::qt_helpers::symbol_button(remove, 34, 18);
    remove->setToolTip(QStringLiteral("이 항목 삭제"));

    // The stretch of 1 belongs to the text box alone, so it takes the spare width while the colour
    // and remove buttons keep theirs.
    scaffold::add_options(line, {{{}, edit, 1}, {{}, color_btn}, {{}, remove}});
    lay->addLayout(choices);
    scaffold::add_options(choices, {{QStringLiteral("글꼴"), font_box},
                                    {QStringLiteral("모양"), shape_box},
                                    {QStringLiteral("크기"), size_box},
                                    {QStringLiteral("위치"), pos_box}});

    // Connected only now, so building the row writes nothing into the item. The
    // connections hold the row, so it lives as long as its widgets.
    const std::shared_ptr<Row>& r = row;
    // Capturing r by copy copies the shared_ptr it refers to, not the reference, so the lambda
    // stays valid after the local row goes out of scope.
    connect(edit, &QLineEdit::textChanged, this, [this, r](const QString& t) {
        r->item.text = t.toStdString();
        _render();
    });
    connect(color_btn, &QPushButton::clicked, this, [this, r, color_btn] { _pick_color(*r, color_btn); });
    connect(font_box, &QComboBox::currentIndexChanged, this, [this, r](int i) {
        const auto& choices = FONT_CHOICES();
        // An index of -1, which a combo box reports when nothing is selected, gives an empty path
        // instead of reading outside the list.
        r->item.font = i >= 0 && size_t(i) < choices.size() ? choices[size_t(i)].path : std::string();
        _render();
    });
    // One helper serves the three enum fields. The member pointer tells it both which field to
    // write and, through Id, which enum type to read from the box, so a box cannot be stored in a
    // field of another type.
    const auto set_id = [this, r]<class Id>(Id CaptionItem::*key, QComboBox* box) {
        connect(box, &QComboBox::currentIndexChanged, this, [this, r, key, box] {
            r->item.*key = widgets::qt_helpers::combo_id<Id>(box);
            _render();
        });
    };
    set_id(&CaptionItem::shape, shape_box);
    set_id(&CaptionItem::size, size_box);
    set_id(&CaptionItem::position, pos_box);
    connect(remove, &QPushButton::clicked, this, [this, r] { _remove_item(r); });

    row->widget = w;
    // The row has to be in _items before _render runs, since items() reads the captions from
    // there.
    _items.push_back(row);
    _items_box->addWidget(w);
    _render();
}

// Takes a row off the page unless it is the last one, in which case the status line says why
// nothing happened. The reference points to the click handler's own copy of the pointer, not to an
// element of _items, so it stays valid while the erase shifts the vector.
void MemePage::_remove_item(const std::shared_ptr<Row>& row) {
    if (_items.size() <= 1) {
        _status->setText(QStringLiteral("자막은 최소 1개는 있어야 합니다."));
        return;
    }
    // The comparison is by pointer, so two captions with the same text and style are still told
    // apart.
    std::erase(_items, row);
    row->widget->setParent(nullptr);
    // The click that led here came from a button inside this widget. Deleting the widget directly
    // would destroy the button while its signal is still being delivered, so the deletion waits
    // for the event loop.
    row->widget->deleteLater();
    _render();
}

void MemePage::_pick_color(Row& row, QPushButton* button) {
    const raster::Color c = row.item.color;
    const QColor chosen = QColorDialog::getColor(QColor(c.r, c.g, c.b), this, QStringLiteral("글자 색"));
    // A cancelled dialog returns an invalid colour, and the caption then keeps the one it had.
    if (!chosen.isValid()) return;
    row.item.color = raster::Color(uint8_t(chosen.red()), uint8_t(chosen.green()), uint8_t(chosen.blue()));
    _paint_color(button, row.item.color);
    _render();
}

void MemePage::_paint_color(QPushButton* button, raster::Color c) {
    // Weighted brightness from 0 to 255, with green counting most. White gives 255 and pure green
    // about 150, so both get black text; pure red gives about 76 and gets white text.
    const double luminance = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    const QString text = luminance > 140 ? QStringLiteral("#000") : QStringLiteral("#fff");
    button->setStyleSheet(QStringLiteral("background:rgb(%1, %2, %3);color:%4;border:1px solid %5;"
                                         "border-radius:6px;padding:6px 2px;")
                              .arg(c.r)
                              .arg(c.g)
                              .arg(c.b)
                              .arg(text, QString::fromLatin1(widgets::theme::BORDER)));
}

// Returns copies, so a caller such as the save job can keep them while the user goes on typing.
std::vector<CaptionItem> MemePage::items() const {
    std::vector<CaptionItem> out;
    out.reserve(_items.size());
    for (const auto& r : _items) out.push_back(r->item);
    return out;
}

// The frames still belong to the page. A pointer from this list must not be used after its row has
// been removed.
std::vector<QFrame*> MemePage::rows() const {
    std::vector<QFrame*> out;
    for (const auto& r : _items) out.push_back(r->widget);
    return out;
}

// Draws from the untouched _base each time, so captions never pile up on an earlier result. When
// drawing fails, the preview keeps the picture it had.
void MemePage::_render() {
    if (!_base) return;
    try {
        const QPixmap pix = toolkit::imaging::pil_to_qpixmap_fast(render_captions(*_base, items()));
        // A conversion that yields no pixmap throws nothing by itself. Turning it into an
        // exception sends it through the same handler as a failed render.
        if (pix.isNull()) throw std::bad_alloc();
        _preview->set_picture(pix);
    } catch (const std::exception& e) {
        // Shown in the status line: a box on every keystroke would be worse than the failure.
        _status->setText(QStringLiteral("미리보기를 그리지 못했습니다. ") + core::errors::user_text(e));
    }
}

// Takes the image by value, so the new picture is complete before _base is overwritten. That lets
// _rotate pass a result computed from _base itself, and a failure while computing it leaves the
// old picture in place.
void MemePage::_set_base(raster::Image img) {
    _base = std::move(img);
    _render();
}

void MemePage::paste() { paste_clipboard(); }

// Uses only the image of the delivery. Without one the user is told so, since a paste is an
// explicit request that should not end in silence.
void MemePage::pasted(const scaffold::Delivery& delivery) {
    const QImage& q = delivery.image;
    if (q.isNull()) {
        QMessageBox::information(this, QStringLiteral("붙여넣기"), QStringLiteral("클립보드에 이미지가 없습니다."));
        return;
    }
    try {
        _set_base(toolkit::imaging::qimage_to_pil(q));
    } catch (const std::exception& e) {
        widgets::qt_helpers::report_failure(this, QStringLiteral("붙여넣기"),
                                          QStringLiteral("이미지를 불러오지 못했습니다."), e);
    }
}

void MemePage::open_file() {
    // The callback gets a const reference, so the by-value parameter of _set_base makes the page's
    // own copy.
    _opener.choose([this](const raster::Image& img, const QString&) { _set_base(img); });
}

// Image data takes precedence: when the drop carries an image, its files are not looked at, even
// if the image cannot be converted.
void MemePage::dropped(const scaffold::Delivery& delivery) {
    const QImage& q = delivery.image;
    if (!q.isNull()) {
        try {
            _set_base(toolkit::imaging::qimage_to_pil(q));
        } catch (const std::exception& ex) {
            widgets::qt_helpers::report_failure(this, QStringLiteral("불러오기"),
                                              QStringLiteral("이미지를 불러오지 못했습니다."), ex);
        }
        return;
    }
    // The first file that opens; a drop of nothing readable shows nothing.
    if (delivery.files.isEmpty()) return;
    _opener.open(
        delivery.files, [this](const raster::Image& img, const QString&) { _set_base(img); },
        [](const std::exception&) {});
}

void MemePage::_rotate(bool clockwise) {
    if (!_base) {
        QMessageBox::information(this, QStringLiteral("회전"), QStringLiteral("먼저 사진을 붙여넣거나 열어 주세요."));
        return;
    }
    try {
        // The raster functions count their angle counter-clockwise, so a clockwise quarter turn is
        // rotate270. A 300 x 200 picture becomes 200 x 300, and the captions are then drawn
        // upright on the turned picture.
        _set_base(clockwise ? raster::rotate270(*_base) : raster::rotate90(*_base));
    } catch (const std::exception& e) {
        widgets::qt_helpers::report_failure(this, QStringLiteral("회전"), QStringLiteral("사진을 돌리지 못했습니다."), e);
    }
}

void MemePage::save() {
    if (!_base) {
        QMessageBox::information(this, QStringLiteral("저장"), QStringLiteral("먼저 이미지를 열어주세요."));
        return;
    }
    // The full-size render is part of the save, so it runs on the job too.
    save::save_flow::run_save<QString>(
        this, _save_button,
        [base = *_base, captions = items()](const core::jobs::StopToken&) {
            return core::paths::to_qstring(
                save::savedir::save_image(render_captions(base, captions), "meme", "자막", save::formats::Format::Png));
        },
        [this](const QString& path) { save::save_flow::announce_saved(this, _status, path); });
}

}  // namespace features::captions
