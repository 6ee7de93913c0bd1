#include "features/paste_save/ui/paste_save_page.h"

#include "features/paste_save/capture.h"
#include "features/paste_save/paste_save.h"
#include "raster/geometry.h"
#include "save/processing.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_qt.h"
#include "toolkit/imaging_resize.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace features::paste_save {

using utils::qt_helpers::guarded;

namespace {

const QString IMAGE_FILTER = QStringLiteral("이미지 (*.jpg *.jpeg *.png *.bmp *.gif *.webp)");

std::filesystem::path to_path(const QString& s) { return std::filesystem::path(s.toStdU16String()); }

QString caption(int number, const raster::Image& img) {
    return QStringLiteral("#%1  %2×%3").arg(number).arg(img.width()).arg(img.height());
}

QStringList local_paths(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls) paths << url.toLocalFile();
    return paths;
}

const QString ADD_FAILED = QStringLiteral("사진을 추가하는 중 문제가 발생했습니다.");

}  // namespace

PasteSavePage::PasteSavePage() : QWidget(nullptr) {
    setAcceptDrops(true);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(18, 12, 18, 12);
    root->setSpacing(10);
    root->addWidget(_header_card());
    root->addWidget(_gallery(), 1);
    root->addWidget(_options_card());

    auto* paste = new QShortcut(QKeySequence::Paste, this);
    connect(paste, &QShortcut::activated, this, &PasteSavePage::paste_from_clipboard);
    _refresh_count();
}

QFrame* PasteSavePage::_header_card() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("Card"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 10, 18, 10);
    col->setSpacing(6);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("붙여넣기 저장"));
    title->setObjectName(QStringLiteral("H1"));
    row->addWidget(title);
    row->addSpacing(6);

    auto button = [&](const QString& text, const char* role, void (PasteSavePage::*slot)()) {
        auto* b = new QPushButton(text);
        b->setObjectName(QString::fromLatin1(role));
        connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
        row->addWidget(b);
        return b;
    };
    button(QStringLiteral("붙여넣기"), "Primary", &PasteSavePage::paste_from_clipboard);
    button(QStringLiteral("📸 영역 캡처"), "Secondary", &PasteSavePage::_capture_region)
        ->setToolTip(QStringLiteral("화면에서 원하는 영역을 드래그해 바로 캡처 (Esc 취소)"));
    button(QStringLiteral("🖥 전체 캡처"), "Secondary", &PasteSavePage::_capture_full);
    button(QStringLiteral("사진 추가"), "Secondary", &PasteSavePage::add_files_dialog);
    button(QStringLiteral("선택 삭제"), "Secondary", &PasteSavePage::_remove_selected);
    button(QStringLiteral("전체 삭제"), "Secondary", &PasteSavePage::clear_all);

    row->addSpacing(6);
    auto* rotate = new QLabel(QStringLiteral("회전"));
    rotate->setObjectName(QStringLiteral("Muted"));
    row->addWidget(rotate);
    for (QPushButton* b : utils::qt_helpers::rotate_buttons([this](bool cw) { _rotate_selected(cw); }))
        row->addWidget(b);

    row->addSpacing(6);
    count_label = new QLabel(QStringLiteral("0장"));
    count_label->setObjectName(QStringLiteral("Muted"));
    row->addWidget(count_label);
    row->addStretch(1);
    col->addLayout(row);

    auto* hint = new QLabel(QStringLiteral(
        "📸 영역 캡처로 화면을 바로 잘라 담거나, Win + Shift + S 캡처 후 Ctrl + V. 파일 "
        "드래그도 됩니다."));
    hint->setObjectName(QStringLiteral("Muted"));
    col->addWidget(hint);
    return card;
}

QListWidget* PasteSavePage::_gallery() {
    list = new QListWidget;
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(150, 150));
    list->setResizeMode(QListView::Adjust);
    list->setSpacing(10);
    list->setMovement(QListView::Static);
    list->setMinimumHeight(130);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setStyleSheet(QStringLiteral("QListWidget{background:") + QLatin1String(ui::theme::SURFACE_ALT) +
                        QStringLiteral(";border:1px solid ") + QLatin1String(ui::theme::BORDER) +
                        QStringLiteral(";border-radius:12px;padding:8px;}"));
    // The icon view would take drops of its own; files dropped on it belong to the page.
    list->setAcceptDrops(false);
    list->viewport()->setAcceptDrops(false);

    auto* del = new QShortcut(QKeySequence::Delete, list);
    connect(del, &QShortcut::activated, this, &PasteSavePage::_remove_selected);
    return list;
}

