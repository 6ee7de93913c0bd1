/*
 * Builds the page for converting many pictures at once and carries a run from the input list to
 * the result message. Files from dialogs, folders and drops pass through _add, and a pasted or
 * dropped image is first written as a PNG so that it can join the same list of paths. _files and
 * the rows of _list must stay in step, because removal uses one row number for both. _run reads
 * the options and prepares the watermark, then _start creates the worker, either directly or from
 * the callback that delivers the opened watermark picture. The worker's signals drive the progress
 * display until _on_done makes the page ready for another run.
 */
#include "features/batch/ui/batch_page.h"

#include "core/image_kinds.h"
#include "core/jobs.h"
#include "core/paths.h"
#include "platform/platform.h"
#include "promotions/ui/ad_interstitial.h"
#include "raster/codec.h"
#include "raster/convert.h"
#include "raster/formats.h"
#include "toolkit/imaging_qt.h"
#include "toolkit/imaging_resize.h"
#include "widgets/flow_layout.h"
#include "widgets/page_scaffold.h"
#include "widgets/qt_helpers.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace features::batch {

using core::paths::to_path;

using widgets::qt_helpers::run_action;
namespace scaffold = widgets::page_scaffold;

namespace {

QSpinBox* spin(int lo, int hi, int value, int min_width, const QString& suffix) {
    auto* s = new QSpinBox;
    // The range has to come before the value: a new QSpinBox spans 0 to 99 and setValue clamps to
    // the range in force, so a value of 100 would be cut to 99.
    s->setRange(lo, hi);
    s->setValue(value);
    s->setSingleStep(1);
    s->setSuffix(suffix);
    s->setMinimumWidth(min_width);
    return s;
}

const QString ADD_FAILED = QStringLiteral("파일을 추가하는 중 문제가 발생했습니다.");

}  // namespace

// The base class is told to take dropped files and images as well as pastes, which arrive in
// dropped() and pasted(). The list card has the only stretch factor, so it takes the spare height
// when the window grows.
BatchPage::BatchPage() : Page({.drops = scaffold::Takes::FilesAndImages, .paste = true}) {
    QVBoxLayout* root = scaffold::page_column(this);
    root->addWidget(_header());
    root->addWidget(_list_card(), 1);
    root->addWidget(_options());
}

QFrame* BatchPage::_header() {
    return header({.title = QStringLiteral("일괄 배치"),
                   .hint = QStringLiteral("여러 이미지 파일을 한 번에 리사이즈·포맷 변환·워터마크 처리합니다.")})
        .frame;
}

QFrame* BatchPage::_list_card() {
    const scaffold::Card c = scaffold::column_card({20, 16, 8});
    QVBoxLayout* col = c.column;

    QHBoxLayout* row = scaffold::row();
    scaffold::add_buttons(row, this,
                          {{QStringLiteral("붙여넣기"), "Primary", [this] { _paste(); }},
                           {QStringLiteral("파일 추가"), "Secondary", [this] { _add_files(); }},
                           {QStringLiteral("폴더 추가"), "Secondary", [this] { _add_folder(); }},
                           {QStringLiteral("선택 삭제"), "Secondary", [this] { _remove_selected(); }},
                           {QStringLiteral("전체 삭제"), "Secondary", [this] { _clear(); }}});
    row->addSpacing(8);
    // The starting text matches the empty _files; afterwards _refresh_count rewrites it whenever
    // the list changes.
    _count = scaffold::muted(QStringLiteral("0개"));
    row->addWidget(_count);
    row->addStretch(1);
    col->addLayout(row);

    _list = new QListWidget;
    _list->setObjectName(QStringLiteral("files"));
    // Highlighting rows is the second way to choose what to remove; _remove_selected looks at it
    // only when no row is ticked.
    _list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    col->addWidget(_list, 1);
    // The key runs the same slot as the remove button, so ticked rows take precedence over
    // highlighted ones here too. The list is the shortcut's parent and deletes it.
    auto* del = new QShortcut(QKeySequence::Delete, _list);
    connect(del, &QShortcut::activated, this, &BatchPage::_remove_selected);

    col->addWidget(
        scaffold::muted(QStringLiteral("%1 키로 캡처 후 Ctrl+V로 붙여넣거나, 파일/폴더를 여기로 드래그하세요.")
                            .arg(platform::capture_shortcut())));
    return c.frame;
}

