/*
 * Builds a page that collects videos in a list and converts them to GIFs in one batch with ffmpeg.
 * Picked and dropped files enter through _add, links through a DownloadWorker and _on_download;
 * both paths end in _videos, from which _reload_list redraws the list widget. _convert checks the
 * settings, turns the list into jobs for a GifWorker, and _on_done reports the outcome and drops
 * the downloads that run used. _temp_files marks the entries that are downloads, so it must change
 * together with _videos. The cards have to be built before _refresh, which writes to their labels.
 */
#include "features/video_gif/ui/video_gif_page.h"

#include "core/image_kinds.h"
#include "core/jobs.h"
#include "core/paths.h"
#include "save/processing.h"
#include "save/savedir.h"
#include "widgets/flow_layout.h"
#include "widgets/page_scaffold.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace features::video_gif {

using core::paths::to_path;
namespace scaffold = widgets::page_scaffold;

namespace {

// Returned without a parent, so the caller must place it in a layout. Range and decimals come
// before the value because the spin box clamps and rounds a value to them as it is set.
QDoubleSpinBox* seconds_spin(double lo, double hi, double value) {
    auto* spin = new QDoubleSpinBox;
    spin->setRange(lo, hi);
    spin->setDecimals(1);
    spin->setValue(value);
    spin->setSuffix(QStringLiteral(" 초"));
    spin->setMinimumWidth(84);
    return spin;
}

const QString kHint = QStringLiteral("추천: 최대 길이 5초, 파일 크기 중간, 세로(9:16).");

}  // namespace

VideoGifPage::VideoGifPage() : Page({}) {
    _ffmpeg = find_ffmpeg();
    QVBoxLayout* root = scaffold::page_column(this);
    root->addWidget(_header());
    root->addWidget(_list_card(), 1);
    root->addWidget(_options_card());
    _refresh();
    // Quitting stops the child programs.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &VideoGifPage::_stop_workers);
}

VideoGifPage::~VideoGifPage() { _stop_workers(); }

// Can run twice, at aboutToQuit and again from the destructor, because the pointers are not reset.
// In the destructor it runs before the QWidget base deletes the children, so _hint still exists
// here.
void VideoGifPage::_stop_workers() {
    // Neither job is waited for: each is told to stop, which kills its child
    // program, and ends on its own, held by keep_alive; nothing it still says
    // reaches this page.
    for (core::jobs::Job* job : {static_cast<core::jobs::Job*>(_worker.get()), static_cast<core::jobs::Job*>(_dl.get())}) {
        // Null until the first conversion or download has been started.
        if (!job) continue;
        QObject::disconnect(job, nullptr, this, nullptr);
        // GifWorker::progress is connected straight to the label, so cutting the page's own
        // connections would not cut this one.
        QObject::disconnect(job, nullptr, _hint, nullptr);
        job->cancel();
    }
}

QFrame* VideoGifPage::_header() {
    const scaffold::Header head =
        header({.title = QStringLiteral("영상 → GIF"),
                .hint = QStringLiteral("MP4·MOV·WEBM 등 짧은 영상을 블로그용 GIF로 변환합니다. (최대 5개 일괄)")});
    // Left empty here; _refresh fills in the text and colour once all cards exist.
    _ffmpeg_label = scaffold::muted(QString());
    head.column->addWidget(_ffmpeg_label);
    return head.frame;
}