QSpinBox* PasteSavePage::_spin(int lo, int hi, int val, int step, int width, const QString& suffix) {
    auto* s = new QSpinBox;
    s->setRange(lo, hi);
    s->setValue(val);
    s->setSingleStep(step);
    s->setMinimumWidth(width);
    if (!suffix.isEmpty()) s->setSuffix(suffix);
    return s;
}

QLabel* PasteSavePage::_section(const QString& title) {
    auto* label = new QLabel(title);
    label->setStyleSheet(QStringLiteral("font-weight:700; color:") + QLatin1String(ui::theme::TEXT) +
                         QStringLiteral("; margin-top:2px;"));
    return label;
}

QFrame* PasteSavePage::_options_card() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("Card"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 10, 18, 10);
    col->setSpacing(6);
    const auto label = [](const QString& text) { return new QLabel(text); };
    const auto secondary = [](const QString& text) {
        auto* b = new QPushButton(text);
        b->setObjectName(QStringLiteral("Secondary"));
        return b;
    };

    auto* r1 = new QHBoxLayout;
    r1->setSpacing(8);
    folder_edit = new QLineEdit(QString::fromStdString(_default_folder()));
    QPushButton* browse_folder = secondary(QStringLiteral("찾기"));
    connect(browse_folder, &QPushButton::clicked, this, &PasteSavePage::_browse_folder);
    r1->addWidget(label(QStringLiteral("저장 폴더")));
    r1->addWidget(folder_edit, 1);
    r1->addWidget(browse_folder);
    col->addLayout(r1);

    auto* r2 = new QHBoxLayout;
    r2->setSpacing(8);
    keyword_edit = new QLineEdit(DEFAULT_KEYWORD);
    keyword_edit->setMaximumWidth(150);
    height_spin = _spin(100, 6000, 800, 50, 84, QStringLiteral(" px"));
    format_combo = new QComboBox;
    format_combo->addItems({QStringLiteral("JPG"), QStringLiteral("PNG")});
    quality_spin = _spin(50, 100, 92, 1, 68, QStringLiteral(" %"));
    r2->addWidget(label(QStringLiteral("파일명 키워드")));
    r2->addWidget(keyword_edit);
    r2->addWidget(label(QStringLiteral("세로")));
    r2->addWidget(height_spin);
    r2->addWidget(label(QStringLiteral("형식")));
    r2->addWidget(format_combo);
    r2->addWidget(label(QStringLiteral("품질")));
    r2->addWidget(quality_spin);
    r2->addStretch(1);
    col->addLayout(r2);

    col->addWidget(_section(QStringLiteral("이미지 옵션")));
    auto* r3 = new QHBoxLayout;
    r3->setSpacing(10);
    border_spin = _spin(0, 60, 0, 1, 70, QStringLiteral(" px"));
    flip_chk = new QCheckBox(QStringLiteral("좌우 반전"));
    crop_chk = new QCheckBox(QStringLiteral("랜덤 크롭 3~7%"));
    bright_spin = _spin(50, 150, 100, 5, 72, QStringLiteral(" %"));
    sharp_combo = new QComboBox;
    for (std::string_view level : processing::SHARPEN_LEVELS)
        sharp_combo->addItem(QString::fromUtf8(level.data(), qsizetype(level.size())));
    reduce_chk = new QCheckBox(QStringLiteral("용량 줄이기"));
    reduce_chk->setChecked(true);
    r3->addWidget(label(QStringLiteral("노란 테두리")));
    r3->addWidget(border_spin);
    r3->addWidget(flip_chk);
    r3->addWidget(crop_chk);
    r3->addWidget(label(QStringLiteral("밝기")));
    r3->addWidget(bright_spin);
    r3->addWidget(label(QStringLiteral("선명도")));
    r3->addWidget(sharp_combo);
    r3->addWidget(reduce_chk);
    r3->addStretch(1);
    col->addLayout(r3);

    col->addWidget(_section(QStringLiteral("워터마크 (선택)")));
    auto* r4 = new QHBoxLayout;
    r4->setSpacing(8);
    wm_edit = new QLineEdit;
    wm_edit->setPlaceholderText(QStringLiteral("PNG 경로, 또는 텍스트(예: ⓒ내블로그)"));
    QPushButton* browse_wm = secondary(QStringLiteral("찾기"));
    connect(browse_wm, &QPushButton::clicked, this, &PasteSavePage::_browse_watermark);
    wm_width_spin = _spin(20, 3000, 300, 10, 78, QStringLiteral(" px"));
    wm_op_spin = _spin(1, 100, 70, 5, 66, QStringLiteral(" %"));
    wm_pos_combo = new QComboBox;
    for (std::string_view pos : processing::WM_POSITIONS)
        wm_pos_combo->addItem(QString::fromUtf8(pos.data(), qsizetype(pos.size())));
    wm_margin_spin = _spin(0, 500, 30, 5, 66, QStringLiteral(" px"));
    r4->addWidget(label(QStringLiteral("파일")));
    r4->addWidget(wm_edit, 1);
    r4->addWidget(browse_wm);
    r4->addWidget(label(QStringLiteral("크기")));
    r4->addWidget(wm_width_spin);
    r4->addWidget(label(QStringLiteral("농도")));
    r4->addWidget(wm_op_spin);
    r4->addWidget(label(QStringLiteral("위치")));
    r4->addWidget(wm_pos_combo);
    r4->addWidget(label(QStringLiteral("여백")));
    r4->addWidget(wm_margin_spin);
    col->addLayout(r4);

    auto* r5 = new QHBoxLayout;
    r5->addStretch(1);
    auto* save = new QPushButton(QStringLiteral("변환 후 저장"));
    save->setObjectName(QStringLiteral("Primary"));
    connect(save, &QPushButton::clicked, this, &PasteSavePage::save_all);
    r5->addWidget(save);
    col->addLayout(r5);
    return card;
}

