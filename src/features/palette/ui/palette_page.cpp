/*
 * Turns one opened, pasted or dropped picture into clickable colour cards. The three ways in meet
 * in _set_image, which stores the picture and raises _generation; _run hands it to a
 * PaletteWorker, whose signals lead to _rendered or _render_fail unless the generation has moved
 * on meanwhile. A run reads _image, while copying and saving read _colors, so the buttons for them
 * wait for a first result. clear() takes the page back to its starting state.
 */
#include "features/palette/ui/palette_page.h"

#include "core/errors.h"
#include "core/image_kinds.h"
#include "core/paths.h"
#include "raster/convert.h"
#include "raster/enhance.h"
#include "raster/truetype.h"
#include "save/savedir.h"
#include "save/ui/save_flow.h"
#include "toolkit/imaging_fonts.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_qt.h"
#include "widgets/fit_preview.h"
#include "widgets/page_scaffold.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QVBoxLayout>

namespace features::palette {

namespace {

namespace kinds = core::image_kinds;
using kinds::Kind;

const QString DROP_HINT = QStringLiteral("이미지를 열거나 여기로 끌어다 놓으세요 (Ctrl+V 붙여넣기도 됩니다)");

// The frame of the empty preview: _set_image swaps it for a thin solid one and clear() puts it
// back.
QString dashed_style() {
    return QStringLiteral("border:2px dashed ") + widgets::theme::BORDER_STRONG + "; border-radius:12px; padding:8px;";
}

// Every button of the page takes a role of the theme; without one it would
// be drawn as the style's plain square box.
QPushButton* button(const QString& text, const char* role = "Secondary") {
    return widgets::qt_helpers::role_button(text, role);
}

// The extension from the file name's last dot, lower-cased; empty without one.
std::string name_extension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // The folder is already cut off, so a dot in a directory name does not count: "/a.b/photo"
    // gives an empty string, "Shot.PNG" gives ".png" and "x.tar.gz" just ".gz".
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? std::string() : name.mid(dot).toLower().toStdString();
}

}  // namespace

// Weighted brightness, green counting most and blue least: yellow (255, 255, 0) gives 0.886 * 255
// = 225.9 and takes the dark text, red (255, 0, 0) gives 76.2 and takes white.
QString swatch_text_color(const Rgb& rgb) {
    const double luma = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
    return luma > 150 ? QStringLiteral("#111827") : QStringLiteral("#FFFFFF");
}

// The code is made once and serves as background, label and clipboard text, so what is copied is
// what the card shows.
Swatch::Swatch(const Rgb& color, std::function<void(const QString&)> on_copy)
    : QFrame(nullptr), _rgb(color), _hexv(detail::hex(color)), _on_copy(std::move(on_copy)) {
    setFixedSize(118, 92);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QFrame{background:") + _hexv + "; border-radius:10px; border:1px solid " +
                  widgets::theme::BORDER + ";}");
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(8, 8, 8, 8);
    // The stretch comes before the labels and pushes them to the card's lower edge.
    lay->addStretch(1);
    const QString fg = swatch_text_color(_rgb);
    auto* code = new QLabel(_hexv);
    // A QLabel is itself a QFrame, so the card's QFrame rule reaches its labels too; without the
    // transparent background and "border:none" each would draw a box of its own inside the card.
    code->setStyleSheet("color:" + fg + "; font-weight:700; font-size:12px; background:transparent; border:none;");
    code->setAlignment(Qt::AlignCenter);
    auto* nums = new QLabel(QStringLiteral("%1, %2, %3").arg(_rgb[0]).arg(_rgb[1]).arg(_rgb[2]));
    nums->setStyleSheet("color:" + fg + "; font-size:10px; background:transparent; border:none;");
    nums->setAlignment(Qt::AlignCenter);
    lay->addWidget(code);
    lay->addWidget(nums);
    setToolTip(QStringLiteral("클릭하면 HEX 코드가 복사됩니다"));
}

void Swatch::mousePressEvent(QMouseEvent*) {
    QGuiApplication::clipboard()->setText(_hexv);
    // Calling an empty std::function throws, and on_copy is empty by default.
    if (_on_copy) _on_copy(_hexv);
}

