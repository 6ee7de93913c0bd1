/*
 * Connects the buttons, the option fields, the clipboard and dropped files to the canvas, and
 * saves its picture as a PNG. Pictures from all three sources pass through _load, which reports a
 * failure itself and tells the caller whether to change the status line. Option values are pushed
 * into the canvas by _sync, so that the next pixelation finds them there. Saving takes a copy of
 * the picture, opens a watermark first if one is wanted, and ends in _save. Errors are caught here
 * and shown as messages, with the picture left as it was.
 */
#include "features/mosaic/ui/mosaic_page.h"

#include "core/image_kinds.h"
#include "core/paths.h"
#include "save/processing.h"
#include "save/savedir.h"
#include "save/ui/save_flow.h"
#include "toolkit/imaging_qt.h"
#include "widgets/flow_layout.h"
#include "widgets/page_scaffold.h"
#include "widgets/qt_helpers.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>

#include <filesystem>

namespace features::mosaic {

namespace scaffold = widgets::page_scaffold;

namespace {

const QString kIdle = QStringLiteral("모자이크할 영역을 드래그하세요.");
const QString kFaces = QStringLiteral("얼굴 자동 모자이크");
const QString kSaveFailed = QStringLiteral("저장 중 문제가 발생했습니다.");

}  // namespace

MosaicPage::MosaicPage()
    : Page({.drops = scaffold::Takes::FilesAndImages,
            .keep = [](const QString& path) { return has_image_ext(core::paths::to_path(path)); },
            .paste = true}) {
    QVBoxLayout* root = scaffold::page_column(this);
    // The header has to come first: it creates the option fields that are named just below and
    // that _sync reads.
    root->addWidget(_header());
    _block_spin->setObjectName(QStringLiteral("block"));
    _pattern_combo->setObjectName(QStringLiteral("pattern"));
    _shape_combo->setObjectName(QStringLiteral("shape"));
    _wm_chk->setObjectName(QStringLiteral("watermark"));
    _wm_edit->setObjectName(QStringLiteral("watermark_path"));

    // The canvas calls this after a load, a clear and an edit, and the page answers by writing the
    // current options into it again.
    _canvas = new MosaicCanvas([this] { _sync(); });
    _canvas->setObjectName(QStringLiteral("canvas"));
    root->addWidget(_canvas, 1);

    _status = scaffold::muted(kIdle);
    root->addWidget(_status);

    connect(new QShortcut(QKeySequence::Undo, this), &QShortcut::activated, this, [this] { undo(); });
    // Gives the canvas the starting values of the fields; the calls made before the canvas existed
    // had no effect.
    _sync();
}

QString MosaicPage::status_text() const { return _status->text(); }

QFrame* MosaicPage::_header() {
    const scaffold::Header head = header(
        {.title = QStringLiteral("모자이크 편집"),
         .hint = QStringLiteral("이미지를 열고 가리고 싶은 영역을 마우스로 드래그하면 그 부분만 모자이크 처리됩니다."),
         .margins = {24, 18, 8},
         .gap = 4,
         .buttons = {{QStringLiteral("붙여넣기"), "Secondary", [this] { paste(); }},
                     {QStringLiteral("파일 열기"), "Secondary", [this] { open_file(); }},
                     {QStringLiteral("😎 얼굴 자동"), "Secondary", [this] { auto_faces(); }},
                     {QStringLiteral("되돌리기"), "Secondary", [this] { undo(); }},
                     {QStringLiteral("전체 삭제"), "Secondary", [this] { reset(); }},
                     {QStringLiteral("저장"), "Primary", [this] { download(); }}}});
    // Saving is the last entry of the button list above, and back() depends on that. Adding a
    // button after it would make _save pass the wrong one to run_save.
    _save_button = head.buttons.back();
    head.row->addStretch(1);
    QVBoxLayout* lay = head.column;

    // The options wrap where the window is narrow, so the watermark field keeps its width.
    auto* opts = new widgets::flow_layout::FlowLayout(10);
    _block_spin = new QSpinBox;
    _block_spin->setRange(4, 80);
    _block_spin->setValue(18);
    _block_spin->setMinimumWidth(70);
    _pattern_combo = new QComboBox;
    widgets::qt_helpers::fill_combo(_pattern_combo, save::processing::MOSAIC_PATTERNS);
    _shape_combo = new QComboBox;
    widgets::qt_helpers::fill_combo(_shape_combo, save::processing::MOSAIC_SHAPES);
    _wm_chk = new QCheckBox(QStringLiteral("워터마크 적용"));
    _wm_edit = new QLineEdit;
    _wm_edit->setPlaceholderText(QStringLiteral("워터마크 PNG (선택)"));
    widgets::qt_helpers::fit_text(_wm_edit, _wm_edit->placeholderText());
    QPushButton* browse = widgets::qt_helpers::role_button(QStringLiteral("찾기"), "Secondary");
    connect(browse, &QPushButton::clicked, this, [this] { _browse_wm(); });

    // The check box, the path field and the browse button go in as one item, so wrapping does not
    // separate them.
    scaffold::add_options(opts, {{QStringLiteral("강도"), _block_spin},
                                 {QStringLiteral("패턴"), _pattern_combo},
                                 {QStringLiteral("모양"), _shape_combo},
                                 {{}, scaffold::together({_wm_chk, _wm_edit, browse})}});
    lay->addSpacing(2);
    lay->addLayout(opts);

    // Connected after the fields have their first values, so filling them does not call _sync.
    connect(_block_spin, &QSpinBox::valueChanged, this, [this] { _sync(); });
    connect(_pattern_combo, &QComboBox::currentIndexChanged, this, [this] { _sync(); });
    connect(_shape_combo, &QComboBox::currentIndexChanged, this, [this] { _sync(); });
    return head.frame;
}

void MosaicPage::_sync() {
    // The canvas calls back while the page is still being built.
    if (!_canvas || !_block_spin) return;
    _canvas->block = _block_spin->value();
    _canvas->pattern = widgets::qt_helpers::combo_id<save::processing::MosaicPattern>(_pattern_combo);
    _canvas->shape = widgets::qt_helpers::combo_id<save::processing::MosaicShape>(_shape_combo);
}

void MosaicPage::_set_status(const QString& msg) { _status->setText(msg); }

bool MosaicPage::_load(const raster::Image& img, const QString& title) {
    try {
        // A canvas load that throws changes nothing, so after a failure the user still has the
        // previous picture with its undo steps.
        _canvas->load(img);
        return true;
    } catch (const std::exception& e) {
        widgets::qt_helpers::report_failure(this, title, QStringLiteral("이미지를 불러오지 못했습니다."), e);
        return false;
    }
}

void MosaicPage::paste() { paste_clipboard(); }

void MosaicPage::pasted(const scaffold::Delivery& delivery) {
    const QImage& q = delivery.image;
    if (q.isNull()) {
        QMessageBox::information(this, QStringLiteral("붙여넣기"), QStringLiteral("클립보드에 이미지가 없습니다."));
        return;
    }
    // The conversion has its own handler because it can fail before _load, which catches just what
    // the canvas throws.
    raster::Image img;
    try {
        img = toolkit::imaging::qimage_to_pil(q);
    } catch (const std::exception& e) {
        widgets::qt_helpers::report_failure(this, QStringLiteral("붙여넣기"),
                                          QStringLiteral("이미지를 불러오지 못했습니다."), e);
        return;
    }
    if (_load(img, QStringLiteral("붙여넣기")))
        _set_status(QStringLiteral("이미지를 붙여넣었습니다. 가릴 영역을 드래그하세요."));
}

void MosaicPage::open_file() {
    // The status changes only after a successful load; otherwise it would announce a picture that
    // is not on the canvas.
    _opener.choose([this](const raster::Image& img, const QString&) {
        if (_load(img, QStringLiteral("열기")))
            _set_status(QStringLiteral("이미지를 불러왔습니다. 가릴 영역을 드래그하세요."));
    });
}

void MosaicPage::dropped(const scaffold::Delivery& delivery) {
    // Image data without a usable file (a picture dragged out of a browser).
    const auto take_data = [this, q = delivery.image] {
        // Reached with a null image when a drop carried files that could not be opened and no
        // picture data; the current picture then stays.
        if (q.isNull()) return;
        try {
            if (_load(toolkit::imaging::qimage_to_pil(q), QStringLiteral("불러오기")))
                _set_status(QStringLiteral("이미지를 불러왔습니다."));
        } catch (const std::exception& ex) {
            widgets::qt_helpers::report_failure(this, QStringLiteral("불러오기"),
                                                QStringLiteral("이미지를 불러오지 못했습니다."), ex);
        }
    };
    // A drop without files goes straight to its image data. Otherwise the data waits as a
    // fallback, held by value in take_data so that it outlives the delivery.
    if (delivery.files.isEmpty()) {
        take_data();
        return;
    }
    // The first file that opens, else the data.
    _opener.open(
        delivery.files,
        [this](const raster::Image& img, const QString&) {
            if (_load(img, QStringLiteral("불러오기"))) _set_status(QStringLiteral("이미지를 불러왔습니다."));
        },
        [take_data](const std::exception&) { take_data(); });
}

void MosaicPage::auto_faces() {
    // Checked before the detector is asked, so the count of -1 for a missing picture does not
    // reach the messages below.
    if (!_canvas->has_image()) {
        QMessageBox::information(this, kFaces, QStringLiteral("먼저 이미지를 열거나 붙여넣어 주세요."));
        return;
    }
    FaceRun run;
    try {
        run = _canvas->auto_mosaic_faces();
    } catch (const std::exception& e) {
        widgets::qt_helpers::report_failure(this, kFaces, QStringLiteral("얼굴을 모자이크하지 못했습니다."), e);
        return;
    }
    if (run.status != toolkit::detect::FaceStatus::Detected) {
        // Not the same as "no face": nobody should believe a face was looked for and hidden.
        const QString why = run.status == toolkit::detect::FaceStatus::NoDetector
                                ? QStringLiteral("얼굴 인식 모델을 찾을 수 없어 얼굴을 찾지 못했습니다.")
                                : QStringLiteral("얼굴 인식 중 문제가 발생해 얼굴을 찾지 못했습니다.");
        _set_status(QStringLiteral("얼굴 인식기를 사용할 수 없습니다. 가릴 영역을 직접 드래그해 주세요."));
        QMessageBox::warning(this, kFaces, why + QStringLiteral("\n가릴 얼굴은 직접 드래그해 모자이크해 주세요."));
        return;
    }
    // Added to both results, since which detector looked matters as much when no face was found as
    // when some were.
    const QString by = widgets::qt_helpers::face_detector_note(run.fallback);
    if (run.count > 0)
        _set_status(QStringLiteral("얼굴 ") + QString::number(run.count) +
                    QStringLiteral("개를 자동으로 모자이크했습니다.") + by);
    else
        _set_status(QStringLiteral("감지된 얼굴이 없습니다. 영역을 직접 드래그해 주세요.") + by);
}

void MosaicPage::undo() {
    // The canvas answers true also for a step that restored an empty area, so the message about
    // having nothing to undo means an empty history.
    _set_status(_canvas->undo() ? QStringLiteral("이전 상태로 되돌렸습니다.")
                               : QStringLiteral("되돌릴 작업이 없습니다."));
}

void MosaicPage::reset() {
    // Drops the picture and its undo steps but leaves the block, pattern, shape and watermark
    // fields as they are set.
    _canvas->clear();
    _set_status(kIdle);
}

void MosaicPage::download() {
    std::optional<raster::Image> pic;
    try {
        // An independent copy, so later edits on the canvas do not change what is being saved.
        // Copying a large picture can run out of memory, hence the handler.
        pic = _canvas->export_image();
    } catch (const std::exception& e) {
        widgets::qt_helpers::report_failure(this, QStringLiteral("저장"), kSaveFailed, e);
        return;
    }
    if (!pic) {
        QMessageBox::information(this, QStringLiteral("저장"), QStringLiteral("저장할 이미지가 없습니다."));
        return;
    }
    // The check box decides: a path left in the field is ignored while the box is off.
    if (!_wm_chk->isChecked()) {
        _save(*pic, std::nullopt);
        return;
    }
    const QString wm_path = _wm_edit->text().trimmed();
    // The field can be typed into freely, so the path is tested before the opener gets it. An
    // empty path and one that is not a file get the same message, and nothing is saved.
    if (wm_path.isEmpty() || !core::paths::is_file(wm_path)) {
        QMessageBox::information(this, QStringLiteral("워터마크"), QStringLiteral("워터마크 파일을 선택해 주세요."));
        return;
    }
    // The callback holds its own copy of the picture, because the local one is gone once this
    // function returns. What gets saved is the picture as it was when the button was pressed, even
    // if the canvas is edited meanwhile.
    _wm_opener.open(
        {wm_path},
        [this, pic = *pic](const raster::Image& watermark, const QString&) {
            save::processing::ImageOptions opt;
            opt.watermark = watermark;
            // Only the watermark: no resize, and every other step of the pipeline at its neutral default.
            opt.target_height = 0;
            opt.wm_width = 300;
            opt.wm_opacity = 70;
            opt.wm_position = save::processing::WmPosition::BottomRight;
            opt.wm_margin = 30;
            _save(pic, std::move(opt));
        },
        [this](const std::exception&) {
            // A watermark that cannot be opened ends the save; the picture is not written without
            // the mark the user asked for.
            QMessageBox::warning(this, QStringLiteral("워터마크"), QStringLiteral("워터마크 파일을 열 수 없습니다."));
        });
}

void MosaicPage::_save(const raster::Image& pic, std::optional<save::processing::ImageOptions> mark) {
    // The first function does the work and holds the picture and the options by value, without
    // touching a widget. Its result, the path of the written file, goes to the second one, which
    // updates the status line. A failure is reported with kSaveFailed.
    save::save_flow::run_save<QString>(
        this, _save_button,
        [pic, mark = std::move(mark)](const core::jobs::StopToken&) {
            // Without a mark the pixels go to the file as they are, and PNG keeps them and their
            // transparency without loss.
            const raster::Image out = mark ? save::processing::process_image(pic, *mark) : pic;
            return core::paths::to_qstring(
                save::savedir::save_image(out, "mosaic", "모자이크", save::formats::Format::Png));
        },
        [this](const QString& path) { save::save_flow::announce_saved(this, _status, path); }, kSaveFailed);
}

void MosaicPage::_browse_wm() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("워터마크 선택"), QString(),
                                     core::image_kinds::dialog_filter(core::image_kinds::Kind::WatermarkPicture));
    // Cancelling the dialog gives an empty path, and the field then keeps its text. Choosing a
    // file does not tick the check box.
    if (!path.isEmpty()) _wm_edit->setText(path);
}

}  // namespace features::mosaic
