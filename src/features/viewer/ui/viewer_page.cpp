/*
 * Shows the photos of one folder as a list beside a large preview, and prints, copies or converts
 * the one selected. Opening or dropping a folder fills the path list and the rows together, and a
 * change of the current row starts a loader whose result becomes the current photo. The preview,
 * printing, copying and saving all read that one image, so an empty image means there is nothing
 * to act on. Decoding runs in a worker, while the widgets are touched from the page's own code.
 */
#include "features/viewer/ui/viewer_page.h"

#include "core/paths.h"
#include "save/formats.h"
#include "save/savedir.h"
#include "save/ui/save_flow.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_qt.h"
#include "widgets/page_scaffold.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QEvent>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <system_error>

namespace features::viewer {

namespace scaffold = widgets::page_scaffold;

ViewerPage::ViewerPage() : Page({}) {
    QVBoxLayout* root = scaffold::page_column(this, {24, 20, 12});
    root->addWidget(_header());
    // _header() has to run before this line, because it creates the format box.
    _fmt->setObjectName(QStringLiteral("format"));

    auto* body = new QHBoxLayout;
    body->setSpacing(14);
    _list = new QListWidget;
    _list->setObjectName(QStringLiteral("photos"));
    _list->setMaximumWidth(280);
    // Clicks, arrow keys, _step() and _load_folder() all reach _select() through this signal, so
    // none of them loads a photo itself.
    connect(_list, &QListWidget::currentRowChanged, this, [this](int row) { _select(row); });
    body->addWidget(_list);
    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    _preview = new QLabel(QStringLiteral("폴더를 열어 사진을 넘겨보세요. RAW(카메라 원본)도 열립니다."));
    _preview->setObjectName(QStringLiteral("preview"));
    _preview->setAlignment(Qt::AlignCenter);
    _preview->setStyleSheet(QStringLiteral("QLabel{background:") + widgets::theme::SURFACE_ALT +
                           QStringLiteral(";border:1px solid ") + widgets::theme::BORDER +
                           QStringLiteral(";border-radius:12px;color:") + widgets::theme::TEXT_MUTED + QStringLiteral(";}"));
    // The view takes the room the layout gives it: the photo it shows never
    // holds it large, and is scaled again to every new size of the view.
    _preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    _preview->setMinimumSize(120, 120);
    _preview->installEventFilter(this);
    right->addWidget(_preview, 1);
    _info = scaffold::muted(QString());
    right->addWidget(_info);
    body->addLayout(right, 1);
    root->addLayout(body, 1);
}

QString ViewerPage::info_text() const { return _info->text(); }

QFrame* ViewerPage::_header() {
    const scaffold::Header head =
        header({.title = QStringLiteral("사진 뷰어 · 인쇄"),
                .hint = QStringLiteral("폴더를 열어 사진을 큰 화면으로 넘겨보고, EXIF 정보 확인·인쇄·클립보드 복사. "
                                       "RAW(CR2·NEF·ARW·DNG 등 카메라 원본)도 열립니다."),
                .margins = {24, 16, 6},
                .wrap_hint = true,
                .gap = 4,
                .buttons = {{QStringLiteral("폴더 열기"), "Primary", [this] { _open_folder(); }},
                            {QStringLiteral("◀ 이전"), "Secondary", [this] { _step(-1); }},
                            {QStringLiteral("다음 ▶"), "Secondary", [this] { _step(1); }},
                            {QStringLiteral("🖨 인쇄"), "Secondary", [this] { _print(); }},
                            {QStringLiteral("클립보드 복사"), "Secondary", [this] { _copy(); }}}});
    QHBoxLayout* row = head.row;
    _fmt = new QComboBox;
    using save::formats::Format;
    widgets::qt_helpers::fill_combo(_fmt, save::formats::choices(std::array{Format::Jpeg, Format::Png, Format::Webp}));
    _fmt->setToolTip(QStringLiteral("이 형식으로 변환해 저장합니다"));
    row->addWidget(_fmt);
    // The button is kept because _save() hands it to run_save().
    _save_button =
        scaffold::add_buttons(row, this, {{QStringLiteral("이 형식으로 저장"), "Secondary", [this] { _save(); }}}).front();
    row->addStretch(1);
    return head.frame;
}

void ViewerPage::_open_folder() {
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("사진 폴더 선택"));
    // A cancelled dialog gives an empty string, which leaves the present folder in place.
    if (!folder.isEmpty()) _load_folder(folder);
}

void ViewerPage::_load_folder(const QString& folder) {
    // No value and an empty list differ: without a value the old list and photo stay, while an
    // empty list replaces them and shows the message below.
    const std::optional<QStringList> paths = detail::photo_paths(folder);
    if (!paths) return;
    // The paths are replaced before any row is selected, since setCurrentRow(0) runs _select() at
    // once and that indexes _paths by row.
    _paths = *paths;
    _list->clear();
    for (const QString& p : _paths) _list->addItem(detail::row_label(p));
    if (!_paths.isEmpty()) {
        _list->setCurrentRow(0);
    } else {
        // Nothing is selected now, so there is no photo to act on either.
        _pil = raster::Image();
        _preview->setText(QStringLiteral("이 폴더에 이미지가 없습니다."));
    }
}

void ViewerPage::_step(int delta) {
    if (_paths.isEmpty()) return;
    const int r = _list->currentRow();
    // Clamped to the list, without wrapping round. With 5 photos and row 4 current, a step of 1
    // gives min(4, 5) = 4; the row does not change, so no signal comes and nothing is loaded
    // again. With no current row (-1), a step back gives -2, which becomes row 0.
    _list->setCurrentRow(std::max(0, std::min(int(_paths.size()) - 1, r + delta)));
}