// One column of 200 pixels per colour, left to right: three colours make a canvas 600 wide, the
// second block starting at x 200. The 56 rows below the blocks stay white for the codes. Callers
// bring at least one colour, as _save does, since the width is zero without.
raster::Image palette_image(const Palette& colors) {
    const int n = int(colors.size());
    raster::Image canvas(200 * n, 256, raster::Mode::RGB, raster::Color(255, 255, 255));
    const raster::Font font = toolkit::imaging::load_korean_font(20);
    for (int i = 0; i < n; ++i) {
        const Rgb& c = colors[size_t(i)];
        raster::fill_rect(canvas, 200 * i, 0, 200 * i + 200, 200,
                          raster::Color(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])));
        const std::string code = detail::hex(c).toStdString();
        // Measured to centre the code within its own column: a text 90 pixels wide starts (200 -
        // 90) / 2 = 55 pixels from the column's left edge.
        const double tw = font.getlength(code);
        raster::draw_text(canvas, 200 * i + (200 - tw) / 2, 215, code, font, {.fill = raster::Color(31, 41, 55)});
    }
    return canvas;
}

// `keep` judges a path by its extension alone; whether the file really holds a picture shows when
// it is decoded. Run, clear, copy and save start disabled: _set_image enables the first two,
// _rendered the others.
PalettePage::PalettePage()
    : Page({.keep = [](const QString& path) { return kinds::accepts(Kind::OnePicture, name_extension(path)); },
            .paste = true}) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(28, 22, 28, 22);
    root->setSpacing(12);
    header(root, {.title = QStringLiteral("대표색 팔레트"),
                  .hint = QStringLiteral("이미지의 주요 색을 뽑아 HEX 코드로 알려줍니다. 블로그 브랜드 색·썸네일 배색에 쓰세요."),
                  .wrap_hint = true});

    auto* input = new QHBoxLayout;
    auto* b_open = button(QStringLiteral("이미지 열기"));
    connect(b_open, &QPushButton::clicked, this, [this] { _open(); });
    input->addWidget(b_open);
    auto* b_paste = button(QStringLiteral("붙여넣기 (Ctrl+V)"));
    connect(b_paste, &QPushButton::clicked, this, [this] { _paste(); });
    input->addWidget(b_paste);
    input->addSpacing(12);
    input->addWidget(new QLabel(QStringLiteral("색상 개수")));
    _count = new QSpinBox;
    _count->setObjectName(QStringLiteral("count"));
    // extract_palette asks for one colour more than chosen here, so 3 to 13, and cuts the list
    // back.
    _count->setRange(2, 12);
    _count->setValue(6);
    input->addWidget(_count);
    _b_run = button(QStringLiteral("팔레트 뽑기"), "Primary");
    _b_run->setEnabled(false);
    connect(_b_run, &QPushButton::clicked, this, [this] { _run(); });
    input->addWidget(_b_run);
    _b_clear = button(QStringLiteral("지우기"), "Secondary");
    _b_clear->setEnabled(false);
    connect(_b_clear, &QPushButton::clicked, this, [this] { clear(); });
    input->addWidget(_b_clear);
    input->addStretch(1);
    root->addLayout(input);

    auto* body = new QHBoxLayout;
    _preview = new widgets::fit_preview::FitPreview(DROP_HINT);
    _preview->setObjectName(QStringLiteral("Muted"));
    _preview->setMinimumSize(320, 240);
    _preview->setWordWrap(false);
    _preview->setStyleSheet(dashed_style());
    body->addWidget(_preview, 1);
    _sw_box = new QFrame;
    _sw_box->setObjectName(QStringLiteral("Card"));
    _sw_lay = new QVBoxLayout(_sw_box);
    _sw_lay->setContentsMargins(16, 16, 16, 16);
    _sw_lay->setSpacing(8);
    // Adds to _sw_lay, so it has to come after the layout is made.
    _placeholder();
    body->addWidget(_sw_box, 1);
    root->addLayout(body, 1);

    _msg = new QLabel;
    _msg->setObjectName(QStringLiteral("message"));
    _msg->setStyleSheet(QStringLiteral("color:") + widgets::theme::PRIMARY + "; font-size:12px;");
    root->addWidget(_msg);

    auto* output = new QHBoxLayout;
    output->setSpacing(8);
    _b_copy_all = button(QStringLiteral("전체 HEX 복사"), "Secondary");
    _b_copy_all->setEnabled(false);
    connect(_b_copy_all, &QPushButton::clicked, this, [this] { _copy_all(); });
    output->addWidget(_b_copy_all);
    _b_save = button(QStringLiteral("팔레트 이미지로 저장 (PNG)"));
    _b_save->setEnabled(false);
    connect(_b_save, &QPushButton::clicked, this, [this] { _save(); });
    output->addWidget(_b_save);
    output->addStretch(1);
    root->addLayout(output);
}

QString PalettePage::preview_text() const { return _preview->text(); }

// Appends to whatever _sw_lay holds, so the layout must be empty: clear() calls _clear_swatches
// first. The stretch keeps the label at the top.
void PalettePage::_placeholder() {
    auto* empty = new QLabel(QStringLiteral("팔레트가 여기에 표시됩니다."));
    empty->setObjectName(QStringLiteral("Muted"));
    _sw_lay->addWidget(empty);
    _sw_lay->addStretch(1);
}