void PasteSavePage::_browse_watermark() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("워터마크 이미지 선택"), QString(),
                                                      QStringLiteral("이미지 (*.png *.jpg *.jpeg *.bmp *.gif)"));
    if (!path.isEmpty()) wm_edit->setText(path);
}

void PasteSavePage::_browse_folder() {
    const QString current = folder_edit->text();
    const QString start = current.isEmpty() ? QString::fromStdString(_default_folder()) : current;
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("저장 폴더 선택"), start);
    if (!dir.isEmpty()) folder_edit->setText(dir);
}

// ---- input ----

void PasteSavePage::paste_from_clipboard() {
    guarded(this, QStringLiteral("붙여넣기"), ADD_FAILED, [this] {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        const QImage image = clipboard->image();
        if (!image.isNull()) {
            _add(imaging::qimage_to_pil(image));
            return;
        }
        const QMimeData* mime = clipboard->mimeData();
        if (mime && mime->hasUrls()) {
            _add_paths(local_paths(mime->urls()));
            return;
        }
        QMessageBox::information(
            this, QStringLiteral("붙여넣기"),
            QStringLiteral("클립보드에 이미지가 없습니다. Win + Shift + S로 캡처한 뒤 다시 시도하세요."));
    });
}

void PasteSavePage::_capture_region() {
    QPointer<QWidget> win = window();
    win->showMinimized();
    // The window needs a moment to leave the screen before the overlay shows it.
    QTimer::singleShot(280, this, [this, win] { _start_region(win); });
}

void PasteSavePage::_start_region(QPointer<QWidget> window) {
    QPointer<PasteSavePage> self = this;
    _overlay = capture::capture_region([self, window](std::optional<raster::Image> image) {
        if (self) self->_on_captured(std::move(image), window);
    });
}

void PasteSavePage::_capture_full() {
    QPointer<QWidget> win = window();
    win->showMinimized();
    QTimer::singleShot(280, this, [this, win] {
        guarded(this, QStringLiteral("전체 캡처"), ADD_FAILED, [&] { _on_captured(capture::capture_full(), win); });
    });
}

void PasteSavePage::_on_captured(std::optional<raster::Image> image, QPointer<QWidget> window) {
    if (window) {
        window->showNormal();
        window->raise();
        window->activateWindow();
    }
    if (image) guarded(this, QStringLiteral("영역 캡처"), ADD_FAILED, [&] { _add(*image); });
}

void PasteSavePage::add_files_dialog() {
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, QStringLiteral("사진 파일 선택"), QString(), IMAGE_FILTER);
    if (!paths.isEmpty()) _add_paths(paths);
}

void PasteSavePage::_add_paths(const QStringList& paths) {
    int added = 0;
    const bool finished = guarded(this, QStringLiteral("사진 추가"), ADD_FAILED, [&] {
        for (const QString& path : paths) {
            if (path.isEmpty() || !has_image_ext(path.toStdString()) || !QFileInfo(path).isFile()) continue;
            try {
                _add(imaging::open_image(to_path(path)));
                ++added;
            } catch (const raster::Error&) {
                // Gone, unreadable or not a picture: left out without a word.
            }
        }
    });
    if (finished && added == 0 && !paths.isEmpty())
        QMessageBox::information(this, QStringLiteral("사진 추가"), QStringLiteral("지원하는 이미지 파일이 없습니다."));
}

