/*
 * Shows the terms of use and decides whether the program may go on. ensure() asks the stored
 * consent first and builds a dialog only when there is none. In the dialog the check box governs
 * the start button through _toggle(), and that button leads to _accept(), which records the
 * agreement in _agreed. The dialog itself stores nothing: ensure() writes the consent once exec()
 * has returned.
 */
#include "consent/ui/consent_dialog.h"

#include "core/config.h"
#include "core/resources.h"
#include "version.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace consent {

namespace {

QString legal_text() {
    const QString body = QStringLiteral(
        "\n"
        "1. 서비스 개요\n"
        "   본 프로그램은 블로그용 이미지 편집(붙여넣기 저장·모자이크·영상→GIF 등)을 제공하는\n"
        "   Tolvi 챌린지 회원 전용 도구입니다. 모든 이미지/영상 처리는 사용자 PC(로컬)에서 수행되며,\n"
        "   원본 이미지·영상은 서버로 전송되지 않습니다.\n"
        "\n"
        "2. 개인정보 및 데이터 수집 동의 (중요)\n"
        "   서비스 품질 향상과 오류 진단을 위해, 아래의 최소한의 비식별 정보가 백그라운드로\n"
        "   수집·전송될 수 있습니다. 여기에는 사진/영상 등 사용자의 콘텐츠는 포함되지 않습니다.\n"
        "     · 익명 설치 식별자, 앱 버전, OS 정보\n"
        "     · 기능 사용 이벤트 및 오류/진단 로그(문제 발생 지점 파악용)\n"
        "   수집된 정보는 서비스 운영·개선 및 장애 대응 목적으로만 이용됩니다.\n"
        "\n"
        "3. 자동 업데이트\n"
        "   최신 버전이 있으면 자동으로 확인·안내하며, 업데이트 내용을 표시합니다.\n"
        "\n"
        "4. 제휴(광고) 안내\n"
        "   본 프로그램의 추천 상품 배너는 쿠팡 파트너스 및 네이버 쇼핑커넥트 활동의 일환으로,\n"
        "   이에 따른 일정액의 수수료를 제공받습니다. 이는 프로그램 운영·제작에 사용됩니다.\n"
        "\n"
        "5. 저작권 및 이용 제한\n"
        "   본 프로그램의 무단 복제·배포·판매를 금지합니다.\n"
        "\n"
        "아래 [동의합니다]에 체크하시면 위 내용에 동의하는 것으로 간주됩니다.\n");
    // The newline added here ends the title line and the body opens with another, so a blank line
    // stands between the title and section 1.
    return QStringLiteral("[ ") + QString::fromUtf8(version::APP_NAME) + QStringLiteral(" 이용약관 및 안내 ]  v") +
           QString::fromUtf8(version::APP_VERSION) + "\n" + body;
}

}  // namespace

// Filled during static initialisation, so static initialisers in other source files cannot count
// on it being ready.
const QString LEGAL_TEXT = legal_text();

ConsentDialog::ConsentDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(version::APP_NAME) + QStringLiteral(" · 이용 동의"));
    setWindowIcon(core::resources::window_icon());
    setModal(true);
    setFixedSize(560, 560);

    // Widgets added below are created without a parent; the layout makes them children of the
    // dialog, which deletes them.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 22, 24, 20);
    root->setSpacing(12);

    auto* heading = new QLabel(QStringLiteral("이용약관 및 개인정보 · 데이터 수집 동의"));
    heading->setObjectName(QStringLiteral("H1"));
    root->addWidget(heading);

    auto* text = new QTextEdit;
    text->setReadOnly(true);
    text->setPlainText(LEGAL_TEXT);
    text->setStyleSheet(QStringLiteral("QTextEdit{background:") + widgets::theme::SURFACE_ALT + ";border:1px solid " +
                        widgets::theme::BORDER + ";border-radius:10px;padding:12px;font-size:12px;color:" + widgets::theme::TEXT + ";}");
    // The one stretching item in the column: it takes the height the fixed window leaves over, and
    // longer terms scroll instead of pushing the buttons out.
    root->addWidget(text, 1);

    _check = new QCheckBox(QStringLiteral("위 이용약관 및 개인정보·데이터 수집 안내에 모두 동의합니다."));
    _check->setObjectName(QStringLiteral("agree"));
    connect(_check, &QCheckBox::stateChanged, this, [this] { _toggle(); });
    root->addWidget(_check);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* decline = new QPushButton(QStringLiteral("동의 안 함 (종료)"));
    decline->setObjectName(QStringLiteral("Secondary"));
    connect(decline, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(decline);
    _b_ok = new QPushButton(QStringLiteral("동의하고 시작"));
    _b_ok->setObjectName(QStringLiteral("Primary"));
    // Set by hand because the box starts unticked and stateChanged comes only with a change.
    _b_ok->setEnabled(false);
    connect(_b_ok, &QPushButton::clicked, this, [this] { _accept(); });
    row->addWidget(_b_ok);
    root->addLayout(row);
}

// Reads the box afresh, so unticking it disables the button again.
void ConsentDialog::_toggle() { _b_ok->setEnabled(_check->isChecked()); }

void ConsentDialog::_accept() {
    _agreed = true;
    accept();
}

bool ConsentDialog::ensure(QWidget* parent) {
    if (core::config::has_consented()) return true;
    ConsentDialog dlg(parent);
    if (dlg.exec() == QDialog::Accepted && dlg._agreed) {
        core::config::set_consented();
        return true;
    }
    // Declining, Escape and closing the window all end here with nothing stored; stopping the
    // program is left to the caller.
    return false;
}

}  // namespace consent
