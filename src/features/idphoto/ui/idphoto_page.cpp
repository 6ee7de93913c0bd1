/*
 * Turns one opened, pasted or dropped portrait into a print-size ID photo or a sheet of them.
 * Input ends in _load, which stores an RGB copy and runs _detect; that gives the canvas a head,
 * and _recompute builds the crop plan from the picture, the head, the option widgets, _top_gap_mm
 * and _shift_x. Changing one of those inputs, in the panel or by dragging, plans again. Saving
 * goes through _ready, which renders the current _plan, and then _write. Widgets that mirror one
 * value are updated with signals blocked, so that one edit leads to one planning run.
 */
#include "features/idphoto/ui/idphoto_page.h"

#include "core/image_kinds.h"
#include "core/paths.h"
#include "features/idphoto/ui/head_canvas.h"
#include "raster/convert.h"
#include "save/formats.h"
#include "save/savedir.h"
#include "save/ui/save_flow.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_qt.h"
#include "widgets/page_scaffold.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

namespace features::idphoto {

namespace scaffold = widgets::page_scaffold;
namespace kinds = core::image_kinds;
using namespace specs;

namespace {

// Where ID photos and sheets are saved, their base names, and the JPEG quality.
constexpr char SAVE_KEY[] = "idphoto";
constexpr char PHOTO_BASE[] = "증명사진";
constexpr char SHEET_BASE[] = "증명사진_인화지";
constexpr int QUALITY = 95;

using widgets::qt_helpers::qs;

// Shortest general form, at most six significant digits: 3.5, 3, 5.08.
QString general(double v) { return QString::number(v, 'g', 6); }

// Joins plan warnings for display; an empty list gives an empty string.
QString joined(const std::vector<std::string>& texts, const QString& sep) {
    QStringList parts;
    for (const std::string& t : texts) parts << qs(t);
    return parts.join(sep);
}

}  // namespace

IdPhotoPage::IdPhotoPage() : Page({.paste = true}), _detector(&toolkit::detect::shared_detector_cache()) {
    QVBoxLayout* root = scaffold::page_column(this, {28, 22, 12});

    QHBoxLayout* top =
        header(root, {.title = QStringLiteral("증명사진"),
                      .hint = QStringLiteral("여권·주민등록증 규격(3.5×4.5cm, 얼굴 길이 3.2~3.6cm)에 맞춰 잘라 드립니다. "
                                             "자르기와 크기 변경만 하고 밝기·색은 건드리지 않습니다."),
                      .wrap_hint = true,
                      .row_spacing = -1,
                      .buttons = {{QStringLiteral("사진 열기"), "Secondary", [this] { _open(); }},
                                  {QStringLiteral("얼굴 다시 찾기"), "Secondary", [this] { _detect(); }}}})
            .row;
    _file_lbl = scaffold::muted(QStringLiteral("불러온 사진 없음"));
    top->addWidget(_file_lbl);
    top->addStretch(1);

    QHBoxLayout* body = scaffold::row(14);
    _canvas = new HeadCanvas;
    // _pan only adjusts the offsets. The `changed` that the canvas emits after `panned` is what
    // runs _recompute, so a drag step is planned once.
    connect(_canvas, &HeadCanvas::panned, this, [this](double dx, double dy) { _pan(dx, dy); });
    connect(_canvas, &HeadCanvas::changed, this, [this] { _recompute(); });
    body->addWidget(_canvas, 1);
    body->addWidget(_options());
    root->addLayout(body, 1);

    _msg =
        scaffold::muted(QStringLiteral("사진을 열면 얼굴을 찾아 규격에 맞는 자리를 잡아 드립니다. "
                                       "자동으로 그은 점선은 마우스로 끌어 고칠 수 있습니다."));
    _msg->setWordWrap(true);
    _msg->setMinimumHeight(38);
    root->addWidget(_msg);

    QHBoxLayout* bottom = scaffold::row(8);
    const auto buttons =
        scaffold::add_buttons(bottom, this,
                              {{QStringLiteral("증명사진 저장"), "Primary", [this] { _save_photo(); }},
                               {QStringLiteral("인화지 배치 저장"), "Secondary", [this] { _save_sheet(); }}});
    // add_buttons is given the photo button first and the sheet button second, and these indexes
    // and the 2:1 stretch below rely on that order.
    _b_save = buttons[0];
    _b_sheet = buttons[1];
    for (QPushButton* b : buttons) b->setMinimumHeight(40);
    bottom->setStretch(0, 2);
    bottom->setStretch(1, 1);
    root->addLayout(bottom);

    _canvas->setObjectName(QStringLiteral("canvas"));
    _spec_box->setObjectName(QStringLiteral("spec"));
    _face_cap->setObjectName(QStringLiteral("face_caption"));
    _face_slider->setObjectName(QStringLiteral("face"));
    _face_val->setObjectName(QStringLiteral("face_cm"));
    _gap_val->setObjectName(QStringLiteral("gap"));
    _dpi_box->setObjectName(QStringLiteral("dpi"));
    _fmt_box->setObjectName(QStringLiteral("format"));
    _sheet_box->setObjectName(QStringLiteral("sheet"));
    // Runs last because it reaches through _recompute to the canvas and the panel's widgets, which
    // must all exist by then. It also gives the face slider and both number boxes their first
    // values from the selected spec.
    _sync_spec();
}

QString IdPhotoPage::file_text() const { return _file_lbl->text(); }
QString IdPhotoPage::message() const { return _msg->text(); }
QString IdPhotoPage::size_text() const { return _size_lbl->text(); }

// Builds the settings panel and fills the widget pointers that spec(), dpi(), face_mm() and the
// handlers read, so none of those may run before it. Signals are connected after the initial items
// and ranges are in place, which keeps half-built state from being planned.
QWidget* IdPhotoPage::_options() {
    auto* card = new QFrame;
    card->setObjectName("Card");
    card->setFixedWidth(292);
    auto* card_lay = new QVBoxLayout(card);
    card_lay->setContentsMargins(0, 0, 0, 0);

    QScrollArea* scroll = scaffold::vertical_scroll();

    auto* content = new QWidget;
    content->setStyleSheet("background:transparent;");
    auto* lay = new QVBoxLayout(content);
    lay->setContentsMargins(16, 14, 16, 14);
    lay->setSpacing(8);

    lay->addWidget(_cap(QStringLiteral("규격")));
    _spec_box = _combo();
    for (const PhotoSpec& s : SPECS) _spec_box->addItem(qs(s.label), qs(s.key));
    // Adding the first item moves the index from -1 to 0. Connected earlier, that would call
    // _sync_spec while the face and gap widgets do not exist yet.
    connect(_spec_box, &QComboBox::currentIndexChanged, this, [this] { _sync_spec(); });
    lay->addWidget(_spec_box);

    _face_cap = _cap(QStringLiteral("얼굴 길이 (정수리~턱)"));
    lay->addWidget(_face_cap);
    QHBoxLayout* face_row = scaffold::row(8);
    _face_slider = new QSlider(Qt::Horizontal);
    _face_slider->setMinimumHeight(22);
    connect(_face_slider, &QSlider::valueChanged, this, [this](int v) { _face_slid(v); });
    _face_val = new QDoubleSpinBox;
    // The box holds tenths of a centimetre while the slider moves in hundredths, so the slider is
    // the finer of the two and face_mm() reads it rather than this box.
    _face_val->setDecimals(1);
    _face_val->setSingleStep(0.1);
    _face_val->setSuffix(QStringLiteral(" cm"));
    _face_val->setFixedWidth(80);
    connect(_face_val, &QDoubleSpinBox::valueChanged, this, [this](double cm) { _face_typed(cm); });
    face_row->addWidget(_face_slider, 1);
    face_row->addWidget(_face_val);
    lay->addLayout(face_row);

    _gap_val = new QDoubleSpinBox;
    _gap_val->setDecimals(1);
    _gap_val->setSingleStep(0.5);
    _gap_val->setRange(0.0, 30.0);
    _gap_val->setSuffix(QStringLiteral(" mm"));
    connect(_gap_val, &QDoubleSpinBox::valueChanged, this, [this](double mm) { _gap_typed(mm); });
    lay->addLayout(_row(QStringLiteral("머리 위 여백"), _gap_val));

    _dpi_box = _combo();
    for (int d : features::idphoto::specs::DPI_CHOICES)
        _dpi_box->addItem(
            QString::number(d) + QStringLiteral(" DPI") + (d == features::idphoto::specs::DEFAULT_DPI ? QStringLiteral("  (권장)") : QString()),
            d);
    // The loop above adds one item per entry of DPI_CHOICES in the same order, so a position in
    // that list is also the item's index. The signal is connected afterwards because _recompute
    // writes to _size_lbl, which is created further down.
    _dpi_box->setCurrentIndex(int(std::find(features::idphoto::specs::DPI_CHOICES.begin(), DPI_CHOICES.end(), features::idphoto::specs::DEFAULT_DPI) - DPI_CHOICES.begin()));
    connect(_dpi_box, &QComboBox::currentIndexChanged, this, [this] { _recompute(); });
    lay->addLayout(_row(QStringLiteral("인쇄 해상도"), _dpi_box));

    // Has no change handler: the format plays no part in planning and is read in _write when a
    // save starts.
    _fmt_box = _combo();
    // JPEG is the one recommended for printing shops.
    widgets::qt_helpers::fill_combo(_fmt_box,
                                    std::array{save::formats::FormatChoice{save::formats::Format::Jpeg, "JPG  (권장)"},
                                               save::formats::choice(save::formats::Format::Png)});
    lay->addLayout(_row(QStringLiteral("저장 형식"), _fmt_box));

    // A sheet's name says its size in inches and centimetres: it stands under
    // its caption, across the panel, and the box is as wide as its longest name.
    lay->addWidget(_cap(QStringLiteral("인화지")));
    _sheet_box = _combo();
    for (const SheetSpec& s : SHEETS) _sheet_box->addItem(qs(s.label), qs(s.key));
    _sheet_box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(_sheet_box, &QComboBox::currentIndexChanged, this, [this] { _recompute(); });
    lay->addWidget(_sheet_box);

    _size_lbl = scaffold::muted(QString());
    _size_lbl->setWordWrap(true);
    _size_lbl->setMinimumHeight(32);
    lay->addWidget(_size_lbl);
    lay->addStretch(1);

    scroll->setWidget(content);
    card_lay->addWidget(scroll);
    return card;
}

QComboBox* IdPhotoPage::_combo() {
    auto* box = new QComboBox;
    // A long item is shown shortened instead of widening the panel.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(6);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

QLabel* IdPhotoPage::_cap(const QString& text) {
    auto* cap = new QLabel(text);
    cap->setStyleSheet(QStringLiteral("color:") + widgets::theme::TEXT +
                       QStringLiteral("; font-weight:700; font-size:12px;"));
    // Without wrapping a long caption would ask for its whole width and widen the panel.
    cap->setWordWrap(true);
    cap->setMinimumHeight(18);
    return cap;
}

QLayout* IdPhotoPage::_row(const QString& caption, QWidget* widget) {
    QHBoxLayout* row = scaffold::row(8);
    QLabel* cap = _cap(caption);
    cap->setFixedWidth(84);
    row->addWidget(cap);
    row->addWidget(widget, 1);
    return row;
}

// The combo stores each spec's key as item data, and the key is looked up again on every call.
// With nothing selected the default spec is used, so callers always get a usable reference.
const PhotoSpec& IdPhotoPage::spec() const {
    if (_spec_box->currentIndex() < 0) return DEFAULT_SPEC;
    return spec_by_key(_spec_box->currentData().toString().toStdString());
}

// toInt() gives 0 when no item is selected or its data is not a number, and the default resolution
// then takes over.
int IdPhotoPage::dpi() const {
    const int d = _dpi_box->currentData().toInt();
    return d != 0 ? d : features::idphoto::specs::DEFAULT_DPI;
}

// One slider step is 0.1 mm: position 345 means 34.5 mm, which is 3.45 cm.
double IdPhotoPage::face_mm() const { return _face_slider->value() / 10.0; }

// Loads the selected spec's face range, default face length and top gap into the widgets, then
// plans once. This discards the user's own face length and gap, while the head lines and the
// horizontal shift stay as they are.
void IdPhotoPage::_sync_spec() {
    const PhotoSpec& sp = spec();
    _face_cap->setText(QStringLiteral("얼굴 길이 (정수리~턱) — ") + qs(fixed(sp.face_min_mm / 10, 1)) +
                      QStringLiteral("~") + qs(fixed(sp.face_max_mm / 10, 1)) + QStringLiteral("cm"));
    {
        // Both are blocked because each one's handler writes to the other and plans again, which
        // would happen here with only part of the new spec applied.
        const QSignalBlocker s(_face_slider), v(_face_val);
        // The range goes first because setValue clamps to the range in force; the old spec's
        // limits could otherwise cut off the new default. In slider steps a 32 mm minimum becomes
        // 320, and in the box below it becomes 3.2 cm.
        _face_slider->setRange(int(sp.face_min_mm * 10), int(sp.face_max_mm * 10));
        _face_slider->setValue(int(sp.face_default_mm * 10));
        _face_val->setRange(sp.face_min_mm / 10, sp.face_max_mm / 10);
        _face_val->setValue(sp.face_default_mm / 10);
    }
    _top_gap_mm = sp.top_gap_mm;
    {
        const QSignalBlocker g(_gap_val);
        _gap_val->setValue(_top_gap_mm);
    }
    _recompute();
}

void IdPhotoPage::_face_slid(int val) {
    {
        // At position 345 the box receives 3.45 but keeps one decimal. If its signal got through,
        // _face_typed would write that rounded length back and pull the slider off the position
        // the user chose.
        const QSignalBlocker b(_face_val);
        _face_val->setValue(val / 100.0);
    }
    _recompute();
}

void IdPhotoPage::_face_typed(double cm) {
    {
        const QSignalBlocker b(_face_slider);
        // Rounded rather than truncated, since the product can fall just under a whole number: 4.1
        // * 100 comes out slightly below 410, and a plain int() would give 409.
        _face_slider->setValue(int(std::nearbyint(cm * 100)));
    }
    _recompute();
}

// _sync_spec, _load and _pan set the box with its signal blocked, so this runs for the user's own
// edits and not for theirs.
void IdPhotoPage::_gap_typed(double mm) {
    _top_gap_mm = mm;
    _recompute();
}

// --- picture input ---------------------------------------------------------

void IdPhotoPage::_open() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("사진 선택"), QString(),
                                                      kinds::dialog_filter(kinds::Kind::Portrait));
    if (path.isEmpty()) return;
    _open_path(path);
}

