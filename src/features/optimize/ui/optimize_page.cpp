/*
 * Gathers image paths in a list, hands them with the chosen options to a Worker, and turns its
 * signals into progress and message text. Paths come in through the file dialog or a drop, and
 * both go through one filter; the full path kept in each row's user data is what a run reads back.
 * A run takes a copy of the options, resets the running total and the bar, then starts the worker.
 * From there each file result advances the bar, and the final signal shows the total and frees the
 * start button.
 */
#include "features/optimize/ui/optimize_page.h"

#include "core/decimal.h"
#include "core/jobs.h"
#include "core/paths.h"
#include "save/savedir.h"

#include "core/image_kinds.h"
#include "widgets/page_scaffold.h"
#include "widgets/qt_helpers.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace features::optimize {

namespace scaffold = widgets::page_scaffold;

namespace {

// The output choices in the order this page offers them: the lightest first.
constexpr std::array<save::formats::OutputRow, 4> kOutputs = {
    save::formats::row(save::formats::Output::Keep), save::formats::row(save::formats::Output::Webp),
    save::formats::row(save::formats::Output::Png), save::formats::row(save::formats::Output::Jpeg)};

// Indexed by the row chosen in the PNG level box, so the order here must match the order of the
// items added to `_level`: row 1, the preselected one, gives 4.
constexpr std::array<int, 3> kLevels = {2, 4, 6};  // "빠름", "보통", "최대"

const QString START_TEXT = QStringLiteral("이미지를 추가하거나 여기로 끌어다 놓으세요. (PNG·JPG·WEBP)");

// `v` with `decimals` places, rounded from its exact binary value to nearest,
// an exact half to even (Qt's own formatting rounds halves away from zero),
// with a full stop whatever the locale.
QString fixed(double v, int decimals) { return QString::fromStdString(core::decimal::fixed(v, decimals)); }

}  // namespace

// Sizes are whole KB by integer division, so the remainder is dropped: 1535 bytes shows as 1KB.
// With 204800 bytes before and 51200 after, the line reads 200KB → 50KB and 75%. A kept file shows
// only its `after` size and no percentage.
QString one_line(const QString& name, int64_t before, int64_t after, bool kept) {
    if (kept) return name + QStringLiteral(": %1KB  (다시 압축해도 줄지 않아 원본 그대로)").arg(after / 1024);
    // An empty input would divide by zero, so it counts as 0 percent.
    const double percent = before == 0 ? 0.0 : (1.0 - double(after) / double(before)) * 100.0;
    // The arg() calls bind to the literal before the name is joined to it, so a file name that
    // itself holds "%1" is not taken for a placeholder.
    return name + QStringLiteral(": %1KB → %2KB  (").arg(before / 1024).arg(after / 1024) + fixed(percent, 0) +
           QStringLiteral("% 감소)");
}

// Shows the same byte count twice, as whole KB and as MB with two places: 3145728 bytes gives
// 3072KB and 3.00MB.
QString end_line(int64_t saved) {
    return QStringLiteral("완료! 총 %1KB (").arg(saved / 1024) + fixed(double(saved) / 1048576.0, 2) +
           QStringLiteral("MB) 절약했습니다.");
}

