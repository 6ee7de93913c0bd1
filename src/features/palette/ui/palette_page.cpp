#include "features/palette/ui/palette_page.h"

#include "core/errors.h"
#include "core/image_kinds.h"
#include "core/paths.h"
#include "raster/convert.h"
#include "raster/enhance.h"
#include "raster/truetype.h"
#include "save/savedir.h"
#include "toolkit/imaging_fonts.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_qt.h"
#include "widgets/page_scaffold.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QClipboard>
#include <QFileDialog>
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

QString dashed_style() {
    return QStringLiteral("border:2px dashed ") + widgets::theme::BORDER_STRONG + "; border-radius:12px; padding:8px;";
}

QPushButton* button(const QString& text, const char* role = nullptr) {
    auto* b = new QPushButton(text);
    if (role) b->setObjectName(QString::fromLatin1(role));
    return b;
}

// The extension from the file name's last dot, lower-cased; empty without one.
std::string name_extension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? std::string() : name.mid(dot).toLower().toStdString();
}

}  // namespace

QString swatch_text_color(const Rgb& rgb) {
    const double luma = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
    return luma > 150 ? QStringLiteral("#111827") : QStringLiteral("#FFFFFF");
}

Swatch::Swatch(const Rgb& color, std::function<void(const QString&)> on_copy)
    : QFrame(nullptr), rgb(color), hexv(_hex(color)), _on_copy(std::move(on_copy)) {
    setFixedSize(118, 92);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QFrame{background:") + hexv + "; border-radius:10px; border:1px solid " +
                  widgets::theme::BORDER + ";}");
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(8, 8, 8, 8);
    lay->addStretch(1);
    const QString fg = swatch_text_color(rgb);
    auto* code = new QLabel(hexv);
    code->setStyleSheet("color:" + fg + "; font-weight:700; font-size:12px; background:transparent; border:none;");
    code->setAlignment(Qt::AlignCenter);
    auto* nums = new QLabel(QStringLiteral("%1, %2, %3").arg(rgb[0]).arg(rgb[1]).arg(rgb[2]));
    nums->setStyleSheet("color:" + fg + "; font-size:10px; background:transparent; border:none;");
    nums->setAlignment(Qt::AlignCenter);
    lay->addWidget(code);
    lay->addWidget(nums);
    setToolTip(QStringLiteral("클릭하면 HEX 코드가 복사됩니다"));
}

void Swatch::mousePressEvent(QMouseEvent*) {
    QGuiApplication::clipboard()->setText(hexv);
    if (_on_copy) _on_copy(hexv);
}