// The current picture stays in place until the success callback hands the new one to _load; the
// failure callback only reports. load_source is passed along as the function that reads the file.
void IdPhotoPage::_open_path(const QString& path) {
    _opener.open(
        {path},
        [this](const raster::Image& picture, const QString& opened) {
            _load(picture, core::paths::shown(core::paths::file_name_of(opened)));
        },
        [this](const std::exception& e) {
            widgets::qt_helpers::report_failure(this, QStringLiteral("안내"), QStringLiteral("사진을 열 수 없습니다."),
                                                e);
        },
        &features::idphoto::specs::load_source);
}

void IdPhotoPage::_paste() { paste_clipboard(); }

void IdPhotoPage::pasted(const scaffold::Delivery& delivery) {
    const QImage& image = delivery.image;
    if (image.isNull()) {
        _msg->setText(QStringLiteral("클립보드에 이미지가 없습니다. 사진을 복사한 뒤 다시 눌러 주세요."));
        return;
    }
    widgets::qt_helpers::run_action(this, QStringLiteral("안내"), QStringLiteral("사진을 붙여 넣을 수 없습니다."), [&] {
        // The alpha channel is dropped, not composited: what lies under it shows.
        _load(raster::convert(toolkit::imaging::qimage_to_pil(image), raster::Mode::RGB));
    });
}