OptimizePage::OptimizePage() : Page({}) {
    QVBoxLayout* root = scaffold::page_column(this, {28, 22, 12});

    header(root, {.title = QStringLiteral("이미지 용량 최적화"),
                  .hint = QStringLiteral("리사이즈 + 무손실/고효율 압축으로 파일을 확실히 가볍게. PNG·JPG·WEBP 지원. "
                                         "블로그가 훨씬 빨리 열립니다. 촬영 위치(GPS) 정보는 지우고 "
                                         "나머지 EXIF 정보는 남깁니다."),
                  .wrap_hint = true,
                  .row_spacing = -1,
                  .buttons = {{QStringLiteral("파일 추가"), "Secondary", [this] { _add(); }},
                              {QStringLiteral("선택 삭제"), "Secondary", [this] { _remove(); }}}})
        .row->addStretch(1);

    _list = new QListWidget;
    _list->setObjectName(QStringLiteral("files"));
    _list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _list->setStyleSheet(QStringLiteral("QListWidget{border:1px solid ") + QLatin1String(widgets::theme::BORDER) +
                        QStringLiteral("; border-radius:10px; padding:6px;}"));
    // The stretch of 1 gives the list the spare height, while the rows below keep their own.
    root->addWidget(_list, 1);

    QHBoxLayout* opts = scaffold::row();
    _max_w = new QSpinBox;
    _max_w->setObjectName(QStringLiteral("max_width"));
    // 0 is part of the range on purpose: it stands for the original size, as the tooltip says.
    _max_w->setRange(0, 6000);
    _max_w->setValue(0);
    _max_w->setSuffix(QStringLiteral(" px"));
    _max_w->setToolTip(QStringLiteral("0 = 원본 크기. 예) 1000 이면 폭 1000px로 줄여 용량 대폭 절감"));
    _max_w->setMinimumWidth(90);
    _fmt = new QComboBox;
    _fmt->setObjectName(QStringLiteral("format"));
    widgets::qt_helpers::fill_combo(_fmt, kOutputs);
    _fmt->setToolTip(QStringLiteral("WEBP = 같은 화질에 가장 가벼움(네이버·티스토리 지원)"));
    // Connected only after the box is filled. Adding the first item changes the current text, and
    // `_sync_opts` would then use `_webp_lossless` before it exists.
    connect(_fmt, &QComboBox::currentTextChanged, this, [this] { _sync_opts(); });
    _quality = new QSpinBox;
    _quality->setObjectName(QStringLiteral("quality"));
    _quality->setRange(50, 100);
    _quality->setValue(PAGE_QUALITY);
    _quality->setSuffix(QStringLiteral(" %"));
    _webp_lossless = new QCheckBox(QStringLiteral("WEBP 무손실"));
    _webp_lossless->setObjectName(QStringLiteral("webp_lossless"));
    _level = new QComboBox;
    _level->setObjectName(QStringLiteral("png_level"));
    _level->addItems({QStringLiteral("빠름"), QStringLiteral("보통"), QStringLiteral("최대")});
    _level->setCurrentIndex(1);
    scaffold::add_options(opts, {{QStringLiteral("최대 폭"), _max_w},
                                 {QStringLiteral("형식"), _fmt},
                                 {QStringLiteral("품질"), _quality},
                                 {{}, _webp_lossless},
                                 {QStringLiteral("PNG 압축"), _level}});
    opts->addStretch(1);
    root->addLayout(opts);

    QHBoxLayout* output = scaffold::row();
    _chk_over = new QCheckBox(QStringLiteral("원본 덮어쓰기 (해제 시 _min 으로 저장)"));
    _chk_over->setObjectName(QStringLiteral("overwrite"));
    output->addWidget(_chk_over);
    scaffold::add_buttons(output, this, {{QStringLiteral("저장 폴더 지정"), "Secondary", [this] { _pick_dir(); }}});
    _folder_lbl = scaffold::muted(QStringLiteral("(원본과 같은 폴더)"));
    output->addWidget(_folder_lbl);
    output->addStretch(1);
    root->addLayout(output);

    _bar = new QProgressBar;
    _bar->setObjectName(QStringLiteral("progress"));
    _bar->hide();
    root->addWidget(_bar);
    _msg = scaffold::muted(START_TEXT);
    _msg->setWordWrap(true);
    root->addWidget(_msg);
    _b_run = new QPushButton(QStringLiteral("용량 줄이기"));
    _b_run->setObjectName(QStringLiteral("Primary"));
    _b_run->setMinimumHeight(40);
    connect(_b_run, &QPushButton::clicked, this, &OptimizePage::_run);
    root->addWidget(_b_run);

    // Filling the format box happened before the connection, so the first visibility of the
    // lossless box has to be set by hand, once both widgets exist.
    _sync_opts();
}

void OptimizePage::_add() {
    _add_paths(QFileDialog::getOpenFileNames(this, QStringLiteral("이미지 선택"), QString(),
                                             core::image_kinds::dialog_filter(core::image_kinds::Kind::Optimizable)));
}

// Adds one unticked row for each path that has an accepted extension and is an existing file; the
// others are skipped. Of five paths with three usable, the message reports three. An empty list,
// as from a cancelled dialog, leaves the message as it was.
void OptimizePage::_add_paths(const QStringList& paths) {
    int accepted = 0;
    for (const QString& path : paths) {
        if (!EXT.contains(extension_of(core::paths::to_path(path))) || !core::paths::is_file(path)) continue;
        // The row shows the path; its data keeps the bytes of a name that is not UTF-8.
        auto* item = new QListWidgetItem(core::paths::shown(path));
        item->setData(Qt::UserRole, path);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        _list->addItem(item);
        ++accepted;
    }
    if (accepted > 0)
        _msg->setText(QString::number(accepted) + QStringLiteral("개 추가됨. 옵션을 고르고 [용량 줄이기]를 누르세요."));
    else if (!paths.isEmpty())
        _msg->setText(QStringLiteral("이미지 파일(PNG·JPG·WEBP·BMP)만 추가할 수 있습니다."));
}

