/*
 * Tells the user what changed once a newer version is running. maybe_show_changelog asks
 * take_changelog for the notes and returns at once when none are due; otherwise it builds the
 * dialog on the stack and blocks in exec until it is closed. The constructor builds every widget,
 * and nothing in the dialog changes afterwards.
 */
#include "updates/ui/changelog_dialog.h"

#include "core/resources.h"
#include "version.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace updates {

ChangelogDialog::ChangelogDialog(const QString& version, const QString& notes, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(version::APP_NAME) + " 업데이트 완료");
    setWindowIcon(core::resources::window_icon());
    setModal(true);
    setFixedSize(460, 400);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(24, 22, 24, 20);
    lay->setSpacing(12);

    auto* heading = new QLabel("🎉 v" + version + " 로 업데이트되었습니다");
    heading->setObjectName("H1");
    heading->setWordWrap(true);
    lay->addWidget(heading);
    lay->addWidget(_muted("이번 업데이트에서 달라진 점:"));

    _notes = new QTextEdit;
    _notes->setReadOnly(true);
    // Empty notes are a real case: take_changelog returns an empty text when the version rose but
    // no notes were found. Plain text keeps any markup in the notes from being interpreted.
    _notes->setPlainText(notes.isEmpty() ? QStringLiteral("최신 버전으로 업데이트되었습니다.") : notes);
    _notes->setStyleSheet(
        QString("QTextEdit{background:%1;color:%2;border:1px solid %3;border-radius:10px;padding:12px;"
                "font-size:12px;}")
            .arg(widgets::theme::SURFACE_ALT, widgets::theme::TEXT, widgets::theme::BORDER));
    lay->addWidget(_notes, 1);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* ok = new QPushButton("확인");
    ok->setObjectName("Primary");
    ok->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(ok);
    lay->addLayout(row);
}

QLabel* ChangelogDialog::_muted(const QString& t) {
    auto* l = new QLabel(t);
    l->setObjectName("Muted");
    return l;
}

void maybe_show_changelog(QWidget* parent, const std::string& manifest_url) {
    // This call also stores the running version as seen, so a second call under the same version
    // yields nothing.
    const auto notes = take_changelog(manifest_url);
    if (!notes) return;
    ChangelogDialog dlg(QString::fromUtf8(version::APP_VERSION), QString::fromStdString(*notes), parent);
    dlg.exec();
}

}  // namespace updates