QFrame* BatchPage::_options() {
    const scaffold::Card c = scaffold::column_card(scaffold::OPTIONS);
    QVBoxLayout* col = c.column;

    // The options wrap where the window is narrow.
    auto* r1 = new widgets::flow_layout::FlowLayout(10);
    _height = spin(0, 6000, 0, 88, QStringLiteral(" px"));
    _height->setObjectName(QStringLiteral("height"));
    _height->setToolTip(QStringLiteral("0 = 원본 크기 유지"));
    _fmt = new QComboBox;
    _fmt->setObjectName(QStringLiteral("format"));
    // The rows must be in the combo before name_quality runs below, since it reads the id of the
    // current row.
    widgets::qt_helpers::fill_combo(_fmt, save::formats::OUTPUTS);
    _quality = spin(50, 100, DEFAULT_QUALITY, 72, QStringLiteral(" %"));
    _quality->setObjectName(QStringLiteral("quality"));
    _border = spin(0, 60, 0, 96, QStringLiteral(" px"));
    _border->setObjectName(QStringLiteral("border"));
    _border->setPrefix(QStringLiteral("테두리 "));
    _flip = new QCheckBox(QStringLiteral("좌우 반전"));
    _flip->setObjectName(QStringLiteral("flip"));
    // The quality's label names the format it acts on.
    _quality_label = new QLabel;
    _quality_label->setObjectName(QStringLiteral("quality_label"));
    const auto name_quality = [this] {
        using save::formats::Output;
        const Output out = widgets::qt_helpers::combo_id<Output>(_fmt);
        // JPEG and WebP put their own label in front of the word for quality; any other output
        // shows the word alone. The label is passed with its length, so it needs no terminating
        // null.
        _quality_label->setText(out == Output::Jpeg || out == Output::Webp
                                    ? QString::fromUtf8(save::formats::row(out).label.data(),
                                                        qsizetype(save::formats::row(out).label.size())) +
                                          QStringLiteral(" 품질")
                                    : QStringLiteral("품질"));
    };
    // The connection below reacts only to later changes of the index, so without this first call
    // the label would stay blank until the user picked another format.
    name_quality();
    connect(_fmt, &QComboBox::currentIndexChanged, this, name_quality);
    scaffold::add_options(r1, {{QStringLiteral("세로"), _height},
                               {QStringLiteral("형식"), _fmt},
                               {{}, scaffold::together({_quality_label, _quality})},
                               {{}, _border},
                               {{}, _flip}});
    col->addLayout(r1);

    QHBoxLayout* r2 = scaffold::row();
    _wm_chk = new QCheckBox(QStringLiteral("워터마크"));
    _wm_chk->setObjectName(QStringLiteral("watermark"));
    _wm_edit = new QLineEdit;
    _wm_edit->setObjectName(QStringLiteral("watermark_source"));
    _wm_edit->setPlaceholderText(QStringLiteral("워터마크 PNG 경로, 또는 텍스트 입력(예: ⓒ내블로그)"));
    _wm_pos = new QComboBox;
    _wm_pos->setObjectName(QStringLiteral("watermark_position"));
    widgets::qt_helpers::fill_combo(_wm_pos, save::processing::WM_POSITIONS);
    scaffold::add_options(r2, {{{}, _wm_chk}, {{}, _wm_edit, 1}});
    // The row is filled from left to right, so adding the button between the two add_options calls
    // places it beside the watermark field and before the position choice.
    scaffold::add_buttons(r2, this, {{QStringLiteral("찾기"), "Secondary", [this] { _browse_wm(); }}});
    scaffold::add_options(r2, {{QStringLiteral("위치"), _wm_pos}});
    col->addLayout(r2);

    QHBoxLayout* r3 = scaffold::row();
    _keyword = new QLineEdit;
    _keyword->setObjectName(QStringLiteral("keyword"));
    _keyword->setPlaceholderText(QStringLiteral("비우면 원본 이름"));
    _keyword->setMaximumWidth(150);
    _keyword->setToolTip(QStringLiteral("입력하면 '키워드1, 키워드2 …' 로 저장됩니다"));
    _folder = new QLineEdit;
    _folder->setObjectName(QStringLiteral("folder"));
    // The helper receives a function instead of a finished string, so the default folder can be
    // worked out again whenever it is called.
    widgets::qt_helpers::follow_save_root(_folder, [] { return core::paths::to_qstring(detail::default_folder()); });
    scaffold::add_options(r3, {{QStringLiteral("파일명"), _keyword}, {QStringLiteral("저장 폴더"), _folder, 1}});
    // back() picks the last button of this list, the one that starts the run. A button added after
    // it would become _process_btn instead, and _start would then disable the wrong one.
    _process_btn = scaffold::add_buttons(r3, this,
                                        {{QStringLiteral("찾기"), "Secondary", [this] { _browse_folder(); }},
                                         {QStringLiteral("일괄 처리"), "Primary", [this] { _run(); }}})
                      .back();
    col->addLayout(r3);

    _bar = new QProgressBar;
    _bar->setObjectName(QStringLiteral("progress"));
    // The bar takes part in the layout but stays hidden until _start shows it; _on_done hides it
    // again.
    _bar->hide();
    col->addWidget(_bar);
    _status = scaffold::muted(QString());
    col->addWidget(_status);
    return c.frame;
}

