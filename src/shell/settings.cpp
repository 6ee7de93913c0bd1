/*
 * Builds the settings dialog and carries out its buttons. The save root itself lives in
 * save::savedir; the dialog holds just a label with its displayed form, which use_folder refreshes
 * after storing a new root. The folder buttons ask savedir for their folder when clicked, and the
 * guide button opens the start guide on top of this dialog.
 */
#include "shell/settings.h"

#include "widgets/theme.h"
#include "shell/welcome.h"
#include "widgets/qt_helpers.h"
#include "core/paths.h"
#include "core/resources.h"
#include "save/savedir.h"
#include "version.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace shell::settings {

namespace {

QString muted_style() { return QStringLiteral("color:%1; font-size:12px;").arg(widgets::theme::TEXT_MUTED); }

// The button is made without a parent; the layout it is added to hands it to the widget that owns
// the layout, which then deletes it.
QPushButton* secondary(const QString& text) {
    auto* b = new QPushButton(text);
    b->setObjectName("Secondary");
    return b;
}

}  // namespace

// Stacks the folder card, the financing note and the bottom row. The stretch between note and
// bottom row takes the spare height of the fixed-size window, so the guide button and version stay
// at the lower edge.
SettingsDialog::SettingsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(version::APP_NAME) + QStringLiteral(" · 설정"));
    setWindowIcon(core::resources::window_icon());
    setModal(true);
    setFixedSize(460, 520);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(26, 24, 26, 22);
    lay->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("설정"));
    title->setObjectName("H1");
    lay->addWidget(title);
    lay->addWidget(_save_folder_card());
    lay->addWidget(_build_free());
    lay->addStretch(1);

    auto* bottom = new QHBoxLayout;
    auto* guide = secondary(QStringLiteral("📖 시작 가이드"));
    connect(guide, &QPushButton::clicked, this, &SettingsDialog::_show_guide);
    auto* ver = new QLabel("v" + QString::fromUtf8(version::APP_VERSION));
    ver->setObjectName("Muted");
    bottom->addWidget(guide);
    bottom->addStretch(1);
    bottom->addWidget(ver);
    lay->addLayout(bottom);
}

// Also sets _folder_lbl, which use_folder and shown_root dereference without a check, so the
// constructor has to call this before either can run.
QFrame* SettingsDialog::_save_folder_card() {
    auto* card = new QFrame;
    card->setObjectName("Card");
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 12, 16, 12);
    v->setSpacing(6);

    auto* head = new QLabel(QStringLiteral("저장 폴더"));
    head->setStyleSheet(QStringLiteral("color:%1; font-weight:800;").arg(widgets::theme::TEXT));
    _folder_lbl = new QLabel(core::paths::shown(save::savedir::root()));
    _folder_lbl->setWordWrap(true);
    _folder_lbl->setObjectName("Muted");
    auto* hint =
        new QLabel(QStringLiteral("사진은 <b>사진</b> 폴더에, 움직이는 <b>GIF</b> 는 따로 들어갑니다. 사진 안에서는 "
                                  "기능별(콜라주·이미지편집·자막·짤…)로 정리됩니다."));
    hint->setTextFormat(Qt::RichText);
    hint->setWordWrap(true);
    hint->setStyleSheet(muted_style());

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* change = secondary(QStringLiteral("폴더 변경"));
    auto* photos = secondary(QStringLiteral("사진 폴더 열기"));
    auto* gifs = secondary(QStringLiteral("GIF 폴더 열기"));
    connect(change, &QPushButton::clicked, this, &SettingsDialog::_change_folder);
    // The photo button opens the collage folder inside the photo tree.
    connect(photos, &QPushButton::clicked, this, [this]() { _open_feature_folder("collage"); });
    // The key selects the folder: gif here, collage for the photo button. Both go through
    // _open_feature_folder, so they share its error message.
    connect(gifs, &QPushButton::clicked, this, [this]() { _open_feature_folder("gif"); });
    row->addWidget(change);
    row->addWidget(photos);
    row->addWidget(gifs);
    row->addStretch(1);

    v->addWidget(head);
    v->addWidget(_folder_lbl);
    v->addWidget(hint);
    v->addLayout(row);
    return card;
}

QLabel* SettingsDialog::_build_free() {
    auto* note = new QLabel(
        QStringLiteral("이 프로그램은 쿠팡·네이버 파트너스 광고로 운영됩니다. 배너를 통해 구매하시면 운영자가 소정의 "
                       "수수료를 받으며, 여러분께 추가 비용은 없습니다."));
    note->setWordWrap(true);
    note->setStyleSheet(muted_style());
    return note;
}

void SettingsDialog::_change_folder() {
    // The chooser starts in the current save root and blocks until it is closed.
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("저장 폴더 선택"),
                                                             core::paths::to_qstring(save::savedir::root()));
    // Cancelling the chooser gives an empty string; returning here keeps the stored root and the
    // label as they were.
    if (chosen.isEmpty()) return;
    use_folder(chosen);
}

// Shared by the chooser path and by callers that bring their own folder. An empty string is
// filtered out in _change_folder and not here, so a direct caller has to pass a real choice.
void SettingsDialog::use_folder(const QString& chosen) {
    save::savedir::set_root(core::paths::to_path(chosen));
    // Read back, so the label never shows a root that was not stored.
    _folder_lbl->setText(core::paths::shown(save::savedir::root()));
}

// The folder is looked up at the click and not remembered from when the dialog was built. An
// exception from the lookup or the opening is caught here and shown as a message over the dialog,
// since it must not travel out of a Qt slot.
void SettingsDialog::_open_feature_folder(const char* key) {
    try {
        widgets::qt_helpers::open_folder(core::paths::to_qstring(save::savedir::folder(key, true)));
    } catch (const std::exception& e) {
        // Not even the default save root could be made.
        widgets::qt_helpers::report_failure(this, QStringLiteral("저장 폴더"), QStringLiteral("폴더를 만들 수 없습니다."),
                                          e);
    }
}

// Returns the label's text, which is the display form made by core::paths::shown, so it is meant
// for comparison with that form and not for use as a path.
QString SettingsDialog::shown_root() const { return _folder_lbl->text(); }

void SettingsDialog::_show_guide() { shell::welcome::show_welcome(this); }

}  // namespace shell::settings