QFrame* VideoGifPage::_list_card() {
    const scaffold::Card card = scaffold::column_card({20, 16, 8});
    QVBoxLayout* v = card.column;

    auto* row = new QHBoxLayout;
    scaffold::add_buttons(row, this,
                          {{QStringLiteral("영상 파일 추가"), "Primary", [this] { _add_dialog(); }},
                           {QStringLiteral("선택 삭제"), "Secondary", [this] { _remove_selected(); }},
                           {QStringLiteral("전체 삭제"), "Secondary", [this] { _clear(); }}});
    row->addSpacing(8);
    _count_label = scaffold::muted(QStringLiteral("0 / 5"));
    row->addWidget(_count_label);
    row->addStretch(1);
    v->addLayout(row);

    QHBoxLayout* url_row = scaffold::row();
    _url_edit = new QLineEdit;
    _url_edit->setObjectName(QStringLiteral("url"));
    _url_edit->setPlaceholderText(QStringLiteral("링크 붙여넣기 — 틱톡 · 인스타 릴스 · 유튜브(숏츠/롱폼)"));
    connect(_url_edit, &QLineEdit::returnPressed, this, [this]() { _import_url(); });
    url_row->addWidget(_url_edit, 1);
    _url_btn = scaffold::add_buttons(url_row, this,
                                     {{QStringLiteral("URL에서 가져오기"), "Secondary", [this] { _import_url(); }}})
                   .front();
    v->addLayout(url_row);

    _list = new QListWidget;
    _list->setObjectName(QStringLiteral("videos"));
    // Selecting several rows matters to _remove_selected, which falls back to the selection when
    // no box is checked.
    _list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _list->setStyleSheet(QStringLiteral("QListWidget{background:") + widgets::theme::SURFACE_ALT +
                         QStringLiteral(";border:1px solid ") + widgets::theme::BORDER +
                         QStringLiteral(";border-radius:10px;}"));
    v->addWidget(_list, 1);
    QLabel* how = scaffold::muted(
        QStringLiteral("영상 파일을 드래그하거나, 위에 링크를 붙여넣어 가져올 수 있습니다. (다운로드한 영상은 "
                       "GIF 변환 후 자동 삭제)"));
    how->setWordWrap(true);  // a narrow window wraps it rather than widening the page
    v->addWidget(how);
    // The default shortcut context is the window, so the list itself need not have the focus.
    auto* del = new QShortcut(QKeySequence::Delete, _list);
    connect(del, &QShortcut::activated, this, [this]() { _remove_selected(); });
    return card.frame;
}

QFrame* VideoGifPage::_options_card() {
    const scaffold::Card card = scaffold::column_card(scaffold::OPTIONS);
    QVBoxLayout* v = card.column;

    auto* r1 = new widgets::flow_layout::FlowLayout(10);
    _start_spin = seconds_spin(0, 3600, 0.0);
    _start_spin->setObjectName(QStringLiteral("start"));
    _dur_spin = seconds_spin(0.5, 60, 5.0);
    _dur_spin->setObjectName(QStringLiteral("duration"));
    _size_combo = new QComboBox;
    _size_combo->setObjectName(QStringLiteral("size"));
    widgets::qt_helpers::fill_combo(_size_combo, GIF_SIZES);
    // Looked up by id rather than by position, so reordering GIF_SIZES keeps Medium as the
    // default.
    _size_combo->setCurrentIndex(_size_combo->findData(int(GifSize::Medium)));
    _layout_combo = new QComboBox;
    _layout_combo->setObjectName(QStringLiteral("layout"));
    widgets::qt_helpers::fill_combo(_layout_combo, GIF_LAYOUTS);
    scaffold::add_options(r1, {{QStringLiteral("시작"), _start_spin},
                               {QStringLiteral("최대 길이"), _dur_spin},
                               {QStringLiteral("파일 크기"), _size_combo},
                               {QStringLiteral("레이아웃"), _layout_combo}});
    v->addLayout(r1);

    QHBoxLayout* r2 = scaffold::row();
    _wm_chk = new QCheckBox(QStringLiteral("GIF 워터마크 적용"));
    _wm_chk->setObjectName(QStringLiteral("watermark_on"));
    _wm_edit = new QLineEdit;
    _wm_edit->setObjectName(QStringLiteral("watermark"));
    // One field serves both uses: resolve_watermark takes the text as a picture if it names an
    // existing file, and otherwise draws it.
    _wm_edit->setPlaceholderText(QStringLiteral("넣을 글자(예: ⓒ내블로그) 또는 로고 PNG"));
    _wm_edit->setToolTip(QStringLiteral("글자를 그냥 입력해도 됩니다. 로고 이미지를 쓰려면 [찾기]로 PNG 를 고르세요."));
    _wm_pos = new QComboBox;
    _wm_pos->setObjectName(QStringLiteral("watermark_position"));
    widgets::qt_helpers::fill_combo(_wm_pos, save::processing::WM_POSITIONS);
    _wm_pos->setCurrentIndex(0);
    scaffold::add_options(r2, {{{}, _wm_chk}, {{}, _wm_edit, 1}});
    scaffold::add_buttons(r2, this, {{QStringLiteral("찾기"), "Secondary", [this] { _browse_wm(); }}});
    scaffold::add_options(r2, {{QStringLiteral("위치"), _wm_pos}});
    v->addLayout(r2);

    QHBoxLayout* r3 = scaffold::row();
    _folder_edit = new QLineEdit;
    _folder_edit->setObjectName(QStringLiteral("folder"));
    widgets::qt_helpers::follow_save_root(_folder_edit,
                                          [] { return core::paths::to_qstring(save::savedir::folder("gif", false)); });
    scaffold::add_options(r3, {{QStringLiteral("저장 폴더"), _folder_edit, 1}});
    scaffold::add_buttons(r3, this, {{QStringLiteral("찾기"), "Secondary", [this] { _browse_folder(); }}});
    v->addLayout(r3);

    auto* r4 = new QHBoxLayout;
    _hint = scaffold::muted(kHint + QStringLiteral(" 길고 고품질일수록 용량이 커집니다."));
    _hint->setWordWrap(true);
    r4->addWidget(_hint, 1);
    _convert_btn =
        scaffold::add_buttons(r4, this, {{QStringLiteral("GIF 일괄 변환"), "Primary", [this] { _convert(); }}}).front();
    v->addLayout(r4);
    return card.frame;
}

