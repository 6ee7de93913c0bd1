/*
 * Shows the start guide, a modal dialog with an optional banner picture, three steps as rich text
 * and a box to stop it from appearing again. maybe_show consults the stored DISMISS_KEY and may
 * show nothing, while show_welcome opens the guide regardless. A ticked box is written to the
 * configuration by _record, which the start button reaches through accept and the window's close
 * button through closeEvent. The manual opens from here as a second dialog on top.
 */
#include "shell/welcome.h"

#include "shell/manual.h"
#include "core/paths.h"
#include "core/weblink.h"
#include "promotions/challenge.h"
#include "widgets/theme.h"
#include "core/config.h"
#include "core/resources.h"
#include "platform/platform.h"
#include "version.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace shell::welcome {

// Decides whether a stored value of whatever JSON type counts as yes. Zero, an empty string, an
// empty array or object and null count as no, and the rest as yes, so the number 1 is yes and so
// is the text "false", being non-empty. The type is tested before each read because get throws on
// a mismatch.
bool detail::is_set(const nlohmann::ordered_json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer() || v.is_number_unsigned()) return v.get<long long>() != 0;
    if (v.is_number_float()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return false;  // null, absent
}

namespace {

// Where the desktop's own capture shortcut is named, the guide names the one
// of the platform it runs on.
QString capture_tip() {
    // The returned sentence is put in front of the pasting hint in detail::html(), so it has to
    // read on into that text and be valid HTML.
    if (platform::windows_desktop())
        return QStringLiteral(
            "💡 <b>화면 캡처</b>는 키보드 <b>윈도우키(Win) + Shift + S</b> → 영역을 드래그하면 됩니다.");
    return QStringLiteral(
        "💡 <b>화면 캡처</b>는 키보드 <b>Print Screen(PrtSc)</b> 키 → 영역을 드래그하면 됩니다 "
        "(또는 <b>🖼 붙여넣기 저장</b>의 <b>📸 영역 캡처</b> 버튼).");
}

// Makes one table row with the number at the left and a bold line over a muted one. bold and muted
// are inserted as HTML, so they may carry tags, as step ② does. The last row goes without the
// bottom padding that separates the others. All values go into a single arg call, so a percent
// sign in one of them is not taken for a placeholder.
QString step(const QString& num, const QString& bold, const QString& muted, bool last) {
    return QStringLiteral(
               "<tr><td style=\"font-size:22px; padding-right:10px;\" valign=\"top\">%1</td>"
               "<td style=\"%2\"><b>%3</b><br><span style=\"color:%4;\">%5</span></td></tr>")
        .arg(num, last ? QString() : QStringLiteral("padding-bottom:10px;"), bold, widgets::theme::TEXT_MUTED, muted);
}

}  // namespace

// Puts the guide together in the current theme colours: greeting, a table of three step() rows,
// the capture tip and a pointer to the manual. The table tags are opened and closed here, around
// the rows that step() returns.
QString detail::html() {
    using namespace widgets::theme;
    QString h;
    h += QStringLiteral(
             "<html><body style=\"font-family:'Malgun Gothic'; color:%1; font-size:15px; line-height:170%;\">")
             .arg(TEXT);
    h +=
        QStringLiteral("<h1 style=\"color:%1; font-size:23px; margin-bottom:2px;\">👋 처음 오셨나요?</h1>").arg(PRIMARY);
    h += QStringLiteral(
             "<p style=\"color:%1; font-size:14px; margin-top:0;\">복잡하지 않아요. 아래 <b>3단계</b>만 기억하면 "
             "됩니다.</p>")
             .arg(TEXT_MUTED);
    h += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\" style=\"margin-top:6px;\">");
    h +=
        step(QStringLiteral("①"), QStringLiteral("왼쪽에서 원하는 기능을 고르세요."),
             QStringLiteral(
                 "예) 🖼 붙여넣기 저장 · ✂️ 이미지 편집 · 🪄 배경 제거 · 🎬 영상→GIF"),
             false);
    h += step(QStringLiteral("②"), QStringLiteral("이미지를 넣으세요."),
              QStringLiteral("캡처 후 <b>Ctrl+V</b>(붙여넣기) 또는 <b>[파일 열기]</b> 버튼"), false);
    h += step(QStringLiteral("③"), QStringLiteral("[저장]을 누르면 끝!"),
              QStringLiteral("저장이 끝나면 결과 폴더를 바로 열어드려요."), true);
    h += QStringLiteral("</table>");
    h += QStringLiteral(
             "<p style=\"background:%1; color:%2; padding:10px 12px; border-radius:8px; margin-top:14px;\">%3 "
             "그다음 이 프로그램에서 <b>Ctrl+V</b> 하세요.</p>")
             .arg(PRIMARY_LIGHT, TEXT, capture_tip());
    h += QStringLiteral(
             "<p style=\"color:%1; font-size:14px; margin-top:12px;\">더 자세한 사용법(그림 포함)은 언제든 왼쪽 아래 "
             "<b>📖 사용 설명서</b>에서 볼 수 있어요.</p>")
             .arg(TEXT_MUTED);
    h += QStringLiteral("</body></html>");
    return h;
}

