/*
 * Builds a page that collects pictures in a thumbnail grid and writes them all out at one
 * platform's size, format and quality. The header's buttons act on the grid, and the options card
 * holds the platform, file name keyword and folder that a save reads. A click on save goes through
 * _save, which reports failures, to _save_all, which settles the folder and name stem first and
 * then has each picture sized by apply_preset while the numbered files are written.
 */
#include "features/presets/ui/presets_page.h"

#include "core/image_kinds.h"
#include "core/paths.h"
#include "features/presets/presets.h"
#include "save/numbered.h"
#include "save/ui/save_flow.h"
#include "widgets/page_scaffold.h"
#include "widgets/qt_helpers.h"
#include "widgets/thumbgrid.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace features::presets {

namespace scaffold = widgets::page_scaffold;

using widgets::thumbgrid::ThumbGrid;
using widgets::qt_helpers::run_action;

namespace {

using widgets::qt_helpers::qs;

}  // namespace

BlogPresetPage::BlogPresetPage()
    : Page({.drops = scaffold::Takes::FilesAndImages,
            .keep = [](const QString& path) { return save::numbered::has_image_ext(core::paths::to_path(path)); },
            .paste = true}) {
    _grid = new ThumbGrid;
    _grid->setObjectName(QStringLiteral("pictures"));
    collect_into(_grid);

    QVBoxLayout* root = scaffold::page_column(this);
    root->addWidget(_header());
    root->addWidget(_grid, 1);
    root->addWidget(_options());

    // A QShortcut works for the whole window by default, so Delete reaches the grid even when the
    // grid itself has no focus.
    auto* del = new QShortcut(QKeySequence::Delete, _grid);
    connect(del, &QShortcut::activated, _grid, &ThumbGrid::remove_selected);
}

QFrame* BlogPresetPage::_header() {
    const scaffold::Header head =
        header({.title = QStringLiteral("블로그 프리셋"),
                .hint = QStringLiteral(
                    "플랫폼을 고르면 최적 사이즈·화질로 한 번에 저장합니다. 이미지를 붙여넣거나 추가하세요."),
                .gap = 4,
                .buttons = {{QStringLiteral("붙여넣기"), "Primary", [this] { paste_clipboard(); }},
                            {QStringLiteral("사진 추가"), "Secondary", [this] { choose_files(); }},
                            {QStringLiteral("선택 삭제"), "Secondary", [this] { _grid->remove_selected(); }},
                            {QStringLiteral("전체 삭제"), "Secondary", [this] { _grid->clear_all(); }}}});
    QHBoxLayout* row = head.row;
    row->addSpacing(10);
    row->addWidget(scaffold::muted(QStringLiteral("회전")));
    for (QPushButton* b : widgets::qt_helpers::rotate_buttons([this](bool cw) { _grid->rotate_selected(cw); }))
        row->addWidget(b);
    row->addStretch(1);
    return head.frame;
}

QFrame* BlogPresetPage::_options() {
    const scaffold::Card card = scaffold::column_card(scaffold::OPTIONS);
    QVBoxLayout* col = card.column;

    QHBoxLayout* r1 = scaffold::row();
    _preset_combo = new QComboBox;
    _preset_combo->setObjectName(QStringLiteral("preset"));
    // Rows go in unsorted and unfiltered because _save_all uses the combo index directly on
    // PRESETS; a placeholder item at the top would shift every platform by one.
    for (const Preset& p : PRESETS) _preset_combo->addItem(qs(p.label));
    _keyword = new QLineEdit(save::save_flow::DEFAULT_KEYWORD);
    _keyword->setObjectName(QStringLiteral("keyword"));
    _keyword->setMaximumWidth(170);
    scaffold::add_options(r1, {{QStringLiteral("플랫폼"), _preset_combo}, {QStringLiteral("파일명 키워드"), _keyword}});
    r1->addStretch(1);
    col->addLayout(r1);

    QHBoxLayout* r2 = scaffold::row();
    _folder = new QLineEdit;
    _folder->setObjectName(QStringLiteral("folder"));
    // The default is handed over as a function, not a finished path, so it can be computed again
    // when the save root is different.
    widgets::qt_helpers::follow_save_root(_folder, [] { return core::paths::to_qstring(detail::default_folder()); });
    scaffold::add_options(r2, {{QStringLiteral("저장 폴더"), _folder, 1}});
    scaffold::add_buttons(r2, this,
                          {{QStringLiteral("찾기"), "Secondary", [this] { _browse(); }},
                           {QStringLiteral("프리셋으로 저장"), "Primary", [this] { _save(); }}});
    col->addLayout(r2);
    return card.frame;
}

void BlogPresetPage::_browse() {
    const QString current = _folder->text();
    // An emptied field starts the dialog at the default preset folder instead of wherever the
    // system would open it.
    const QString start = current.isEmpty() ? core::paths::to_qstring(detail::default_folder()) : current;
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("저장 폴더"), start);
    // A cancelled dialog returns an empty string, and the folder already in the field then stays.
    if (!dir.isEmpty()) _folder->setText(dir);
}

void BlogPresetPage::_save() {
    // Sizing can throw, for instance when a preset's value does not fit its kind; run_action shows
    // that as a message under this title instead of letting it leave the slot.
    run_action(this, QStringLiteral("저장"), QStringLiteral("저장 중 문제가 발생했습니다."), [this] { _save_all(); });
}

void BlogPresetPage::_save_all() {
    const std::vector<raster::Image>& images = _grid->images();
    // Receives the emptiness of the grid, the typed folder, the default as a function and the
    // keyword. No target means the save ends here, before any file is written.
    const std::optional<save::save_flow::SaveTarget> target = save::save_flow::detail::begin_save(
        this, images.empty(), _folder->text(), &detail::default_folder, _keyword->text());
    if (!target) return;
    // A combo box without a selection reports -1, which becomes row 0; with 12 rows the upper
    // limit is 11, so the array index stays in range.
    const Preset& row = PRESETS[size_t(std::clamp(_preset_combo->currentIndex(), 0, int(PRESETS.size()) - 1))];
    // Transparent parts are white in a JPEG, as the picture showed in the _grid.
    const int saved = save::numbered::write_numbered(
        images, core::paths::to_path(target->folder), target->stem, row.format,
        {.quality = row.quality, .under_alpha = save::output::UnderAlpha::White, .optimize = true, .keep_exif = true},
        [&](const raster::Image& picture) { return apply_preset(picture, row.kind, row.value); });
    // The number passed on is the one write_numbered returned, not the number of pictures in the
    // grid.
    save::save_flow::detail::end_save(this, target->folder, saved);
}

}  // namespace features::presets