void VideoGifPage::_add_dialog() {
    _add(QFileDialog::getOpenFileNames(this, QStringLiteral("영상 파일 선택"), QString(),
                                       core::image_kinds::dialog_filter(core::image_kinds::Kind::Video)));
}

// The limit is tested before the path, so on a full list even a duplicate or a non-video brings up
// the notice. With 3 videos listed and a limit of 5, four new ones add two; the third shows the
// notice once and ends the loop. An empty list, as from a cancelled dialog, merely redraws.
void VideoGifPage::_add(const QStringList& paths) {
    for (const QString& p : paths) {
        if (_videos.size() >= MAX_VIDEOS) {
            QMessageBox::information(this, QStringLiteral("영상"),
                                     QStringLiteral("최대 %1개까지 추가할 수 있습니다.").arg(MAX_VIDEOS));
            break;
        }
        // Duplicates are found by comparing the path text, so two spellings of one file count as
        // two videos.
        if (p.isEmpty() || !detail::is_video(p) || _videos.contains(p)) continue;
        _videos << p;
    }
    _reload_list();
    _refresh();
}

// Row i of the widget stands for _videos[i], which _remove_selected relies on; any change to
// _videos must be followed by this. A rebuild makes new items, so earlier check marks and
// selections are lost.
void VideoGifPage::_reload_list() {
    _list->clear();
    for (const QString& p : _videos) {
        // The arrow marks downloaded copies, so a new download has to be in _temp_files before the
        // list is rebuilt.
        const QString mark = _temp_files.contains(p) ? QStringLiteral("⬇  ") : QString();
        auto* item = new QListWidgetItem(mark + core::paths::shown(core::paths::file_name_of(p)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        _list->addItem(item);
    }
}

// Checked boxes take precedence: the highlighted rows count only when no box is checked.
void VideoGifPage::_remove_selected() {
    QList<int> rows;
    for (int i = 0; i < _list->count(); ++i)
        if (_list->item(i)->checkState() == Qt::Checked) rows << i;
    if (rows.isEmpty())
        for (QListWidgetItem* item : _list->selectedItems()) rows << _list->row(item);
    // Highest row first, because takeAt shifts the later entries down. For rows 1 and 3, taking 3
    // first leaves row 1 where it was; the other way round, the second take would hit the wrong
    // video. Sorting also puts equal rows side by side, as std::unique needs.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int i : rows) {
        if (i < 0 || i >= _videos.size()) continue;
        const QString path = _videos.takeAt(i);
        if (_temp_files.contains(path)) {
            // The copy goes now; its download folder stays.
            std::error_code ec;
            // Deletes from disk only what lies in a download folder; a video the user picked just
            // leaves the list.
            if (detail::is_download_copy(path) && fs::is_regular_file(to_path(path), ec)) fs::remove(to_path(path), ec);
            _temp_files.remove(path);
        }
    }
    _reload_list();
    _refresh();
}

void VideoGifPage::_clear() {
    // Must come before the clear below, since the set is the one record of which files to delete.
    _delete_temp_files(_temp_files);
    _temp_files.clear();
    _videos.clear();
    _list->clear();
    _refresh();
}

// Shows the stored ffmpeg path and does not search again, so a program installed while the page is
// open is not noticed here.
void VideoGifPage::_refresh() {
    _count_label->setText(QStringLiteral("%1 / %2").arg(_videos.size()).arg(MAX_VIDEOS));
    if (!_ffmpeg.isEmpty()) {
        _ffmpeg_label->setText(QStringLiteral("FFmpeg 확인됨: ") + _ffmpeg);
        _ffmpeg_label->setStyleSheet(QStringLiteral("color:") + widgets::theme::PRIMARY + ';');
    } else {
        _ffmpeg_label->setText(QStringLiteral("FFmpeg 필요: tools/ffmpeg.exe 를 넣거나 시스템에 설치하세요."));
        _ffmpeg_label->setStyleSheet(QStringLiteral("color:") + widgets::theme::DANGER + ';');
    }
}

void VideoGifPage::_delete_temp_files(const QSet<QString>& paths) {
    for (const QString& path : QSet<QString>(paths)) {
        // Accepts only a path exactly two levels below the download root, such as
        // root/1a2b3c4d/clip.mp4, with neither folder being a link.
        if (!detail::is_download_copy(path)) continue;
        std::error_code ec;
        const fs::path file = to_path(path);
        // A file that could not be deleted keeps its folder too. One that is already gone falls
        // through, so the empty folder it left is still removed.
        if (fs::is_regular_file(file, ec) && !fs::remove(file, ec) && ec) continue;
        const fs::path folder = file.parent_path();
        // symlink_status does not follow links, so a link standing in for the folder is not taken
        // for a directory. A folder with anything else in it stays.
        if (fs::is_directory(fs::symlink_status(folder, ec)) && fs::is_empty(folder, ec) && !ec) fs::remove(folder, ec);
        detail::remove_empty_download_root();
    }
}

void VideoGifPage::_cleanup_downloads() {
    // Downloads of the run that are still listed. If A and B were converted, B was removed by the
    // user and C arrived meanwhile, this gives A alone: B has left _temp_files and C was never in
    // _run_temp.
    const QSet<QString> gone = _temp_files & _run_temp;
    // Cleared before the early return, so no entry carries over into a later run.
    _run_temp.clear();
    if (gone.isEmpty()) return;
    _delete_temp_files(gone);
    _videos.removeIf([&](const QString& p) { return gone.contains(p); });
    _temp_files -= gone;
    _reload_list();
    _refresh();
}

void VideoGifPage::_browse_wm() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("워터마크 선택"), QString(),
                                     core::image_kinds::dialog_filter(core::image_kinds::Kind::Watermark));
    // A cancelled dialog returns an empty path, and the text already typed is kept.
    if (!path.isEmpty()) _wm_edit->setText(path);
}