raster::Image palette_image(const Palette& colors) {
    const int n = int(colors.size());
    raster::Image canvas(200 * n, 256, raster::Mode::RGB, raster::Color(255, 255, 255));
    const raster::Font font = toolkit::imaging::load_korean_font(20);
    for (int i = 0; i < n; ++i) {
        const Rgb& c = colors[size_t(i)];
        raster::fill_rect(canvas, 200 * i, 0, 200 * i + 200, 200,
                          raster::Color(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])));
        const std::string code = _hex(c).toStdString();
        const double tw = font.getlength(code);
        raster::draw_text(canvas, 200 * i + (200 - tw) / 2, 215, code, font, {.fill = raster::Color(31, 41, 55)});
    }
    return canvas;
}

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
    count = new QSpinBox;
    count->setRange(2, 12);
    count->setValue(6);
    input->addWidget(count);
    b_run = button(QStringLiteral("팔레트 뽑기"), "Primary");
    b_run->setEnabled(false);
    connect(b_run, &QPushButton::clicked, this, [this] { _run(); });
    input->addWidget(b_run);
    b_clear = button(QStringLiteral("지우기"), "Secondary");
    b_clear->setEnabled(false);
    connect(b_clear, &QPushButton::clicked, this, [this] { clear(); });
    input->addWidget(b_clear);
    input->addStretch(1);
    root->addLayout(input);

    auto* body = new QHBoxLayout;
    preview = new QLabel(DROP_HINT);
    preview->setObjectName(QStringLiteral("Muted"));
    preview->setAlignment(Qt::AlignCenter);
    preview->setMinimumSize(320, 240);
    preview->setWordWrap(false);
    preview->setStyleSheet(dashed_style());
    body->addWidget(preview, 1);
    sw_box = new QFrame;
    sw_box->setObjectName(QStringLiteral("Card"));
    sw_lay = new QVBoxLayout(sw_box);
    sw_lay->setContentsMargins(16, 16, 16, 16);
    sw_lay->setSpacing(8);
    _placeholder();
    body->addWidget(sw_box, 1);
    root->addLayout(body, 1);

    msg = new QLabel;
    msg->setStyleSheet(QStringLiteral("color:") + widgets::theme::PRIMARY + "; font-size:12px;");
    root->addWidget(msg);

    auto* output = new QHBoxLayout;
    output->setSpacing(8);
    b_copy_all = button(QStringLiteral("전체 HEX 복사"), "Secondary");
    b_copy_all->setEnabled(false);
    connect(b_copy_all, &QPushButton::clicked, this, [this] { _copy_all(); });
    output->addWidget(b_copy_all);
    b_save = button(QStringLiteral("팔레트 이미지로 저장 (PNG)"));
    b_save->setEnabled(false);
    connect(b_save, &QPushButton::clicked, this, [this] { _save(); });
    output->addWidget(b_save);
    output->addStretch(1);
    root->addLayout(output);
}

void PalettePage::_placeholder() {
    auto* empty = new QLabel(QStringLiteral("팔레트가 여기에 표시됩니다."));
    empty->setObjectName(QStringLiteral("Muted"));
    sw_lay->addWidget(empty);
    sw_lay->addStretch(1);
}

void PalettePage::_set_image(const raster::Image& picture) {
    _image = picture;
    ++_generation;
    const QPixmap pix = toolkit::imaging::pil_to_qpixmap(picture);
    preview->setPixmap(pix.scaled(420, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    preview->setStyleSheet(QStringLiteral("border:1px solid ") + widgets::theme::BORDER +
                           "; border-radius:12px; padding:4px;");
    b_run->setEnabled(true);
    b_clear->setEnabled(true);
    msg->setText(QStringLiteral("이미지를 불러왔습니다. [팔레트 뽑기]를 누르세요."));
}

void PalettePage::_open() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("이미지 열기"), QString(),
                                                      kinds::dialog_filter(Kind::OnePicture));
    if (path.isEmpty()) return;
    widgets::qt_helpers::run_action(this, QStringLiteral("열기 실패"), QStringLiteral("이미지를 열 수 없습니다."), [&] {
        _set_image(raster::convert(toolkit::imaging::open_image(core::paths::to_path(path)), raster::Mode::RGB));
    });
}

void PalettePage::_paste() { paste_clipboard(); }

void PalettePage::pasted(const widgets::page_scaffold::Delivery& delivery) {
    const QImage& image = delivery.image;
    if (image.isNull()) {
        msg->setText(QStringLiteral("클립보드에 이미지가 없습니다. 캡처 후 다시 시도하세요."));
        return;
    }
    widgets::qt_helpers::run_action(
        this, QStringLiteral("붙여넣기"), QStringLiteral("이미지를 붙여넣을 수 없습니다."),
        [&] { _set_image(raster::convert(toolkit::imaging::qimage_to_pil(image), raster::Mode::RGB)); });
}

void PalettePage::dropped(const widgets::page_scaffold::Delivery& delivery) {
    if (delivery.files.isEmpty()) return;
    try {
        _set_image(raster::convert(toolkit::imaging::open_image(core::paths::to_path(delivery.files.front())),
                                   raster::Mode::RGB));
    } catch (const std::exception&) {
        // A dropped file that does not open is ignored.
    }
}