// Opens the first path that has an accepted extension and is a regular file, and ignores the rest.
// The message appears only when no path qualifies.
void IdPhotoPage::dropped(const scaffold::Delivery& delivery) {
    for (const QString& path : delivery.paths) {
        if (path.isEmpty() || !kinds::accepts(kinds::Kind::Portrait, core::paths::extension_of(core::paths::to_path(path)))) continue;
        std::error_code ec;
        // The error_code overload makes a path that cannot be examined count as not a file instead
        // of throwing out of the drop handler.
        if (!std::filesystem::is_regular_file(core::paths::to_path(path), ec)) continue;
        _open_path(path);
        return;
    }
    _msg->setText(QStringLiteral("이미지 파일(PNG·JPG·WEBP·BMP)만 열 수 있습니다."));
}

// Common end of opening, pasting and dropping. An empty name marks a pasted picture.
void IdPhotoPage::_load(const raster::Image& picture, const QString& name) {
    // Detection, planning and rendering all work from this copy, so they have a single pixel mode
    // to deal with.
    _src = raster::convert(picture, raster::Mode::RGB);
    _file_lbl->setText(name.isEmpty() ? QStringLiteral("붙여넣은 사진") : name);
    // The shift and gap left from the previous picture are cleared before _detect, because _detect
    // ends in _recompute, which plans with them.
    _shift_x = 0.0;
    _top_gap_mm = spec().top_gap_mm;
    {
        const QSignalBlocker g(_gap_val);
        _gap_val->setValue(_top_gap_mm);
    }
    _detect();
}

