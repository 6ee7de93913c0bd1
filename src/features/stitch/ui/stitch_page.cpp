#include "features/stitch/ui/stitch_page.h"

#include "core/image_kinds.h"
#include "features/stitch/stitch.h"
#include "save/savedir.h"
#include "toolkit/imaging_open.h"
#include "widgets/qt_helpers.h"
#include "widgets/thumbgrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace features::stitch {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QSpinBox* spin(int lo, int hi, int value, int min_width) {
    auto* s = new QSpinBox;
    s->setRange(lo, hi);
    s->setValue(value);
    s->setMinimumWidth(min_width);
    return s;
}

raster::Color background(const QString& label) {
    for (const Background& b : _BG)
        if (qs(b.label) == label) return b.color;
    return _BG[0].color;
}

template <class F>
int smallest(const std::vector<raster::Image>& images, F side) {
    int best = side(images.front());
    for (const raster::Image& img : images) best = std::min(best, side(img));
    return best;
}

// Runs a grid command from a button or key; a failure (a picture too large to
// turn or paste, say) becomes a message instead of leaving the slot.
void guarded(QWidget* page, const QString& title, const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        utils::qt_helpers::failure_box(page, title, QStringLiteral("작업 중 문제가 발생했습니다."), e);
    }
}

}  // namespace

StitchPage::StitchPage() : QWidget(nullptr) {
    setAcceptDrops(true);
    grid = new ui::thumbgrid::ThumbGrid();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 20);
    root->setSpacing(14);
    root->addWidget(_header());
    root->addWidget(grid, 1);
    root->addWidget(_options());

    connect(new QShortcut(QKeySequence::Paste, this), &QShortcut::activated, grid,
            [this] { guarded(this, QStringLiteral("붙여넣기"), [this] { grid->paste_clipboard(); }); });
    connect(new QShortcut(QKeySequence::Delete, grid), &QShortcut::activated, grid,
            [this] { guarded(this, QStringLiteral("선택 삭제"), [this] { grid->remove_selected(); }); });
}

QFrame* StitchPage::_header() {
    auto* card = new QFrame;
    card->setObjectName("Card");
    auto* lay = new QVBoxLayout(card);
    lay->setContentsMargins(24, 18, 24, 18);
    lay->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("이어붙이기 (세로·가로)"));
    title->setObjectName("H1");
    auto* desc = new QLabel(
        QStringLiteral("여러 장을 세로 또는 가로 한 장으로 이어붙입니다. (▲▼ 로 순서 변경, 아래에서 방향 선택)"));
    desc->setObjectName("Muted");
    lay->addWidget(title);
    lay->addWidget(desc);
    lay->addSpacing(4);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    struct Row {
        const char* text;
        const char* role;
        std::function<void()> action;
    };
    const Row rows[] = {
        {"붙여넣기", "Primary", [this] { grid->paste_clipboard(); }},
        {"사진 추가", "Secondary", [this] { _add(); }},
        {"▲", "Secondary", [this] { grid->move_selected(-1); }},
        {"▼", "Secondary", [this] { grid->move_selected(+1); }},
        {"선택 삭제", "Secondary", [this] { grid->remove_selected(); }},
        {"전체 삭제", "Secondary", [this] { grid->clear_all(); }},
    };
    for (const Row& r : rows) {
        const QString text = QString::fromUtf8(r.text);
        QPushButton* b = utils::qt_helpers::role_button(text, r.role);
        connect(b, &QPushButton::clicked, this, [this, text, action = r.action] { guarded(this, text, action); });
        row->addWidget(b);
    }
    row->addSpacing(10);
    auto* turn = new QLabel(QStringLiteral("회전"));
    turn->setObjectName("Muted");
    row->addWidget(turn);
    const auto rotate = [this](bool clockwise) {
        guarded(this, QStringLiteral("회전"), [this, clockwise] { grid->rotate_selected(clockwise); });
    };
    for (QPushButton* b : utils::qt_helpers::rotate_buttons(rotate)) row->addWidget(b);
    row->addStretch(1);
    lay->addLayout(row);
    return card;
}