void PalettePage::_run() {
    if (!_image || (_worker && _worker->isRunning())) return;
    msg->setText(QStringLiteral("색을 분석하는 중..."));
    b_run->setEnabled(false);
    _worker = core::jobs::keep_alive(std::make_shared<PaletteWorker>(*_image, count->value()));
    const int started_for = _generation;
    connect(_worker.get(), &PaletteWorker::ok, this, [this, started_for](const Palette& colors) {
        if (started_for != _generation) {
            // The picture was replaced or cleared meanwhile: its colours are not shown.
            b_run->setEnabled(true);
            return;
        }
        _rendered(colors);
    });
    connect(_worker.get(), &PaletteWorker::fail, this, [this](const QString& err) { _render_fail(err); });
    _worker->start();
}

void PalettePage::_rendered(const Palette& colors) {
    b_run->setEnabled(true);
    if (!_image) return;
    _colors = colors;
    _clear_swatches();
    QHBoxLayout* row = nullptr;
    for (size_t i = 0; i < _colors.size(); ++i) {
        if (i % 2 == 0) {
            row = new QHBoxLayout;
            sw_lay->addLayout(row);
        }
        row->addWidget(new Swatch(_colors[i], [this](const QString& hexv) { _copied(hexv); }));
    }
    sw_lay->addStretch(1);
    b_save->setEnabled(true);
    b_copy_all->setEnabled(true);
    msg->setText(QString::number(_colors.size()) +
                 QStringLiteral("개 색을 뽑았습니다. 색을 클릭하면 HEX 코드가 복사됩니다."));
}

void PalettePage::_render_fail(const QString& err) {
    b_run->setEnabled(true);
    msg->setText(QString());
    QMessageBox::warning(this, QStringLiteral("실패"), QStringLiteral("색을 뽑지 못했습니다.\n") + err);
}

void PalettePage::_clear_swatches() {
    while (QLayoutItem* item = sw_lay->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->deleteLater();
        } else if (QLayout* nested = item->layout()) {
            while (QLayoutItem* inner = nested->takeAt(0)) {
                if (QWidget* w = inner->widget()) w->deleteLater();
                delete inner;
            }
        }
        delete item;
    }
}

void PalettePage::_copied(const QString& hexv) {
    msg->setText(QStringLiteral("복사됨: ") + hexv + QStringLiteral("  (Ctrl+V 로 붙여넣기)"));
}

void PalettePage::_copy_all() {
    if (_colors.empty()) return;
    QStringList codes;
    for (const Rgb& c : _colors) codes << _hex(c);
    const QString text = codes.join(QStringLiteral(", "));
    QGuiApplication::clipboard()->setText(text);
    msg->setText(QStringLiteral("전체 ") + QString::number(_colors.size()) + QStringLiteral("개 HEX 복사됨:  ") + text);
}

void PalettePage::_save() {
    if (_colors.empty()) return;
    try {
        const std::string path = save::savedir::save_image(palette_image(_colors), "palette", "팔레트", save::formats::Format::Png);
        const QString full = QString::fromStdString(path);
        const QString name = QFileInfo(full).fileName();
        msg->setText(QStringLiteral("저장 완료: ") + name);
        widgets::qt_helpers::saved_dialog(this, full, QStringLiteral("저장 완료: ") + name + "\n" + full);
    } catch (const std::exception& e) {
        QMessageBox::warning(this, QStringLiteral("저장 실패"), core::errors::user_text(e));
    }
}

void PalettePage::clear() {
    _image.reset();
    ++_generation;
    _colors.clear();
    preview->clear();
    preview->setPixmap(QPixmap());
    preview->setText(DROP_HINT);
    preview->setStyleSheet(dashed_style());
    _clear_swatches();
    _placeholder();
    b_run->setEnabled(false);
    b_save->setEnabled(false);
    b_copy_all->setEnabled(false);
    b_clear->setEnabled(false);
    msg->setText(QString());
}

}  // namespace features::palette