// Ticked rows take precedence; the highlighted ones are removed only when nothing is ticked. The
// items are collected first, because removing rows while counting through them would shift the
// indexes.
void OptimizePage::_remove() {
    QList<QListWidgetItem*> items;
    for (int i = 0; i < _list->count(); ++i)
        if (_list->item(i)->checkState() == Qt::Checked) items << _list->item(i);
    if (items.isEmpty()) items = _list->selectedItems();
    // takeItem gives up the list's ownership, so the item must be deleted here. The row is looked
    // up anew for each item, since earlier removals move the later ones up.
    for (QListWidgetItem* item : items) delete _list->takeItem(_list->row(item));
}

void OptimizePage::_pick_dir() {
    // Starts where the results went last, else at the save root as it is now.
    const QString start = _out_dir.isEmpty() ? core::paths::to_qstring(save::savedir::root()) : _out_dir;
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("저장 폴더"), start);
    // A cancelled dialog returns an empty string; the folder chosen before stays in force.
    if (dir.isEmpty()) return;
    _out_dir = dir;
    _folder_lbl->setText(dir);
}

// Only hides or shows the box: its tick survives a change of format, and `_run` passes it on
// whatever the format is.
void OptimizePage::_sync_opts() {
    _webp_lossless->setVisible(widgets::qt_helpers::combo_id<save::formats::Output>(_fmt) ==
                               save::formats::Output::Webp);
}

void OptimizePage::_run() {
    QStringList paths;
    // Reads the stored path, not the row's text, which is only a form for display.
    for (int i = 0; i < _list->count(); ++i) paths << _list->item(i)->data(Qt::UserRole).toString();
    if (paths.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("안내"), QStringLiteral("이미지 파일을 먼저 추가해 주세요."));
        return;
    }
    // A second run must not replace a worker that is still busy, as both would report into the
    // same bar and total.
    if (_worker && _worker->isRunning()) return;
    widgets::qt_helpers::run_action(
        this, QStringLiteral("용량 줄이기"), QStringLiteral("최적화를 시작하지 못했습니다."), [&] {
            // The options are copied out of the widgets here, so changes made on the page during a
            // run do not reach it. The level index is clamped because a combo box without a
            // selection reports -1, which would index outside `kLevels`; it becomes 0, level 2.
            const WorkerOptions opts{.out_dir = core::paths::to_path(_out_dir),
                                     .overwrite = _chk_over->isChecked(),
                                     .max_width = _max_w->value(),
                                     .fmt = widgets::qt_helpers::combo_id<save::formats::Output>(_fmt),
                                     .quality = _quality->value(),
                                     .level = kLevels[size_t(std::clamp(_level->currentIndex(), 0, 2))],
                                     .webp_lossless = _webp_lossless->isChecked()};
            auto worker = std::make_shared<Worker>(paths, opts);
            // Connected before the start so that no early result is missed. With the page as
            // receiver, Qt queues the calls to the page's thread when the worker emits from
            // another one.
            connect(worker.get(), &Worker::one, this, &OptimizePage::_one);
            connect(worker.get(), &Worker::fail, this, &OptimizePage::_one_fail);
            connect(worker.get(), &Worker::done, this, &OptimizePage::_done);
            // Closing the window waits for the files it writes.
            _worker = core::jobs::keep_writing(worker, this);

            // Everything the result slots add to is reset before the worker starts. The bar's
            // maximum is the number of paths, and a success and a failure each move it by one.
            _saved = 0;
            _bar->setRange(0, int(paths.size()));
            _bar->setValue(0);
            _bar->show();
            _b_run->setEnabled(false);
            _msg->setText(QStringLiteral("압축하는 중입니다..."));
            _worker->start();
        });
}

void OptimizePage::_one(const QString& name, qint64 before, qint64 after, bool kept) {
    _bar->setValue(_bar->value() + 1);
    // A file that came out larger counts as 0 instead of lowering the total: 100 before and 120
    // after adds nothing. The template argument is spelled out because qint64 and int64_t can be
    // different types, which std::max would not deduce together.
    _saved += std::max<int64_t>(0, before - after);
    _msg->setText(one_line(name, before, after, kept));
}

// A failed file still moves the bar, so that it can reach its maximum, but adds nothing to
// `_saved`.
void OptimizePage::_one_fail(const QString& name, const QString& err) {
    _bar->setValue(_bar->value() + 1);
    _msg->setText(name + QStringLiteral(": 실패 (") + err + QStringLiteral(")"));
}

// Undoes what `_run` did to the button and the bar; the total takes the place of the last file's
// message.
void OptimizePage::_done() {
    _b_run->setEnabled(true);
    _bar->hide();
    _msg->setText(end_line(_saved));
}

// Dropped paths pass the same extension and file checks as those picked in the dialog.
void OptimizePage::dropped(const scaffold::Delivery& delivery) { _add_paths(delivery.paths); }

}  // namespace features::optimize
