/*
 * Runs the whole cycle of a one-picture page, from input through model fetch and worker to display
 * and saving. Opened, pasted and dropped pictures all end in _set_image, which drops the old
 * result and raises `_picture`. _run then obtains the model file and hands over to _run_with,
 * which starts the subclass's worker; results return through show_result or _failed. The number in
 * `_picture` ties the asynchronous steps together, since a picture may be replaced or cleared
 * while one is pending. build_head must run before build_body, because it creates the column both
 * fill.
 */
#include "features/cutout/ui/cutout_page.h"

#include "core/image_kinds.h"
#include "core/jobs.h"
#include "core/paths.h"
#include "raster/convert.h"
#include "save/savedir.h"
#include "save/ui/save_flow.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_qt.h"
#include "widgets/asset_download.h"
#include "widgets/page_scaffold.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QClipboard>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <exception>

namespace features::cutout {

namespace scaffold = widgets::page_scaffold;
namespace imaging = toolkit::imaging;
using core::image_kinds::Kind;

const QString SOURCE_PLACEHOLDER = QStringLiteral("원본 — 이미지를 열거나 여기로 끌어다 놓으세요");

QString model_note(const core::assets::Asset& model, const QString& downloads, bool from_source) {
    // The address is tested before the cache, so a model that has one gets the download note even
    // when its file is already in place.
    if (!model.url.empty()) return downloads;
    if (core::assets::cached(model)) return QStringLiteral("AI 모델 설치됨");
    if (from_source && !model.setup_script.empty())
        return QStringLiteral("AI 모델은 설치 스크립트(bash %1)로 받아 둡니다")
            .arg(QString::fromStdString(model.setup_script));
    return QStringLiteral("AI 모델이 설치되어 있지 않습니다. ") +
           QString::fromStdString(core::assets::missing_file_text(model));
}

namespace {

QString dashed() {
    return QStringLiteral("border:2px dashed ") + QLatin1String(widgets::theme::BORDER_STRONG) +
           QStringLiteral("; border-radius:12px; padding:8px;");
}

// The picture a page works on: every input becomes RGB on entry.
raster::Image open_rgb(const std::filesystem::path& path) {
    return raster::convert(imaging::open_image(path), raster::Mode::RGB);
}

}  // namespace

CutoutPage::CutoutPage(Texts texts, core::assets::Asset model_asset)
    : Page({.drops = scaffold::Takes::Files,
            .keep = scaffold::of_kind(Kind::OnePicture),
            .paste = true}),
      _texts(std::move(texts)),
      _model(std::move(model_asset)) {}

void CutoutPage::build_head(QWidget* extra) {
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(28, 22, 28, 22);
    _column->setSpacing(12);
    const scaffold::Header head = header(
        _column, {.title = _texts.title,
                  .hint = _texts.subtitle,
                  .wrap_hint = true,
                  .row_spacing = -1,
                  .buttons = {{QStringLiteral("이미지 열기"), "Secondary", [this] { _open(); }},
                              {QStringLiteral("붙여넣기 (Ctrl+V)"), "Secondary", [this] { _paste(); }},
                              {_texts.run, "Primary", [this] { _run(); }},
                              {QStringLiteral("지우기"), "Secondary", [this] { clear(); }}}});
    // The buttons are picked up by position, so these indexes must follow the order of the
    // `.buttons` list above: 0 open, 1 paste, 2 run, 3 clear.
    const QList<QPushButton*>& b = head.buttons;
    QHBoxLayout* buttons = head.row;
    _b_open = b[0];
    _b_paste = b[1];
    _b_run = b[2];
    _b_clear = b[3];
    _b_run->setEnabled(false);
    _b_clear->setEnabled(false);
    // Added before the stretch, so the extra widget sits right beside the buttons instead of at
    // the far edge.
    if (extra) buttons->addWidget(extra);
    buttons->addStretch(1);
}

void CutoutPage::build_body() {
    auto* body = new QHBoxLayout;
    // The views are created without a parent; adding their layout to the page's column gives them
    // one, and with it an owner.
    _before = _make_view(SOURCE_PLACEHOLDER);
    _after = _make_view(_texts.result_placeholder);
    body->addWidget(_before, 1);
    body->addWidget(_after, 1);
    _column->addLayout(body, 1);

    _msg = new QLabel;
    _msg->setObjectName(QStringLiteral("status"));
    _msg->setStyleSheet(QStringLiteral("color:") + QLatin1String(widgets::theme::PRIMARY) +
                       QStringLiteral("; font-size:12px;"));
    _column->addWidget(_msg);

    _b_save = new QPushButton(_texts.save);
    _b_save->setObjectName(QStringLiteral("save"));
    _b_save->setEnabled(false);
    connect(_b_save, &QPushButton::clicked, this, [this] { _save(); });
    _column->addWidget(_b_save);
}

widgets::fit_preview::FitPreview* CutoutPage::_make_view(const QString& placeholder) {
    auto* view = new widgets::fit_preview::FitPreview(placeholder);
    view->setObjectName(QStringLiteral("Muted"));
    view->setAlignment(Qt::AlignCenter);
    view->setMinimumSize(300, 260);
    view->setWordWrap(true);
    view->setStyleSheet(dashed());
    return view;
}

void CutoutPage::_show(widgets::fit_preview::FitPreview* view, const raster::Image& image) {
    // The frame first: the picture is fitted inside it.
    view->setStyleSheet(QStringLiteral("border:1px solid ") + QLatin1String(widgets::theme::BORDER) +
                        QStringLiteral("; border-radius:12px; padding:4px;"));
    view->set_picture(imaging::pil_to_qpixmap(image));
}

void CutoutPage::_reset_view(widgets::fit_preview::FitPreview* view, const QString& placeholder) {
    view->set_picture(QPixmap());
    view->setText(placeholder);
    view->setStyleSheet(dashed());
}

void CutoutPage::clear() {
    _image.reset();
    _out.reset();
    forget();
    // clear() is public and can come during a run. The worker is not stopped here; raising the
    // number makes its later result fail is_current.
    ++_picture;
    _reset_view(_before, SOURCE_PLACEHOLDER);
    _reset_view(_after, _texts.result_placeholder);
    _b_run->setEnabled(false);
    _b_save->setEnabled(false);
    _b_clear->setEnabled(false);
    _msg->clear();
}

void CutoutPage::_set_image(const raster::Image& image) {
    _image = image;
    _out.reset();
    forget();
    // A reload of the same image also counts as a new picture, so a result computed for the
    // earlier load is not attached to this one.
    ++_picture;
    _show(_before, image);
    _reset_view(_after, _texts.result_placeholder);
    // This can enable the run button while a worker is still busy with the previous picture; _run
    // turns such a click away through running().
    _b_run->setEnabled(true);
    _b_clear->setEnabled(true);
    _b_save->setEnabled(false);
    _msg->setText(_texts.loaded);
}

void CutoutPage::_open() {
    // `open_rgb` touches no page state, which lets it decode off the GUI thread; only the callback
    // changes the page.
    _opener.choose([this](const raster::Image& img, const QString&) { _set_image(img); },
                   {.kind = Kind::OnePicture,
                    .failure_title = QStringLiteral("열기 실패"),
                    .with_reason = true,
                    .decode = &open_rgb});
}

void CutoutPage::_paste() { paste_clipboard(); }

void CutoutPage::pasted(const scaffold::Delivery& delivery) {
    const QImage& image = delivery.image;
    if (image.isNull()) {
        _msg->setText(QStringLiteral("클립보드에 이미지가 없습니다. 캡처 후 다시 시도하세요."));
        return;
    }
    std::optional<raster::Image> picture;
    // When the conversion does not succeed, the function leaves before _set_image, so the previous
    // picture and its result stay.
    if (!widgets::qt_helpers::run_action(
            this, QStringLiteral("붙여넣기"), QStringLiteral("이미지를 붙여넣지 못했습니다."),
            [&] { picture = raster::convert(imaging::qimage_to_pil(image), raster::Mode::RGB); }))
        return;
    _set_image(*picture);
}

void CutoutPage::dropped(const scaffold::Delivery& delivery) {
    if (delivery.files.isEmpty()) return;
    // Only the first candidate is tried; a file that does not open is ignored.
    _opener.open(
        {delivery.files.front()}, [this](const raster::Image& img, const QString&) { _set_image(img); },
        [](const std::exception&) {}, &open_rgb);
}

// The save button is left alone because it depends on `_out`: an earlier result of the same
// picture stays savable during another run.
void CutoutPage::_set_busy(bool busy) {
    // Run and clear stay off without a picture: a page cleared during a run
    // is empty again when the run ends.
    const bool picture = _image.has_value();
    _b_run->setEnabled(!busy && picture);
    _b_open->setEnabled(!busy);
    _b_paste->setEnabled(!busy);
    _b_clear->setEnabled(!busy && picture);
}

// False before the first run, when there is no worker yet.
bool CutoutPage::running() const { return _worker && _worker->isRunning(); }

CutoutPage::ModelChoice CutoutPage::model_to_fetch() { return {_model, _texts.model_label}; }

void CutoutPage::_run() {
    if (!_image || running()) return;
    // The limit itself still passes: 10000 x 5000 is exactly 50,000,000 pixels and runs, while
    // 10000 x 5001 gives 50,010,000 and is refused.
    if (_image->pixel_count() > MAX_PIXELS) {
        QMessageBox::information(this, _texts.too_big_title, _texts.too_big_text);
        return;
    }
    // Covers the stretch between the click and the worker's start, when running() is still false
    // and a second click would request the model again.
    if (_fetching) return;
    _fetching = true;
    // Busy from the click on: the model may first have to be checked or downloaded.
    const QString said = _msg->text();
    _set_busy(true);
    _msg->setText(_texts.busy);
    // Asked anew for each run, because a subclass may choose another model and remember that
    // choice for start().
    const ModelChoice choice = model_to_fetch();
    widgets::asset_download::ensure_asset(
        this, choice.asset, choice.label, [this, said, asked = _picture](const std::optional<std::filesystem::path>& path) {
            // Reset before either way out, so a fetch that gave no file does not block the next
            // click.
            _fetching = false;
            // A picture replaced or cleared meanwhile is not run: the click was for the one before.
            if (path && !path->empty() && _image && asked == _picture && !running()) return _run_with(*path);
            _set_busy(false);
            // The old status returns only for the same picture. If the click came at number 3 and
            // a new picture raised it to 4, _set_image has already written its own status, which
            // must stay.
            if (asked == _picture) _msg->setText(said);
        });
}

void CutoutPage::_run_with(const std::filesystem::path& model) {
    // start() connects the signals before the worker is started on the next line, so an early
    // result cannot be missed. `_picture` is still the number the click was made for, as the
    // caller has just compared them.
    _worker = core::jobs::keep_alive(start(model, _picture));
    _worker->start();
}

// Does not check which picture `out` belongs to; callers test is_current first. The same image is
// kept and shown, so saving writes what the user sees.
void CutoutPage::show_result(const raster::Image& out, const QString& status) {
    _out = out;
    _show(_after, out);
    _b_save->setEnabled(true);
    _msg->setText(status);
}

void CutoutPage::_failed(const QString& text, uint64_t picture) {
    _set_busy(false);
    if (!is_current(picture)) return;
    _msg->clear();
    // The box comes last because it runs its own event loop until closed; buttons and status must
    // be settled by then.
    QMessageBox::warning(this, _texts.failed_title, QStringLiteral("처리하지 못했습니다.\n") + text);
}

void CutoutPage::_save() {
    if (!_out) return;
    // The job holds its own image, key and base, so clearing the page or loading another picture
    // during the save does not change what is written.
    save::save_flow::run_save<QString>(
        this, _b_save,
        [out = *_out, key = _texts.save_key, base = _texts.save_base](const core::jobs::StopToken&) {
            return core::paths::to_qstring(save::savedir::save_image(out, key, base, save::formats::Format::Png));
        },
        [this](const QString& path) {
            // A picture opened meanwhile has no result to save yet.
            _b_save->setEnabled(_out.has_value());
            const QString name = QFileInfo(path).fileName();
            _msg->setText(QStringLiteral("저장 완료: ") + name);
            widgets::qt_helpers::saved_dialog(this, path, QStringLiteral("저장 완료: ") + name + "\n" + path);
        },
        QStringLiteral("결과를 저장하지 못했습니다."), QStringLiteral("저장 실패"));
}

}  // namespace features::cutout