// ---- input ----

void BatchPage::_add(const QStringList& paths) {
    // Every input route ends here. A path that passes both tests is appended to _files and to
    // _list in the same step, which keeps entry i and row i the same file. Paths that fail are
    // skipped without a message.
    for (const QString& path : paths) {
        if (!IMG_EXT.contains(core::paths::extension_of(core::paths::to_path(path)))) continue;
        // A path that occurs twice in one call is also caught, because its first occurrence is
        // already in _files when the second is tested.
        if (!core::paths::is_file(path) || _files.contains(path)) continue;
        _files.append(path);
        auto* item = new QListWidgetItem(core::paths::shown(core::paths::file_name_of(path)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Qt draws a check box only for an item that has a check state, so the flag alone would
        // not show one.
        item->setCheckState(Qt::Unchecked);
        _list->addItem(item);
    }
    _refresh_count();
}

void BatchPage::_add_files() {
    // A cancelled dialog returns an empty list, for which _add merely refreshes the count.
    _add(QFileDialog::getOpenFileNames(this, QStringLiteral("이미지 선택"), QString(),
                                       core::image_kinds::dialog_filter(core::image_kinds::Kind::Picture)));
}

QStringList BatchPage::_entries_of(const QString& dir) {
    // By name, as a file manager shows the folder: the order a keyword's
    // numbers follow. (The file system's own order is a hash order on Linux.)
    QStringList out;
    std::error_code ec;
    for (const std::filesystem::path& entry : core::paths::folder_entries_by_name(to_path(dir), ec))
        out << core::paths::to_qstring(entry);
    // A read error is reported, yet the entries collected so far are still returned and the caller
    // adds them. Nothing is filtered by type here; that is left to _add.
    if (ec)
        widgets::qt_helpers::report_failure(this, QStringLiteral("폴더 추가"), QStringLiteral("폴더를 읽을 수 없습니다."),
                                          std::system_error(ec));
    return out;
}

void BatchPage::_add_folder() {
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("폴더 선택"));
    // An empty string means the dialog was cancelled.
    if (!dir.isEmpty()) run_action(this, QStringLiteral("폴더 추가"), ADD_FAILED, [&] { _add(_entries_of(dir)); });
}

void BatchPage::_paste() { paste_clipboard(); }

void BatchPage::pasted(const scaffold::Delivery& delivery) {
    run_action(this, QStringLiteral("붙여넣기"), ADD_FAILED, [&] {
        // An image wins over paths: when the clipboard offers both, only the image is added. The
        // return leaves the lambda, so the message below appears only when there is neither an
        // image nor a path.
        if (!delivery.image.isNull()) return _add_pil(toolkit::imaging::qimage_to_pil(delivery.image));
        if (!delivery.paths.isEmpty()) return _add(delivery.paths);
        QMessageBox::information(this, QStringLiteral("붙여넣기"),
                                 QStringLiteral("클립보드에 이미지가 없습니다. %1 키로 캡처한 뒤 다시 시도하세요.")
                                     .arg(platform::capture_shortcut()));
    });
}

void BatchPage::_add_pil(const raster::Image& img) {
    // Declared outside the try block so that the handler can delete a partly written file. It is
    // still empty if paste_dir() itself threw, and then there is nothing to delete.
    QString path;
    try {
        // The first eight hex digits of a random UUID keep pastes apart, as in paste_1a2b3c4d.png.
        // WithoutBraces matters, since an opening brace would otherwise take one of the eight
        // places.
        const QString name = QStringLiteral("paste_") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) +
                             QStringLiteral(".png");
        path = core::paths::to_qstring(detail::paste_dir()) + QLatin1Char('/') + name;
        raster::save(raster::convert(img, raster::Mode::RGBA), to_path(path),
                     {.format = raster::formats::codec(raster::formats::Format::Png)});
    } catch (const std::exception& e) {
        if (!path.isEmpty()) QFile::remove(path);
        detail::release_paste_dir();
        widgets::qt_helpers::report_failure(this, QStringLiteral("붙여넣기"), QStringLiteral("임시 저장에 실패했습니다."),
                                          e);
        return;
    }
    // Being listed in _temp_paste marks the file as the page's own. Removal deletes only such
    // files from disk; for the user's pictures it drops just the list entry.
    _temp_paste.append(path);
    _add({path});
}