// The address goes to the base class; this class adds the centring and the tooltip.
ClickableBanner::ClickableBanner(const QString& url, QWidget* parent) : Clickable(url, parent) {
    setAlignment(Qt::AlignCenter);
    setToolTip(QStringLiteral("클릭하면 '네이버 블로그 Mirevo 챌린지' 모집 페이지가 열립니다"));
}

WelcomeDialog::WelcomeDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(version::APP_NAME) + QStringLiteral(" — 시작 가이드"));
    setWindowIcon(core::resources::window_icon());
    setModal(true);
    resize(560, 660);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(22, 18, 22, 18);
    lay->setSpacing(10);

    // The picture is read once, now; a newer one shows at the next opening.
    const QPixmap og(core::paths::to_qstring(promotions::challenge::og_image_path()));
    // Without a readable picture both banner and caption are left out, and the guide begins with
    // its text.
    if (!og.isNull()) {
        auto* banner = new ClickableBanner(QString::fromLatin1(promotions::challenge::CHALLENGE_URL));
        banner->setObjectName(QStringLiteral("challenge_banner"));
        // Scaled to fit within the banner size with its proportions kept, so a picture of another
        // shape comes out narrower or lower than that size.
        banner->setPixmap(
            og.scaled(QSize(BANNER_WIDTH, BANNER_HEIGHT), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        lay->addWidget(banner);
        auto* caption = new QLabel(
            QStringLiteral("👆 <b>네이버 블로그 + 블로그스팟 Mirevo 챌린지</b> · 선착순 모집 중 (클릭)"));
        caption->setObjectName(QStringLiteral("challenge_caption"));
        caption->setTextFormat(Qt::RichText);
        caption->setAlignment(Qt::AlignCenter);
        caption->setStyleSheet(QStringLiteral("color:%1; font-size:12px; font-weight:700;").arg(widgets::theme::PRIMARY));
        lay->addWidget(caption);
    }

    _browser = new QTextBrowser;
    _browser->setObjectName(QStringLiteral("guide_text"));
    _browser->setReadOnly(true);
    _browser->setOpenExternalLinks(false);
    _browser->setHtml(detail::html());
    _browser->setStyleSheet("QTextBrowser{border:none; background:transparent;}");
    // The stretch factor gives the extra height of an enlarged window to the text.
    lay->addWidget(_browser, 1);

    // Starts unticked even when the guide was dismissed before and is opened again from the
    // settings.
    _chk_hide = new QCheckBox(QStringLiteral("이 안내를 다시 보지 않기"));
    _chk_hide->setObjectName(QStringLiteral("dont_show_again"));
    lay->addWidget(_chk_hide);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* manual = new QPushButton(QStringLiteral("📖 자세한 설명서"));
    manual->setObjectName("Secondary");
    manual->setCursor(Qt::PointingHandCursor);
    connect(manual, &QPushButton::clicked, this, &WelcomeDialog::_open_manual);
    auto* start = new QPushButton(QStringLiteral("시작하기"));
    start->setObjectName("Primary");
    start->setCursor(Qt::PointingHandCursor);
    connect(start, &QPushButton::clicked, this, &WelcomeDialog::accept);
    row->addWidget(manual);
    row->addStretch(1);
    row->addWidget(start);
    lay->addLayout(row);
}

// Writes only when the box is ticked. An unticked box leaves the stored value alone, so reopening
// a dismissed guide and closing it does not bring it back at the next start.
void WelcomeDialog::_record() {
    if (_chk_hide->isChecked()) core::config::set_value(DISMISS_KEY, true);
}

// Overrides the base slot so that the choice is stored before the dialog ends and exec returns to
// the caller.
void WelcomeDialog::accept() {
    _record();
    QDialog::accept();
}

// The window's close button does not pass through accept, so the box is read here as well.
void WelcomeDialog::closeEvent(QCloseEvent* e) {
    _record();
    QDialog::closeEvent(e);
}

// exec blocks until the manual is closed, so the local dialog outlives its use; the guide stays
// open beneath it.
void WelcomeDialog::_open_manual() {
    shell::manual::ManualDialog dlg(this);
    dlg.exec();
}

// Returns at once if the guide was dismissed; otherwise it blocks until the guide is closed. An
// absent setting counts as not dismissed.
void maybe_show(QWidget* parent) {
    if (detail::is_set(core::config::get(DISMISS_KEY))) return;
    WelcomeDialog dlg(parent);
    dlg.exec();
}

// Skips the stored setting, for callers where the user asked for the guide, such as the button in
// the settings dialog.
void show_welcome(QWidget* parent) {
    WelcomeDialog dlg(parent);
    dlg.exec();
}

}  // namespace shell::welcome