// Leaves _colors alone: the cards of an earlier picture stay up, and can still be copied and
// saved, until a run for this one succeeds or the page is cleared.
void PalettePage::_set_image(const raster::Image& picture) {
    // The colours are for the web, where numbers are sRGB: a picture in another
    // colour space gives the sRGB codes of the colours it shows.
    _image =
        picture.info().icc.empty() ? picture : raster::convert(toolkit::imaging::to_srgb(picture), raster::Mode::RGB);
    ++_generation;
    // The frame first: the picture is fitted inside it.
    _preview->setStyleSheet(QStringLiteral("border:1px solid ") + widgets::theme::BORDER +
                           "; border-radius:12px; padding:4px;");
    // Shows the picture as it was handed in, not the sRGB copy that _image may hold for the
    // extractor.
    _preview->set_picture(toolkit::imaging::pil_to_qpixmap(picture));
    // Enabled even while a run for the previous picture goes on; _run itself turns a click away
    // until that worker has ended.
    _b_run->setEnabled(true);
    _b_clear->setEnabled(true);
    _msg->setText(QStringLiteral("이미지를 불러왔습니다. [팔레트 뽑기]를 누르세요."));
}

namespace {

// The picture the page works on: RGB on entry.
raster::Image open_rgb(const std::filesystem::path& path) {
    // Given to _opener as its decoder and run off the GUI thread, so it must not touch the page or
    // its widgets.
    return raster::convert(toolkit::imaging::open_image(path), raster::Mode::RGB);
}

}  // namespace

void PalettePage::_open() {
    _opener.choose([this](const raster::Image& img, const QString&) { _set_image(img); },
                   {.kind = Kind::OnePicture,
                    .failure_title = QStringLiteral("열기 실패"),
                    .with_reason = true,
                    .decode = &open_rgb});
}

void PalettePage::_paste() { paste_clipboard(); }

void PalettePage::pasted(const widgets::page_scaffold::Delivery& delivery) {
    const QImage& image = delivery.image;
    // A clipboard without a picture is an ordinary case and gets a line in the message label, not
    // a dialog.
    if (image.isNull()) {
        _msg->setText(QStringLiteral("클립보드에 이미지가 없습니다. 캡처 후 다시 시도하세요."));
        return;
    }
    // The lambda captures by reference, and `image` belongs to `delivery`; this relies on
    // run_action calling it before returning.
    widgets::qt_helpers::run_action(
        this, QStringLiteral("붙여넣기"), QStringLiteral("이미지를 붙여넣을 수 없습니다."),
        [&] { _set_image(raster::convert(toolkit::imaging::qimage_to_pil(image), raster::Mode::RGB)); });
}

void PalettePage::dropped(const widgets::page_scaffold::Delivery& delivery) {
    // Guards the front() below. Of several dropped files the first is taken, as the page holds one
    // picture.
    if (delivery.files.isEmpty()) return;
    // A dropped file that does not open is ignored.
    _opener.open(
        {delivery.files.front()}, [this](const raster::Image& img, const QString&) { _set_image(img); },
        [](const std::exception&) {}, &open_rgb);
}

void PalettePage::_run() {
    // One run at a time: _worker is replaced only when no earlier run is still going.
    if (!_image || (_worker && _worker->isRunning())) return;
    _msg->setText(QStringLiteral("색을 분석하는 중..."));
    _b_run->setEnabled(false);
    // The worker gets an Image of its own, with the count and extractor as they are now, so _image
    // may be replaced or reset while it runs.
    _worker = core::jobs::keep_alive(std::make_shared<PaletteWorker>(*_image, _count->value(), _extract));
    const int started_for = _generation;
    // The picture was replaced or cleared meanwhile: neither its colours nor
    // its failure are shown over the picture that is there now.
    auto stale = [this, started_for] {
        if (started_for == _generation) return false;
        // Neither handler is called for a stale report, so the button disabled at the start is
        // given back here. If the page was cleared, a click ends at the check at the top of _run.
        _b_run->setEnabled(true);
        return true;
    };
    // With the page as context object the handler runs in the page's thread, and the connection
    // goes when the page is destroyed; the lambda could not use `this` otherwise.
    connect(_worker.get(), &PaletteWorker::ok, this, [this, stale](const Palette& colors) {
        if (!stale()) _rendered(colors);
    });
    connect(_worker.get(), &PaletteWorker::fail, this, [this, stale](const QString& err) {
        if (!stale()) _render_fail(err);
    });
    // Started after both connections, so that a run that ends quickly still finds its handlers.
    _worker->start();
}