// Finds the head again and replaces the one on the canvas, so lines the user has moved are lost.
// Called from the button, it keeps the shift and gap; only _load resets those.
void IdPhotoPage::_detect() {
    if (!_src) return;
    const toolkit::detect::FaceScan scan = toolkit::detect::face_scan(*_src, *_detector);
    _by_fallback = scan.fallback;
    const std::optional<features::idphoto::specs::Head> found = features::idphoto::specs::estimate_head(*_src, scan);
    // When no face is found a fallback head is set instead, so there are still two lines to drag
    // and _recompute still has a head to plan with.
    _canvas->set_source(_src, found ? *found : features::idphoto::specs::fallback_head(*_src));
    _recompute();
    // This must follow _recompute, which writes its own status text and would overwrite the
    // notice.
    if (!found)
        _msg->setText(
            QStringLiteral("얼굴을 찾지 못했습니다. 노란 선을 정수리에, 파란 선을 턱에 맞춰 끌어 주세요. "
                           "그러면 규격대로 계산됩니다.") +
            widgets::qt_helpers::face_detector_note(_by_fallback));
}

// --- planning and saving ---------------------------------------------------

QString IdPhotoPage::_cm_size() const {
    const PhotoSpec& sp = spec();
    return general(sp.w_mm / 10) + QStringLiteral("×") + general(sp.h_mm / 10);
}