void BatchPage::dropped(const scaffold::Delivery& delivery) {
    run_action(this, QStringLiteral("파일 추가"), ADD_FAILED, [&] {
        // Unlike a paste, a drop that carries both an image and paths adds both, so there is no
        // early return.
        if (!delivery.image.isNull()) _add_pil(toolkit::imaging::qimage_to_pil(delivery.image));
        if (!delivery.paths.isEmpty()) {
            QStringList paths;
            for (const QString& path : delivery.paths) {
                // A folder is replaced by its direct entries at the place where it stood in the
                // drop. The combined list goes to _add in one call, which keeps the order and
                // refreshes the count once.
                if (core::paths::is_folder(path))
                    paths << _entries_of(path);
                else
                    paths << path;
            }
            _add(paths);
        }
    });
}

// ---- removal ----

void BatchPage::_remove_selected() {
    // Ticked rows are taken first, and the highlight counts only if nothing is ticked. With rows 1
    // and 3 ticked and row 2 highlighted, rows 1 and 3 go and row 2 stays.
    std::vector<int> rows;
    for (int i = 0; i < _list->count(); ++i)
        if (_list->item(i)->checkState() == Qt::Checked) rows.push_back(i);
    if (rows.empty())
        for (QListWidgetItem* item : _list->selectedItems()) rows.push_back(_list->row(item));
    // Rows are removed from the highest down so that the remaining numbers stay valid: taking row
    // 1 before row 3 would turn the old row 3 into row 2. The sort also brings equal numbers
    // together, which std::unique needs.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows) {
        if (row < 0 || row >= _files.size()) continue;
        // takeItem hands ownership of the item to the caller, so it must be deleted here. The
        // matching _files entry is taken right after it to keep both lists aligned.
        delete _list->takeItem(row);
        const QString path = _files.takeAt(row);
        // removeAll returns how many entries matched, so the file is deleted only if the page
        // created it.
        if (_temp_paste.removeAll(path) > 0) QFile::remove(path);
    }
    detail::release_paste_dir();
    _refresh_count();
}

void BatchPage::_clear() {
    _files.clear();
    _list->clear();
    _refresh_count();
    _cleanup_temp();
}

void BatchPage::_cleanup_temp() {
    // The result of remove is ignored, so a file that is already gone does not stop the rest of
    // the cleanup.
    for (const QString& path : _temp_paste) QFile::remove(path);
    _temp_paste.clear();
    detail::release_paste_dir();
}

void BatchPage::_refresh_count() { _count->setText(QString::number(_files.size()) + QStringLiteral("개")); }

// ---- options ----

void BatchPage::_browse_wm() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("워터마크 선택"), QString(),
                                     core::image_kinds::dialog_filter(core::image_kinds::Kind::Watermark));
    // Cancelling the dialog gives an empty path, and the text already in the field is kept.
    if (!path.isEmpty()) _wm_edit->setText(path);
}

void BatchPage::_browse_folder() {
    // The dialog opens at the folder now in the field, and cancelling leaves that folder
    // unchanged.
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("저장 폴더"), _folder->text());
    if (!dir.isEmpty()) _folder->setText(dir);
}

// ---- the run ----