void PalettePage::_rendered(const Palette& colors) {
    _b_run->setEnabled(true);
    if (!_image) return;
    _colors = colors;
    _clear_swatches();
    QHBoxLayout* row = nullptr;
    for (size_t i = 0; i < _colors.size(); ++i) {
        // Two cards to a row: an even index opens a new one, so five colours give rows of 2, 2 and
        // 1. Index 0 is even, which sets `row` before its first use.
        if (i % 2 == 0) {
            row = new QHBoxLayout;
            _sw_lay->addLayout(row);
        }
        // The card is made without a parent; adding it to a row inside _sw_lay hands it to
        // _sw_box, which then owns it.
        row->addWidget(new Swatch(_colors[i], [this](const QString& hexv) { _copied(hexv); }));
    }
    _sw_lay->addStretch(1);
    _b_save->setEnabled(true);
    _b_copy_all->setEnabled(true);
    _msg->setText(QString::number(_colors.size()) +
                 QStringLiteral("개 색을 뽑았습니다. 색을 클릭하면 HEX 코드가 복사됩니다."));
}

void PalettePage::_render_fail(const QString& err) {
    _b_run->setEnabled(true);
    // Takes away the note that the analysis is going on before the dialog opens, since warning()
    // returns only once it is closed.
    _msg->setText(QString());
    QMessageBox::warning(this, QStringLiteral("실패"), QStringLiteral("색을 뽑지 못했습니다.\n") + err);
}

// Handles what _placeholder and _rendered put in: a label, rows of cards, and stretches, which are
// neither widget nor layout and are just deleted. The widgets go through deleteLater, so one whose
// event is still being handled is not destroyed under it.
void PalettePage::_clear_swatches() {
    while (QLayoutItem* item = _sw_lay->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->deleteLater();
        } else if (QLayout* nested = item->layout()) {
            // Deleting a row does not delete its cards, which are children of _sw_box and would
            // stay visible; they are taken out first.
            while (QLayoutItem* inner = nested->takeAt(0)) {
                if (QWidget* w = inner->widget()) w->deleteLater();
                delete inner;
            }
        }
        // For a row, `item` and `nested` are the same object, so this frees the row itself; for a
        // label it frees just the layout's wrapper around it.
        delete item;
    }
}

void PalettePage::_copied(const QString& hexv) {
    _msg->setText(QStringLiteral("복사됨: ") + hexv + QStringLiteral("  (Ctrl+V 로 붙여넣기)"));
}

void PalettePage::_copy_all() {
    if (_colors.empty()) return;
    QStringList codes;
    for (const Rgb& c : _colors) codes << detail::hex(c);
    // Two colours are copied as "#FF0000, #00FF00".
    const QString text = codes.join(QStringLiteral(", "));
    QGuiApplication::clipboard()->setText(text);
    _msg->setText(QStringLiteral("전체 ") + QString::number(_colors.size()) + QStringLiteral("개 HEX 복사됨:  ") + text);
}

void PalettePage::_save() {
    if (_colors.empty()) return;
    // The first function works on its own copy of the colours and touches nothing of the page, so
    // a new palette or clear() meanwhile does not change the file. The second receives the saved
    // path and updates the page.
    save::save_flow::run_save<QString>(
        this, _b_save,
        [colors = _colors](const core::jobs::StopToken&) {
            return core::paths::to_qstring(
                save::savedir::save_image(palette_image(colors), "palette", "팔레트", save::formats::Format::Png));
        },
        [this](const QString& full) {
            // Cleared meanwhile: nothing is left to save again.
            _b_save->setEnabled(!_colors.empty());
            const QString name = QFileInfo(full).fileName();
            _msg->setText(QStringLiteral("저장 완료: ") + name);
            widgets::qt_helpers::saved_dialog(this, full, QStringLiteral("저장 완료: ") + name + "\n" + full);
        },
        QStringLiteral("팔레트를 저장하지 못했습니다."), QStringLiteral("저장 실패"));
}

void PalettePage::clear() {
    _image.reset();
    // Raised along with dropping the picture, so a run still going reports as stale and draws no
    // cards on the emptied page.
    ++_generation;
    _colors.clear();
    _preview->set_picture(QPixmap());
    _preview->setText(DROP_HINT);
    _preview->setStyleSheet(dashed_style());
    _clear_swatches();
    _placeholder();
    _b_run->setEnabled(false);
    _b_save->setEnabled(false);
    _b_copy_all->setEnabled(false);
    _b_clear->setEnabled(false);
    _msg->setText(QString());
}

}  // namespace features::palette