QFrame* StitchPage::_options() {
    auto* card = new QFrame;
    card->setObjectName("Card");
    auto* lay = new QHBoxLayout(card);
    lay->setContentsMargins(24, 16, 24, 16);
    lay->setSpacing(10);

    dir_combo = new QComboBox;
    dir_combo->addItems({QStringLiteral("세로 ↓"), QStringLiteral("가로 →"), QStringLiteral("격자 ▦")});
    width_spin = spin(0, 6000, 0, 88);
    width_spin->setToolTip(QStringLiteral("세로: 공통 폭 · 가로: 공통 높이 · 격자: 칸 크기 (0=자동)"));
    cols_lbl = new QLabel(QStringLiteral("열"));
    cols_spin = spin(1, 8, 2, 56);
    gap_spin = spin(0, 200, 0, 64);
    pad_spin = spin(0, 200, 0, 64);
    round_chk = new QCheckBox(QStringLiteral("둥근 모서리"));
    bg_combo = new QComboBox;
    for (const Background& b : _BG) bg_combo->addItem(qs(b.label));
    QPushButton* save = utils::qt_helpers::role_button(QStringLiteral("이어붙여 저장"), "Primary");

    lay->addWidget(new QLabel(QStringLiteral("방향")));
    lay->addWidget(dir_combo);
    lay->addWidget(new QLabel(QStringLiteral("크기(px, 0=자동)")));
    lay->addWidget(width_spin);
    lay->addWidget(cols_lbl);
    lay->addWidget(cols_spin);
    lay->addWidget(new QLabel(QStringLiteral("간격")));
    lay->addWidget(gap_spin);
    lay->addWidget(new QLabel(QStringLiteral("여백")));
    lay->addWidget(pad_spin);
    lay->addWidget(round_chk);
    lay->addWidget(new QLabel(QStringLiteral("배경")));
    lay->addWidget(bg_combo);
    lay->addStretch(1);
    lay->addWidget(save);

    connect(dir_combo, &QComboBox::currentIndexChanged, this, [this] { _sync_dir(); });
    connect(save, &QPushButton::clicked, this, [this] { _save(); });
    _sync_dir();
    return card;
}

void StitchPage::_sync_dir() {
    const bool grid_mode = dir_combo->currentIndex() == 2;
    cols_lbl->setVisible(grid_mode);
    cols_spin->setVisible(grid_mode);
}

void StitchPage::_add() {
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, QStringLiteral("사진 선택"), QString(),
                                      utils::image_kinds::dialog_filter(utils::image_kinds::Kind::Picture));
    if (!paths.isEmpty()) guarded(this, QStringLiteral("사진 추가"), [&] { grid->add_paths(paths); });
}

void StitchPage::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void StitchPage::dropEvent(QDropEvent* e) {
    QStringList paths;
    for (const QUrl& url : e->mimeData()->urls()) {
        const QString path = url.toLocalFile();
        if (!path.isEmpty() &&
            utils::image_kinds::accepts(utils::image_kinds::Kind::Picture, imaging::file_ext(path.toStdString())))
            paths << path;
    }
    if (!paths.isEmpty()) guarded(this, QStringLiteral("사진 추가"), [&] { grid->add_paths(paths); });
}

void StitchPage::_save() {
    const std::vector<raster::Image>& pics = grid->images();
    if (pics.size() < 2) {
        QMessageBox::information(this, QStringLiteral("이어붙이기"),
                                 QStringLiteral("이미지를 2장 이상 추가해 주세요."));
        return;
    }
    const int mode = dir_combo->currentIndex();
    int size = width_spin->value();
    const raster::Color bg = background(bg_combo->currentText());
    const int gap = gap_spin->value();

    raster::Image result;
    try {
        if (mode == 2) {
            const int cell =
                size > 0 ? size
                         : smallest(pics, [](const raster::Image& i) { return std::min(i.width(), i.height()); });
            result = stitch_grid(pics, cols_spin->value(), cell, gap, bg);
        } else if (mode == 1) {
            if (size <= 0) size = smallest(pics, [](const raster::Image& i) { return i.height(); });
            result = stitch_horizontal(pics, size, gap, bg);
        } else {
            if (size <= 0) size = smallest(pics, [](const raster::Image& i) { return i.width(); });
            result = stitch_vertical(pics, size, gap, bg);
        }
        // The radius comes from the stitched picture, before the margin.
        const int radius = round_chk->isChecked() ? std::max(12, std::min(result.width(), result.height()) / 20) : 0;
        result = finish(result, pad_spin->value(), radius, bg);
    } catch (const TooLarge&) {
        QMessageBox::warning(this, QStringLiteral("이어붙이기"),
                             QStringLiteral("이어붙인 결과가 너무 큽니다. 크기를 줄이거나 사진 수를 줄여 주세요."));
        return;
    } catch (const std::exception& e) {
        utils::qt_helpers::failure_box(this, QStringLiteral("이어붙이기"),
                                       QStringLiteral("이미지를 이어붙이지 못했습니다."), e);
        return;
    }

    const std::string format = bg_combo->currentText() == qs(TRANSPARENT_BG) ? "PNG" : "JPEG";
    try {
        const QString path = QString::fromStdString(utils::savedir::save_image(result, "stitch", "이어붙이기", format));
        utils::qt_helpers::saved_dialog(
            this, path, QStringLiteral("저장했습니다.  (%1×%2)\n").arg(result.width()).arg(result.height()) + path);
    } catch (const std::exception& e) {
        utils::qt_helpers::failure_box(this, QStringLiteral("저장"), QStringLiteral("저장 중 문제가 발생했습니다."), e);
    }
}

}  // namespace features::stitch