void BatchPage::_run() {
    if (_files.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("일괄 처리"), QStringLiteral("이미지 파일을 추가해 주세요."));
        return;
    }
    run_action(this, QStringLiteral("일괄 처리"), QStringLiteral("일괄 처리를 시작하지 못했습니다."), [this] {
        QString out = _folder->text().trimmed();
        // A blank field falls back to the default folder, so the steps below always have a path to
        // work with.
        if (out.isEmpty()) out = core::paths::to_qstring(detail::default_folder());
        std::error_code ec;
        // A folder that already exists is not an error for create_directories; ec is set only when
        // the path cannot be made into a folder.
        std::filesystem::create_directories(to_path(out), ec);
        if (ec) {
            widgets::qt_helpers::report_failure(this, QStringLiteral("폴더"), QStringLiteral("폴더를 만들 수 없습니다."),
                                              std::system_error(ec));
            return;
        }

        // These options are fixed now and travel with the run, even if it has to wait for the
        // watermark. Format and quality are read later, in _start.
        save::processing::ImageOptions opt;
        opt.target_height = _height->value();
        opt.border_width = _border->value();
        opt.flip_horizontal = _flip->isChecked();
        opt.wm_position = widgets::qt_helpers::combo_id<save::processing::WmPosition>(_wm_pos);

        const QString word = _keyword->text().trimmed();
        // An empty keyword skips sanitize and stays empty, the case in which the field's
        // placeholder promises the original names.
        const std::string clean = word.isEmpty() ? std::string() : toolkit::imaging::sanitize(word.toStdString());

        const QString mark = _wm_edit->text().trimmed();
        // A ticked box with a blank source counts as no watermark, and the run goes on. Otherwise
        // text that names an existing file is opened as a picture, and any other text is itself
        // drawn as the mark.
        if (_wm_chk->isChecked() && !mark.isEmpty()) {
            if (core::paths::is_file(mark)) {
                // A watermark the user named but that cannot be used stops the
                // run: pictures saved without it would have to be made again.
                _wm_opener.open(
                    {mark},
                    [this, opt, out, clean](const raster::Image& watermark, const QString&) mutable {
                        // The lambda holds its own copies of the options, folder and keyword
                        // because _run has returned by the time the picture is decoded. It is
                        // mutable so that its copy can take the watermark and then be moved on.
                        opt.watermark = watermark;
                        // The run_action around _run is over by now, so a failure while starting
                        // needs a wrapper of its own.
                        run_action(this, QStringLiteral("일괄 처리"),
                                   QStringLiteral("일괄 처리를 시작하지 못했습니다."),
                                   [&] { _start(out, std::move(opt), clean); });
                    },
                    [this](const std::exception& e) {
                        widgets::qt_helpers::report_failure(this, QStringLiteral("워터마크"),
                                                            QStringLiteral("워터마크 이미지를 열 수 없습니다."), e);
                    });
                // The callback starts the run from here on; falling through would start one at
                // once without the picture.
                return;
            }
            opt.watermark = save::processing::text_to_watermark(mark.toStdString());
        }
        _start(out, std::move(opt), clean);
    });
}

void BatchPage::_start(const QString& out, save::processing::ImageOptions opt, const std::string& keyword) {
    if (_files.isEmpty()) return;  // emptied while the watermark opened
    auto worker = std::make_shared<BatchWorker>(_files, std::move(opt), core::paths::to_path(out),
                                                widgets::qt_helpers::combo_id<save::formats::Output>(_fmt),
                                                _quality->value(), keyword);
    // The signals are connected before start(), so no early report is lost.
    connect(worker.get(), &BatchWorker::progress, _status, &QLabel::setText);
    // Naming _bar as the context makes Qt run the lambda in the GUI thread; without a context it
    // would run in the thread that emits the signal. The second argument is not needed because the
    // range is set below.
    connect(worker.get(), &BatchWorker::tick, _bar, [this](int position, int) { _bar->setValue(position); });
    connect(worker.get(), &BatchWorker::done, this, &BatchPage::_on_done);
    // Held by the page until the next run and by the keep-alive until its
    // thread has ended, so it is never destroyed while it runs; closing
    // the window waits for the files it writes.
    _worker = core::jobs::keep_writing(worker, this);

    // The button stays disabled until _on_done, so it cannot start a second run that would replace
    // _worker during this one.
    _process_btn->setEnabled(false);
    // One step per file: with 12 files the bar is full at 12. The check at the top rules out a
    // range of 0 to 0, which Qt shows as a busy indicator without progress.
    _bar->setRange(0, int(_files.size()));
    _bar->setValue(0);
    _bar->show();
    _worker->start();
}

void BatchPage::_on_done(int ok, int fail) {
    // The controls are reset before the message box, which blocks this function until the user
    // closes it.
    _process_btn->setEnabled(true);
    _bar->hide();
    _status->clear();
    QMessageBox::information(this, QStringLiteral("처리 완료"),
                             QStringLiteral("%1개 완료, %2개 실패\n%3").arg(ok).arg(fail).arg(_folder->text()));
    // Comes after the message box has closed, and only if at least one file succeeded.
    if (ok > 0) promotions::ad_interstitial::maybe_show_interstitial(this);
}

}  // namespace features::batch