// Rebuilds the plan from the current inputs, and shares it with the canvas for drawing while _plan
// serves _pan and saving. Whatever changes an input has to end here, or a save would use the old
// crop. The status shows the plan's reason if it failed, otherwise its warnings, otherwise the
// ready text.
void IdPhotoPage::_recompute() {
    const PhotoSpec& sp = spec();
    const int d = dpi();
    const auto [w, h] = features::idphoto::specs::output_size(sp, d);
    // Set before the early return, so the output size follows the spec and resolution even when no
    // picture is loaded.
    _size_lbl->setText(QStringLiteral("결과 크기 %1×%2px = %3cm (%4DPI)").arg(w).arg(h).arg(_cm_size()).arg(d));
    // Read from the canvas on each run because dragging a line edits the head held there; a copy
    // kept here would miss those corrections.
    const Head* head = _canvas->head();
    if (!_src || !head) {
        // Both copies are cleared together: the canvas loses its frame, and an empty _plan makes
        // _pan and _ready stop.
        _canvas->set_plan(std::nullopt);
        _plan.reset();
        return;
    }
    _plan = features::idphoto::specs::plan_crop(_src->width(), _src->height(), *head, sp, face_mm(), d, _top_gap_mm, _shift_x);
    _canvas->set_plan(_plan);
    // Lines the user has placed no longer depend on which detector looked.
    const QString by = widgets::qt_helpers::face_detector_note(_by_fallback && head->automatic);
    if (!_plan->ok)
        _msg->setText(QStringLiteral("⚠ ") + qs(_plan->reason) + by);
    else if (!_plan->warnings.empty())
        _msg->setText(QStringLiteral("⚠ ") + joined(_plan->warnings, QStringLiteral("  ")) + by);
    else
        _msg->setText(QStringLiteral("준비됐습니다 — 얼굴 길이 ") + qs(fixed(face_mm() / 10, 2)) +
                     QStringLiteral("cm, 사진 ") + _cm_size() + QStringLiteral("cm, 머리 위 여백 ") +
                     qs(fixed(_top_gap_mm, 1)) +
                     QStringLiteral("mm. 밝기·색은 건드리지 않았습니다.  —  점선을 끌면 정수리·턱 위치를, "
                                    "사진을 끌면 좌우·위아래를 고칠 수 있습니다.") +
                     by);
}

