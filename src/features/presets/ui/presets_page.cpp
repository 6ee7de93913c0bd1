#include "features/presets/ui/presets_page.h"

#include "features/presets/presets.h"
#include "save/numbered.h"
#include "save/ui/save_flow.h"
#include "widgets/qt_helpers.h"
#include "widgets/thumbgrid.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace features::presets {

using ui::thumbgrid::ThumbGrid;
using utils::qt_helpers::guarded;

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

BlogPresetPage::BlogPresetPage() : QWidget(nullptr) {
    setAcceptDrops(true);
    grid = new ThumbGrid;

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 20);
    root->setSpacing(14);
    root->addWidget(_header());
    root->addWidget(grid, 1);
    root->addWidget(_options());

    auto* paste = new QShortcut(QKeySequence::Paste, this);
    connect(paste, &QShortcut::activated, this, [this] { grid->paste_clipboard(); });
    auto* del = new QShortcut(QKeySequence::Delete, grid);
    connect(del, &QShortcut::activated, grid, &ThumbGrid::remove_selected);
}

QLabel* BlogPresetPage::_muted(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("Muted"));
    return label;
}

QFrame* BlogPresetPage::_header() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("Card"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(24, 18, 24, 18);
    col->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("블로그 프리셋"));
    title->setObjectName(QStringLiteral("H1"));
    col->addWidget(title);
    col->addWidget(_muted(
        QStringLiteral("플랫폼을 고르면 최적 사이즈·화질로 한 번에 저장합니다. 이미지를 붙여넣거나 추가하세요.")));
    col->addSpacing(4);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    const auto button = [&](const QString& text, const char* role, auto&& on_click) {
        auto* b = new QPushButton(text);
        b->setObjectName(QString::fromLatin1(role));
        connect(b, &QPushButton::clicked, this, on_click);
        row->addWidget(b);
    };
    button(QStringLiteral("붙여넣기"), "Primary", [this] { grid->paste_clipboard(); });
    button(QStringLiteral("사진 추가"), "Secondary", [this] { _add(); });
    button(QStringLiteral("선택 삭제"), "Secondary", [this] { grid->remove_selected(); });
    button(QStringLiteral("전체 삭제"), "Secondary", [this] { grid->clear_all(); });
    row->addSpacing(10);
    row->addWidget(_muted(QStringLiteral("회전")));
    for (QPushButton* b : utils::qt_helpers::rotate_buttons([this](bool cw) { grid->rotate_selected(cw); }))
        row->addWidget(b);
    row->addStretch(1);
    col->addLayout(row);
    return card;
}

QFrame* BlogPresetPage::_options() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("Card"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(24, 16, 24, 16);
    col->setSpacing(9);

    auto* r1 = new QHBoxLayout;
    r1->setSpacing(8);
    preset_combo = new QComboBox;
    for (const Preset& p : PRESETS) preset_combo->addItem(qs(p.label));
    keyword = new QLineEdit(save_flow::DEFAULT_KEYWORD);
    keyword->setMaximumWidth(170);
    r1->addWidget(new QLabel(QStringLiteral("플랫폼")));
    r1->addWidget(preset_combo);
    r1->addWidget(new QLabel(QStringLiteral("파일명 키워드")));
    r1->addWidget(keyword);
    r1->addStretch(1);
    col->addLayout(r1);

    auto* r2 = new QHBoxLayout;
    r2->setSpacing(8);
    folder = new QLineEdit(QString::fromStdString(_default_folder()));
    auto* browse = new QPushButton(QStringLiteral("찾기"));
    browse->setObjectName(QStringLiteral("Secondary"));
    connect(browse, &QPushButton::clicked, this, &BlogPresetPage::_browse);
    auto* save = new QPushButton(QStringLiteral("프리셋으로 저장"));
    save->setObjectName(QStringLiteral("Primary"));
    connect(save, &QPushButton::clicked, this, &BlogPresetPage::_save);
    r2->addWidget(new QLabel(QStringLiteral("저장 폴더")));
    r2->addWidget(folder, 1);
    r2->addWidget(browse);
    r2->addWidget(save);
    col->addLayout(r2);
    return card;
}

void BlogPresetPage::_add() {
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, QStringLiteral("사진 선택"), QString(), QStringLiteral("이미지 (*.jpg *.jpeg *.png *.bmp *.gif *.webp)"));
    if (!paths.isEmpty()) grid->add_paths(paths);
}

void BlogPresetPage::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void BlogPresetPage::dropEvent(QDropEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (!mime || !mime->hasUrls()) return;
    event->acceptProposedAction();
    QStringList paths;
    for (const QUrl& url : mime->urls()) {
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && numbered::has_image_ext(path.toStdString())) paths << path;
    }
    if (!paths.isEmpty()) grid->add_paths(paths);
}

void BlogPresetPage::_browse() {
    const QString current = folder->text();
    const QString start = current.isEmpty() ? QString::fromStdString(_default_folder()) : current;
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("저장 폴더"), start);
    if (!dir.isEmpty()) folder->setText(dir);
}

void BlogPresetPage::_save() {
    guarded(this, QStringLiteral("저장"), QStringLiteral("저장 중 문제가 발생했습니다."), [this] { _save_all(); });
}

void BlogPresetPage::_save_all() {
    const std::vector<raster::Image>& images = grid->images();
    const std::optional<save_flow::SaveTarget> target =
        save_flow::_begin_save(this, images.empty(), folder->text(), &_default_folder, keyword->text());
    if (!target) return;
    const Preset& row = PRESETS[size_t(std::clamp(preset_combo->currentIndex(), 0, int(PRESETS.size()) - 1))];
    const int saved = numbered::write_numbered(
        images, target->folder.toStdString(), target->stem, numbered::extension_for(row.format),
        [&](const raster::Image& picture) {
            return numbered::encode_output(apply_preset(picture, row.kind, row.value), row.format, row.quality, true);
        });
    save_flow::_end_save(this, target->folder, saved);
}

}  // namespace features::presets