void VideoGifPage::_browse_folder() {
    const QString path =
        QFileDialog::getExistingDirectory(this, QStringLiteral("저장 폴더 선택"), _folder_edit->text());
    if (!path.isEmpty()) _folder_edit->setText(path);
}

// Dropped files pass the same limit, type and duplicate checks as picked ones.
void VideoGifPage::dropped(const scaffold::Delivery& delivery) { _add(delivery.paths); }

// Every check returns before the button is disabled or a worker exists, so a refused start leaves
// the page ready for another try. The folder comes before the watermark, so a bad folder ends the
// attempt before any watermark picture is drawn.
void VideoGifPage::_convert() {
    if (_ffmpeg.isEmpty()) {
        QMessageBox::warning(
            this, QStringLiteral("FFmpeg 없음"),
            QStringLiteral("ffmpeg 를 찾을 수 없습니다.\ntools/ffmpeg.exe 를 넣거나 시스템에 설치하세요."));
        return;
    }
    if (_videos.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("변환"), QStringLiteral("변환할 영상을 추가해 주세요."));
        return;
    }
    const QString folder = _folder_edit->text().trimmed();
    std::error_code ec;
    if (folder.isEmpty())
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    else
        fs::create_directories(to_path(folder), ec);
    // Confirms that the path really is a directory, in case something else already stands under
    // that name without having raised an error.
    if (!ec && !fs::is_directory(to_path(folder), ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
        widgets::qt_helpers::report_failure(this, QStringLiteral("폴더"),
                                            QStringLiteral("저장 폴더를 만들 수 없습니다."), std::system_error(ec));
        return;
    }
    // Stays empty when the box is unticked; build_command then finds no such file and leaves out
    // the overlay.
    QString wm_path;
    if (_wm_chk->isChecked()) {
        const QString raw = _wm_edit->text().trimmed();
        wm_path = resolve_watermark(raw, watermark_dir());
        // An empty result has two causes. With text in the field, the picture could not be drawn;
        // with a blank field, there was nothing to draw, which gets its own notice below.
        if (!raw.isEmpty() && wm_path.isEmpty()) {
            QMessageBox::warning(
                this, QStringLiteral("워터마크"),
                QStringLiteral("워터마크를 만들지 못했습니다. PNG 파일을 고르거나 글자를 입력해 주세요."));
            return;
        }
        if (raw.isEmpty()) {
            QMessageBox::information(
                this, QStringLiteral("워터마크"),
                QStringLiteral("워터마크 칸이 비어 있습니다. 넣을 글자(예: ⓒ내블로그)나 PNG 파일을 "
                               "지정해 주세요."));
            return;
        }
    }
    std::vector<GifJob> jobs;
    const int total = int(_videos.size());
    // True when the watermark was drawn from text rather than chosen as a file. It decides who may
    // delete it: a drawn picture goes after the run, while the user's own logo must never be
    // removed.
    const bool made_wm = !wm_path.isEmpty() && !core::paths::is_file(_wm_edit->text().trimmed());
    try {
        for (int i = 0; i < total; ++i) {
            const QString& src = _videos[i];
            // Numbers start at 1 and are added only for a batch: three videos get the marks _01,
            // _02 and _03, a single one gets none.
            const QString out = output_path(folder, src, i + 1, total);
            // The command must end with the same path that is stored as the job's output: the
            // worker compares the two before it swaps in a temporary name. 160 is the watermark
            // width in pixels; its height follows in proportion.
            jobs.push_back({build_command(_ffmpeg, src, out, _start_spin->value(), _dur_spin->value(),
                                          widgets::qt_helpers::combo_id<GifSize>(_size_combo),
                                          widgets::qt_helpers::combo_id<GifLayout>(_layout_combo), wm_path, 160,
                                          widgets::qt_helpers::combo_id<save::processing::WmPosition>(_wm_pos)),
                            core::paths::shown(core::paths::file_name_of(src)), out, src});
        }
    } catch (const std::exception& e) {
        // No worker exists yet to clean up the drawn picture, so it is removed here.
        if (made_wm) detail::remove_drawn_watermark(wm_path);
        widgets::qt_helpers::report_failure(this, QStringLiteral("폴더"),
                                            QStringLiteral("저장할 파일 이름을 정하지 못했습니다."), e);
        return;
    }
    // Fixed at the start, because the list can change while the worker runs; _cleanup_downloads
    // compares this with the list's state at the end.
    _run_temp = QSet<QString>(_videos.begin(), _videos.end()) & _temp_files;
    _run_folder = folder;
    // Stays disabled until _on_done, so one conversion runs at a time and _worker is not replaced
    // during a run.
    _convert_btn->setEnabled(false);
    _hint->setText(QStringLiteral("변환을 시작합니다..."));
    // The previous worker has reported; the registry holds it until its run
    // has ended, and closing the window waits for the GIFs it writes.
    _worker = core::jobs::keep_writing(
        std::make_shared<GifWorker>(_ffmpeg, std::move(jobs), made_wm ? wm_path : QString()), this);
    // Both signals are connected before start, so an early report cannot be missed.
    connect(_worker.get(), &GifWorker::progress, _hint, &QLabel::setText);
    connect(_worker.get(), &GifWorker::done, this, &VideoGifPage::_on_done);
    _worker->start();
}