void ViewerPage::_select(int row) {
    // The row is -1 when the list has no current item.
    if (row < 0 || row >= _paths.size()) return;
    // A load of an earlier selection is not waited for: it is told to stop and
    // what it still delivers is dropped below.
    if (_worker) _worker->cancel();
    const QString path = _paths[row];
    QString text = QStringLiteral("불러오는 중...");
    if (toolkit::imaging::is_raw(core::paths::to_path(path))) text += QStringLiteral("  (RAW 디코딩 — 잠시)");
    _preview->setText(text);
    // Emptied before the loader starts, so that until the new photo arrives printing, copying and
    // saving find nothing, and a resize leaves the loading text standing because _show() returns
    // early.
    _pil = raster::Image();
    _worker = widgets::qt_helpers::keep_alive(std::make_shared<LoadWorker>(path));
    // Only the latest loader's result counts: an older one that ends late is
    // dropped instead of replacing the photo of the newer selection.
    LoadWorker* mine = _worker.get();
    // Connected before start() so that no result can be missed. With the page as context the slot
    // runs in the page's thread and is dropped if the page is destroyed. `mine` is only compared
    // here, not dereferenced.
    connect(mine, &LoadWorker::ok, this, [this, mine](const raster::Image& image, const QString& p) {
        if (mine == _worker.get()) _loaded(image, p);
    });
    mine->start();
}

void ViewerPage::_loaded(const raster::Image& image, const QString& path) {
    // An empty image is how a failed load arrives here.
    if (image.empty()) {
        _preview->setText(QStringLiteral("이 파일을 열 수 없습니다."));
        _pil = raster::Image();
        return;
    }
    // Stored before _show(), which draws from _pil and not from an argument.
    _pil = image;
    _show();
    _info->setText(core::paths::shown(core::paths::file_name_of(path)) + QStringLiteral("   ·   ") +
                   detail::exif_summary(path, image));
}

void ViewerPage::_show() {
    if (_pil.empty()) return;
    const QPixmap pm = toolkit::imaging::pil_to_qpixmap(_pil);
    // Scaled from the full photo each time, so repeated resizing does not add up losses. The 10
    // pixels leave a small border, and max() keeps the box at least 1 pixel each way. A view of
    // 810 x 610 gives a box of 800 x 600, where a 3000 x 4000 photo becomes 450 x 600.
    _preview->setPixmap(pm.scaled(std::max(1, _preview->width() - 10), std::max(1, _preview->height() - 10),
                                 Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

bool ViewerPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _preview && event->type() == QEvent::Resize) _show();
    // The resize is passed on, not consumed, so the label still handles it itself.
    return Page::eventFilter(watched, event);
}

void ViewerPage::_print() {
    if (_pil.empty()) {
        QMessageBox::information(this, QStringLiteral("인쇄"), QStringLiteral("먼저 사진을 선택하세요."));
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    print_to(printer);
}

void ViewerPage::print_to(QPaintDevice& device) const {
    if (_pil.empty()) return;
    QPainter painter(&device);
    // The painter is inactive when the device could not be opened for painting; nothing is drawn
    // then.
    if (!painter.isActive()) return;
    const QRect vp = painter.viewport();
    // Fits the whole photo into the viewport without cropping, enlarging a small one. A 2000 x
    // 1000 photo on a 1000 x 1400 viewport becomes 1000 x 500 and is drawn at x 0, y (1400 - 500)
    // / 2 = 450.
    const QPixmap pm = toolkit::imaging::pil_to_qpixmap(_pil).scaled(vp.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    painter.drawPixmap((vp.width() - pm.width()) / 2, (vp.height() - pm.height()) / 2, pm);
    painter.end();
}

void ViewerPage::_copy() {
    if (_pil.empty()) return;
    // Copies the photo at its full size, not the scaled preview.
    QApplication::clipboard()->setPixmap(toolkit::imaging::pil_to_qpixmap(_pil));
    _info->setText(QStringLiteral("클립보드에 복사됨 — 다른 탭에서 Ctrl+V 로 붙여넣을 수 있어요."));
}

void ViewerPage::_save() {
    if (_pil.empty()) return;
    save::save_flow::run_save<QString>(
        this, _save_button,
        [pic = _pil, type = widgets::qt_helpers::combo_id<save::formats::Format>(_fmt)](const core::jobs::StopToken&) {
            return core::paths::to_qstring(save::savedir::save_image(pic, "convert", "변환", type));
        },
        [this](const QString& saved) {
            widgets::qt_helpers::saved_dialog(this, saved, QStringLiteral("저장했습니다.\n") + saved);
        });
}

void ViewerPage::dropped(const scaffold::Delivery& delivery) {
    // By the paths' own bytes: Qt's file classes would miss a name that is
    // not UTF-8.
    for (const QString& path : delivery.files) {
        // The first path that is a folder or an existing file decides, and the rest of the drop is
        // ignored. Paths that are neither are passed over.
        if (core::paths::is_folder(path)) {
            _load_folder(path);
            return;
        }
        std::error_code ec;
        // Made absolute first, because a bare name such as "a.jpg" has an empty parent path. The
        // error_code overloads report a failure in `ec` instead of throwing, and the loop then
        // goes on to the next path.
        const std::filesystem::path file = std::filesystem::absolute(core::paths::to_path(path), ec);
        if (!ec && std::filesystem::exists(file, ec)) {
            // A dropped file opens the folder that holds it, and _load_folder() starts at that
            // folder's first row.
            _load_folder(core::paths::to_qstring(file.parent_path()));
            return;
        }
    }
}

}  // namespace features::viewer