// Turns a drag of the picture into a new shift and top gap. It does not plan; the `changed` signal
// that follows does.
void IdPhotoPage::_pan(double dx, double dy) {
    if (!_plan) return;
    // The horizontal shift is unbounded here; planning clamps the box to the picture.
    _shift_x += dx;
    // dy is in source pixels; times the scale it is output pixels, that is print millimetres.
    _top_gap_mm = std::max(0.0, std::min(spec().h_mm - face_mm(), _top_gap_mm - features::idphoto::specs::px_to_mm(dy * _plan->scale, dpi())));
    // The box shows the gap to 0.1 mm while _top_gap_mm keeps the exact value. Letting the signal
    // through would store the rounded figure, and slow drags made of tiny steps would lose their
    // movement.
    const QSignalBlocker g(_gap_val);
    _gap_val->setValue(std::nearbyint(_top_gap_mm * 10) / 10);
}

// Gate shared by both saves. It returns the rendered photo, or nothing when there is no plan, the
// plan failed, the user did not accept its warnings, or rendering failed. The user has been told
// by then, so callers just return.
std::optional<raster::Image> IdPhotoPage::_ready() {
    if (!_src || !_plan) {
        QMessageBox::information(this, QStringLiteral("안내"), QStringLiteral("먼저 사진을 열어 주세요."));
        return std::nullopt;
    }
    if (!_plan->ok) {
        QMessageBox::warning(this, QStringLiteral("규격에 맞출 수 없습니다"), qs(_plan->reason));
        return std::nullopt;
    }
    if (!_plan->warnings.empty()) {
        const auto answer = QMessageBox::question(
            this, QStringLiteral("확인"),
            joined(_plan->warnings, QStringLiteral("\n\n")) + QStringLiteral("\n\n그래도 저장할까요?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            // No is the default, so Enter lands here: the status says so rather
            // than leaving the user to think the photo was written.
            _msg->setText(QStringLiteral("저장하지 않았습니다. 저장하려면 확인 창에서 [예]를 누르세요.  ⚠ ") +
                          joined(_plan->warnings, QStringLiteral("  ")));
            return std::nullopt;
        }
    }
    // If render throws, the assignment never happens and photo stays empty, which the callers take
    // as a stop.
    std::optional<raster::Image> photo;
    widgets::qt_helpers::run_action(this, QStringLiteral("저장"), QStringLiteral("증명사진을 만들지 못했습니다."),
                                  [&] { photo = features::idphoto::specs::render(*_src, *_plan); });
    return photo;
}

// Saves the image under the given base name and shows a dialog with the text that notice builds
// from the final file name. The name is known only after saving, hence a callback instead of a
// finished string.
void IdPhotoPage::_write(const raster::Image& img, const char* base, QPushButton* button,
                         std::function<QString(const QString& name)> notice) {
    const save::formats::Format format = widgets::qt_helpers::combo_id<save::formats::Format>(_fmt_box);
    // A full disk or a folder without write access is reported, not thrown past the slot.
    save::save_flow::run_save<QString>(
        this, button,
        [img, base = std::string(base), format, dpi = dpi()](const core::jobs::StopToken&) {
            return core::paths::to_qstring(
                save::savedir::save_image(img, SAVE_KEY, base, format, {.quality = QUALITY, .dpi = dpi}));
        },
        [this, notice = std::move(notice)](const QString& path) {
            widgets::qt_helpers::saved_dialog(this, path, notice(core::paths::file_name_of(path)));
        },
        QStringLiteral("파일을 저장하지 못했습니다."));
}

void IdPhotoPage::_save_photo() {
    const std::optional<raster::Image> img = _ready();
    if (!img) return;
    // Composed before the save starts, so the dialog describes the photo that was rendered even if
    // the options change in the meantime.
    const QString details =
        QStringLiteral("%1×%2px · %3DPI (%4cm)").arg(img->width()).arg(img->height()).arg(dpi()).arg(_cm_size());
    _write(*img, PHOTO_BASE, _b_save, [details](const QString& name) {
        return QStringLiteral("증명사진을 저장했습니다.\n") + name + QLatin1Char('\n') + details;
    });
}

void IdPhotoPage::_save_sheet() {
    const std::optional<raster::Image> img = _ready();
    if (!img) return;
    const SheetSpec& sh = sheet_by_key(_sheet_box->currentData().toString().toStdString());
    // A zero in either direction means that not even one photo fits, so the sheet is refused
    // before it is drawn.
    const auto [cols, rows] = sheet_grid(sh, spec());
    if (cols <= 0 || rows <= 0) {
        QMessageBox::warning(this, QStringLiteral("안내"),
                             QStringLiteral("이 인화지에는 선택한 규격이 들어가지 않습니다."));
        return;
    }
    std::optional<raster::Image> page;
    // On failure page is still empty, so returning here keeps the dereference below valid.
    if (!widgets::qt_helpers::run_action(this, QStringLiteral("저장"), QStringLiteral("인화지를 만들지 못했습니다."),
                                       [&] { page = sheet(*img, spec(), &sh, dpi()); }))
        return;
    // The count is the product of the grid: 4 columns and 2 rows are reported as 8 photos (4×2).
    const QString details = QStringLiteral("%1 에 %2칸 (%3×%4). 인화 후 재단선을 따라 자르세요.")
                                .arg(qs(sh.label))
                                .arg(cols * rows)
                                .arg(cols)
                                .arg(rows);
    _write(*page, SHEET_BASE, _b_sheet, [details](const QString& name) {
        return QStringLiteral("인화지 배치를 저장했습니다.\n") + name + QLatin1Char('\n') + details;
    });
}

}  // namespace features::idphoto