void VideoGifPage::_on_done(int ok, const QStringList& fails) {
    _convert_btn->setEnabled(true);
    _hint->setText(kHint);
    if (!fails.isEmpty()) {
        // The failure lines are appended after the numbers are filled in, so a percent sign in a
        // file name is not read as a placeholder.
        QMessageBox::warning(this, QStringLiteral("변환 완료"),
                             QStringLiteral("%1개 성공, %2개 실패\n\n").arg(ok).arg(fails.size()) + fails.join('\n'));
    } else if (ok > 0) {
        // The notice opens the folder the GIFs went to, even when the field
        // was edited during the run.
        widgets::qt_helpers::saved_dialog(this, _run_folder,
                                          QStringLiteral("%1개의 GIF 변환이 완료되었습니다.").arg(ok));
    }
    // Runs whatever the outcome, so the downloaded source of a failed conversion is deleted as
    // well and has to be fetched again.
    _cleanup_downloads();
}

void VideoGifPage::_import_url() {
    const QString url = _url_edit->text().trimmed();
    if (!url.toLower().startsWith(QStringLiteral("http"))) {
        QMessageBox::information(this, QStringLiteral("URL"),
                                 QStringLiteral("올바른 영상 링크(http…)를 붙여넣어 주세요."));
        return;
    }
    if (_videos.size() >= MAX_VIDEOS) {
        QMessageBox::information(this, QStringLiteral("영상"),
                                 QStringLiteral("최대 %1개까지 추가할 수 있습니다.").arg(MAX_VIDEOS));
        return;
    }
    // One download at a time: the hint already says one is under way.
    if (_downloading) return;
    // Disabling the button is not enough: Return in the link field also calls this method, and the
    // flag is what stops a second download.
    _downloading = true;
    _url_btn->setEnabled(false);
    _hint->setText(QStringLiteral("영상을 다운로드하는 중입니다... (영상 길이에 따라 시간이 걸릴 수 있어요)"));
    _dl = core::jobs::keep_alive(std::make_shared<DownloadWorker>(url, _ffmpeg));
    connect(_dl.get(), &DownloadWorker::done, this, &VideoGifPage::_on_download);
    _dl->start();
}

void VideoGifPage::_on_download(const QString& path, const QString& err) {
    // Reset first, so both success and failure allow the next download.
    _downloading = false;
    _url_btn->setEnabled(true);
    // An empty path is the sign of failure. The link stays in the field for another try; it is
    // cleared only after a success.
    if (path.isEmpty()) {
        _hint->setText(QStringLiteral("다운로드에 실패했습니다."));
        QMessageBox::warning(this, QStringLiteral("다운로드 실패"),
                             QStringLiteral("영상을 가져오지 못했습니다.\n\n") + err);
        return;
    }
    _videos << path;
    // From here on the page owns the file: it is deleted when removed from the list or after the
    // run that converts it. If a conversion is under way, this video is not part of it and waits
    // for the next.
    _temp_files.insert(path);
    _url_edit->clear();
    _reload_list();
    _refresh();
    _hint->setText(
        QStringLiteral("영상을 가져왔습니다. 옵션 확인 후 'GIF 일괄 변환'을 누르세요. (변환이 끝나면 다운로드한 원본 "
                       "영상은 자동 삭제됩니다)"));
}

}  // namespace features::video_gif