void PasteSavePage::_add(const raster::Image& image) {
    // The thumbnail first: should it fail, the list and the gallery stay in step.
    const QIcon icon(imaging::pil_to_qpixmap(image));
    images.push_back(image);
    auto* item = new QListWidgetItem(icon, caption(int(images.size()), image));
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    list->addItem(item);
    _refresh_count();
}

void PasteSavePage::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (mime && (mime->hasUrls() || mime->hasImage())) event->acceptProposedAction();
}

void PasteSavePage::dropEvent(QDropEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (!mime) return;
    event->acceptProposedAction();
    if (mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (!image.isNull())
            guarded(this, QStringLiteral("사진 추가"), ADD_FAILED, [&] { _add(imaging::qimage_to_pil(image)); });
    }
    if (mime->hasUrls()) _add_paths(local_paths(mime->urls()));
}

// ---- the list ----

std::vector<int> PasteSavePage::_marked_rows() const {
    std::vector<int> rows;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) rows.push_back(i);
    if (rows.empty())
        for (QListWidgetItem* item : list->selectedItems()) rows.push_back(list->row(item));
    return rows;
}

void PasteSavePage::_rotate_selected(bool clockwise) {
    guarded(this, QStringLiteral("회전"), QStringLiteral("사진을 돌리는 중 문제가 발생했습니다."), [&] {
        for (int row : _marked_rows()) {
            if (row < 0 || row >= int(images.size())) continue;
            raster::Image turned =
                clockwise ? raster::rotate270(images[size_t(row)]) : raster::rotate90(images[size_t(row)]);
            const QIcon icon(imaging::pil_to_qpixmap(turned));
            images[size_t(row)] = std::move(turned);
            list->item(row)->setIcon(icon);
        }
    });
    _renumber();
}

void PasteSavePage::_remove_selected() {
    std::vector<int> rows = _marked_rows();
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows) {
        if (row < 0 || row >= int(images.size())) continue;
        delete list->takeItem(row);
        images.erase(images.begin() + row);
    }
    _renumber();
}

void PasteSavePage::clear_all() {
    images.clear();
    list->clear();
    _refresh_count();
}

void PasteSavePage::_renumber() {
    for (int i = 0; i < list->count() && i < int(images.size()); ++i)
        list->item(i)->setText(caption(i + 1, images[size_t(i)]));
    _refresh_count();
}

void PasteSavePage::_refresh_count() { count_label->setText(QStringLiteral("%1장").arg(images.size())); }

// ---- output ----

void PasteSavePage::save_all() {
    guarded(this, QStringLiteral("저장"), QStringLiteral("저장 중 문제가 발생했습니다."), [this] { _save_all(); });
}

void PasteSavePage::_save_all() {
    const std::optional<SaveTarget> target =
        _begin_save(this, images.empty(), folder_edit->text(), &_default_folder, keyword_edit->text());
    if (!target) return;
    const std::string format = format_combo->currentText().toStdString();
    const int quality = quality_spin->value();
    const bool optimize = reduce_chk->isChecked();

    processing::ImageOptions opt;
    const QString mark = wm_edit->text().trimmed();
    if (!mark.isEmpty()) {
        if (QFileInfo(mark).isFile()) {
            try {
                opt.watermark = imaging::open_image(to_path(mark));
            } catch (const raster::Error&) {
                QMessageBox::warning(this, QStringLiteral("워터마크"),
                                     QStringLiteral("워터마크 파일을 열 수 없습니다."));
                return;
            }
        } else {
            opt.watermark = processing::text_to_watermark(mark.toStdString());
        }
    }
    opt.target_height = height_spin->value();
    opt.border_width = border_spin->value();
    opt.flip_horizontal = flip_chk->isChecked();
    opt.random_crop = crop_chk->isChecked();
    opt.brightness = bright_spin->value() / 100.0;
    opt.sharpness = sharp_combo->currentText().toStdString();
    opt.wm_width = wm_width_spin->value();
    opt.wm_opacity = wm_op_spin->value();
    opt.wm_position = wm_pos_combo->currentText().toStdString();
    opt.wm_margin = wm_margin_spin->value();

    const int saved = write_numbered(
        images, target->folder.toStdString(), target->stem, extension_for(format), [&](const raster::Image& picture) {
            return encode_output(processing::process_image(picture, opt), format, quality, optimize);
        });
    _end_save(this, target->folder, saved);
}

}  // namespace features::paste_save
