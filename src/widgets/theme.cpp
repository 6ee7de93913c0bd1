/*
 * Provides a light look in four parts: the widget style with its font, a palette, a style sheet
 * and the title bar. The sheet and the palette are only built and returned, and putting them to
 * use is left to the caller; use_platform_look and set_light_titlebar act at once on what they are
 * given. Sheet and palette draw on the same colour constants, so a changed constant reaches both.
 * Which constant serves which part of a widget is written separately in each, and the two have to
 * be kept in step by hand.
 */
#include "widgets/theme.h"

#include "platform/platform.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>
#include <QStyleFactory>
#include <QWidget>

#include <utility>
#include <vector>

namespace widgets::theme {

namespace {

// The sheet's template: {NAME} stands for the constant of that name.
constexpr char kSheet[] = R"QSS(* { font-family: "{FONT_FAMILY}"; color: {TEXT}; }
QMainWindow, QWidget#Root { background: {APP_BG}; }
QDialog, QMessageBox { background: {APP_BG}; }
QDialog QLabel, QMessageBox QLabel { background: transparent; color: {TEXT}; }
/* A desktop that puts icons on the standard dialog buttons ([확인], [취소]) crowds them into their
   text; they carry their text alone, as every other button of the program does. */
QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0; }

/* ── 사이드바 ── */
QWidget#Sidebar { background: {SURFACE}; border-right: 1px solid {BORDER}; }
QLabel#BrandName { font-size: 16px; font-weight: 800; color: {TEXT}; letter-spacing: 0.3px; }
QLabel#BrandSub { font-size: 10px; color: {TEXT_MUTED}; letter-spacing: 1.5px; }
QPushButton#NavItem {
    text-align: left; padding: 8px 14px; border: none; border-radius: 10px;
    background: transparent; color: {TEXT_MUTED}; font-size: 13px; font-weight: 600;
}
QPushButton#NavItem:hover { background: {HOVER_BG}; color: {TEXT}; }
QPushButton#NavItem:checked {
    background: {PRIMARY_LIGHT}; color: {PRIMARY}; font-weight: 800;
    border-left: 3px solid {PRIMARY}; padding-left: 11px;
}

/* ── 카드 ── */
QFrame#Card { background: {SURFACE}; border: 1px solid {BORDER}; border-radius: 16px; }
QLabel#H1 { font-size: 19px; font-weight: 800; color: {TEXT}; letter-spacing: -0.2px; }
QLabel#Muted { color: {TEXT_MUTED}; font-size: 12px; }

/* ── 버튼 ── */
QPushButton#Primary {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 {PRIMARY_TINT}, stop:1 {PRIMARY});
    color: white; border: none; border-radius: 10px; padding: 9px 18px; font-weight: 700;
}
QPushButton#Primary:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 {PRIMARY}, stop:1 {PRIMARY_HOVER});
}
QPushButton#Primary:pressed { background: {PRIMARY_DEEP}; }
QPushButton#Primary:disabled { background: {BORDER_STRONG}; color: {SURFACE}; }
QPushButton#Secondary {
    background: {SURFACE}; color: {TEXT}; border: 1px solid {BORDER_STRONG}; border-radius: 10px;
    padding: 8px 16px; font-weight: 600;
}
QPushButton#Secondary:hover { border-color: {PRIMARY}; color: {PRIMARY}; background: {PRIMARY_SOFT}; }
QPushButton#Secondary:pressed { background: {PRIMARY_LIGHT}; }
QPushButton#Secondary:disabled { color: {TEXT_MUTED}; border-color: {BORDER}; background: {SURFACE_ALT}; }

/* ── 입력창·콤보·목록·메뉴·툴팁 (OS 다크모드에서도 밝게 강제) ── */
QComboBox {
    background: {SURFACE}; color: {TEXT}; border: 1px solid {BORDER_STRONG}; border-radius: 8px;
    padding: 4px 8px; min-height: 26px;
}
QComboBox:hover { border-color: {PRIMARY}; }
QComboBox:focus { border-color: {PRIMARY}; }
QComboBox::drop-down { border: none; width: 22px; }
QComboBox::down-arrow { image: url(:/theme/arrow-down.svg); width: 9px; height: 6px; }
QComboBox QAbstractItemView {
    background: {SURFACE}; color: {TEXT}; border: 1px solid {BORDER_STRONG}; border-radius: 8px;
    selection-background-color: {PRIMARY_LIGHT}; selection-color: {PRIMARY}; outline: 0; padding: 4px;
}
QLineEdit, QTextEdit, QPlainTextEdit {
    background: {SURFACE}; color: {TEXT}; border: 1px solid {BORDER_STRONG}; border-radius: 8px;
    padding: 4px 8px; selection-background-color: {PRIMARY}; selection-color: white;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border: 1px solid {PRIMARY}; }
QListWidget, QListView, QTreeView, QTableView, QAbstractItemView {
    background: {SURFACE}; color: {TEXT}; border-radius: 8px;
    selection-background-color: {PRIMARY_LIGHT}; selection-color: {PRIMARY};
}
QMenu {
    background: {SURFACE}; color: {TEXT}; border: 1px solid {BORDER_STRONG}; border-radius: 8px; padding: 4px;
}
QMenu::item { padding: 6px 18px; border-radius: 6px; }
QMenu::item:selected { background: {PRIMARY_LIGHT}; color: {PRIMARY}; }
QToolTip {
    background: {TEXT}; color: white; border: none; border-radius: 6px; padding: 6px 9px; font-size: 11px;
}
QCheckBox, QRadioButton { color: {TEXT}; spacing: 6px; }

/* 숫자 입력창 — 접미사·숫자 안 잘리게 최소 폭(화살표 네이티브 유지) */
QSpinBox, QDoubleSpinBox {
    min-width: 100px; min-height: 30px; padding: 2px 4px 2px 8px;
    border: 1px solid {BORDER_STRONG}; border-radius: 8px; background: {SURFACE};
}
QSpinBox:focus, QDoubleSpinBox:focus { border: 1px solid {PRIMARY}; }
/* A bordered spin box leaves Qt's own buttons without arrows: they are drawn here. */
QSpinBox::up-button, QDoubleSpinBox::up-button {
    subcontrol-origin: padding; subcontrol-position: top right; width: 20px;
    border: none; border-left: 1px solid {BORDER_STRONG};
}
QSpinBox::down-button, QDoubleSpinBox::down-button {
    subcontrol-origin: padding; subcontrol-position: bottom right; width: 20px;
    border: none; border-left: 1px solid {BORDER_STRONG};
}
QSpinBox::up-button:hover, QSpinBox::down-button:hover,
QDoubleSpinBox::up-button:hover, QDoubleSpinBox::down-button:hover { background: {PRIMARY_SOFT}; }
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { image: url(:/theme/arrow-up.svg); width: 9px; height: 6px; }
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { image: url(:/theme/arrow-down.svg); width: 9px; height: 6px; }

/* ── 체크박스 인디케이터 ── */
QCheckBox::indicator {
    width: 17px; height: 17px; border: 1px solid {BORDER_STRONG}; border-radius: 5px; background: {SURFACE};
}
QCheckBox::indicator:hover { border-color: {PRIMARY}; }
QCheckBox::indicator:checked { background: {PRIMARY}; border-color: {PRIMARY}; }

/* ── 슬라이더 (편집기·색보정·스튜디오 전역) ── */
QSlider::groove:horizontal { height: 5px; background: {BORDER_STRONG}; border-radius: 3px; }
QSlider::sub-page:horizontal { background: {PRIMARY}; border-radius: 3px; }
QSlider::add-page:horizontal { background: {BORDER_STRONG}; border-radius: 3px; }
QSlider::handle:horizontal {
    background: {SURFACE}; border: 2px solid {PRIMARY}; width: 15px; height: 15px; margin: -6px 0;
    border-radius: 9px;
}
QSlider::handle:horizontal:hover { background: {PRIMARY_LIGHT}; }

/* ── 진행바 ── */
QProgressBar {
    border: 1px solid {BORDER}; border-radius: 9px; background: {SURFACE_ALT}; height: 18px;
    text-align: center; color: {TEXT}; font-size: 11px; font-weight: 700;
}
QProgressBar::chunk {
    border-radius: 8px;
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 {PRIMARY_TINT}, stop:1 {PRIMARY});
}

/* ── 탭 (색보정·필터·변형 다이얼로그) ── */
QTabWidget::pane { border: 1px solid {BORDER}; border-radius: 10px; top: -1px; background: {SURFACE}; }
QTabBar::tab {
    background: transparent; color: {TEXT_MUTED}; padding: 8px 16px; margin-right: 2px; border: none;
    font-size: 13px; font-weight: 700;
}
QTabBar::tab:hover { color: {TEXT}; }
QTabBar::tab:selected { color: {PRIMARY}; border-bottom: 2px solid {PRIMARY}; }

/* ── 스크롤바 (얇고 둥근 모던) ── */
QScrollBar:vertical { background: transparent; width: 11px; margin: 2px; }
QScrollBar::handle:vertical { background: {BORDER_STRONG}; border-radius: 5px; min-height: 32px; }
QScrollBar::handle:vertical:hover { background: {TEXT_MUTED}; }
QScrollBar:horizontal { background: transparent; height: 11px; margin: 2px; }
QScrollBar::handle:horizontal { background: {BORDER_STRONG}; border-radius: 5px; min-width: 32px; }
QScrollBar::handle:horizontal:hover { background: {TEXT_MUTED}; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }

/* ── 상단 전광판(제휴 고지) ── */
QLabel#Ticker {
    background: {PRIMARY_LIGHT}; color: {TICKER_TEXT}; font-size: 11px; font-weight: 700; padding: 6px 14px;
}

/* ── 추천 상품 CTA 배너 ── */
QFrame#PromoBox { background: {PRIMARY_SOFT}; border: 1px solid #BDEBE2; border-radius: 14px; }
QLabel#PromoChip {
    background: {PRIMARY_LIGHT}; border: 1px solid #BDEBE2; border-radius: 12px; font-size: 20px;
}
QLabel#PromoHook { color: {TICKER_TEXT}; font-size: 13px; font-weight: 800; }
QLabel#PromoName { color: {TEXT_MUTED}; font-size: 11px; font-weight: 600; }
QPushButton#PromoCta {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 {PRIMARY_TINT}, stop:1 {PRIMARY});
    color: white; border: none; border-radius: 10px; padding: 9px 18px; font-size: 12px; font-weight: 800;
}
QPushButton#PromoCta:hover { background: {PRIMARY_HOVER}; }
QFrame#SidePromo { background: {PRIMARY_LIGHT}; border: 1px solid #BDEBE2; border-radius: 12px; }
QLabel#SidePromoTag { color: {PRIMARY}; font-size: 9px; font-weight: 800; }
QLabel#SidePromoText { color: {TICKER_TEXT}; font-size: 11px; font-weight: 700; }
QPushButton#SidePromoCta {
    background: {PRIMARY}; color: white; border: none; border-radius: 8px; padding: 6px 10px;
    font-size: 11px; font-weight: 800;
}
QPushButton#SidePromoCta:hover { background: {PRIMARY_HOVER}; }

/* ── 사이드바 도구 버튼 ── */
QPushButton#SideTool {
    text-align: left; padding: 8px 12px; border: none; border-radius: 9px; background: transparent;
    color: {TEXT_MUTED}; font-size: 12px; font-weight: 600;
}
QPushButton#SideTool:hover { background: {HOVER_BG}; color: {PRIMARY}; }
)QSS";

// Pairs each token of the sheet with the constant that replaces it. A new token in the sheet needs
// a row here, or it stays in the finished sheet as literal text. The braces belong to the token:
// "{TEXT}" does not occur inside "{TEXT_MUTED}", nor "{BORDER}" inside "{BORDER_STRONG}", so the
// rows may stand in any order. Without the braces, replacing the shorter name first would spoil
// the longer one.
const std::vector<std::pair<const char*, const char*>>& placeholders() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<std::pair<const char*, const char*>> table = {
        {"{APP_BG}", APP_BG},
        {"{SURFACE_ALT}", SURFACE_ALT},
        {"{SURFACE}", SURFACE},
        {"{PRIMARY_HOVER}", PRIMARY_HOVER},
        {"{PRIMARY_DEEP}", PRIMARY_DEEP},
        {"{PRIMARY_TINT}", PRIMARY_TINT},
        {"{PRIMARY_LIGHT}", PRIMARY_LIGHT},
        {"{PRIMARY_SOFT}", PRIMARY_SOFT},
        {"{PRIMARY}", PRIMARY},
        {"{TICKER_TEXT}", TICKER_TEXT},
        {"{TEXT_MUTED}", TEXT_MUTED},
        {"{TEXT}", TEXT},
        {"{BORDER_STRONG}", BORDER_STRONG},
        {"{BORDER}", BORDER},
        {"{HOVER_BG}", HOVER_BG},
        {"{FONT_FAMILY}", FONT_FAMILY},
    };
    return table;
}

}  // namespace

// Works on a fresh copy of the template and makes one pass over it per row of placeholders(). In
// the rule for a disabled Secondary button, for example, {TEXT_MUTED}, {BORDER} and {SURFACE_ALT}
// are filled by three different passes. The braces of the rules themselves stay, since they match
// no token. Colours written out in the template, such as #BDEBE2 around the promo boxes, have no
// token and do not follow a change of the constants.
QString app_stylesheet() {
    // The template's own comments contain Korean, so it is decoded as UTF-8.
    QString sheet = QString::fromUtf8(kSheet);
    // Each replace changes all occurrences of its token. A value must not itself contain a token,
    // because a later pass would replace that too. The token names are plain ASCII, which is why
    // QLatin1String is enough for them, while a value may hold any UTF-8 text.
    for (const auto& [name, value] : placeholders()) sheet.replace(QLatin1String(name), QString::fromUtf8(value));
    return sheet;
}

// Covers what is painted from the palette rather than from a rule of the sheet. The setColor calls
// without a group set the active, inactive and disabled colours together, so the general calls
// come first and the disabled ones last. Roles not named here are left unset in the returned
// palette.
QPalette light_palette() {
    QPalette p;
    // The constants are strings that also go into the style sheet, so each colour must be written
    // in a form that both QColor and the sheet understand. Text that QColor cannot parse gives an
    // invalid colour, not an exception.
    const QColor text(TEXT), muted(TEXT_MUTED), white("#FFFFFF");
    p.setColor(QPalette::Window, QColor(APP_BG));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(SURFACE));
    // The second colour of item views with alternating rows; the sheet sets no
    // alternate-background-color of its own.
    p.setColor(QPalette::AlternateBase, QColor(SURFACE_ALT));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(SURFACE));
    p.setColor(QPalette::ButtonText, text);
    // Tool tips are inverted, white on the text colour, to match the QToolTip rule of the sheet.
    // The two roles belong together: changing one alone could leave the tip unreadable.
    p.setColor(QPalette::ToolTipBase, text);
    p.setColor(QPalette::ToolTipText, white);
    p.setColor(QPalette::PlaceholderText, muted);
    // Matches the selection in the sheet's text fields, white on PRIMARY. Its item views and menus
    // choose PRIMARY on PRIMARY_LIGHT instead, through their own rules.
    p.setColor(QPalette::Highlight, QColor(PRIMARY));
    p.setColor(QPalette::HighlightedText, white);
    // The sheet has no colour for links, so links in rich text get theirs from here.
    p.setColor(QPalette::Link, QColor(PRIMARY));
    // These three must follow the general calls for the same roles, which also write the disabled
    // group: moved above them, muted would be overwritten by the normal text colour.
    p.setColor(QPalette::Disabled, QPalette::Text, muted);
    p.setColor(QPalette::Disabled, QPalette::WindowText, muted);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
    return p;
}

// Asks the platform layer for a light title bar on `win`; a null `win` does nothing. The bar is
// only decoration, so whatever is thrown on the way is dropped and the caller carries on without
// learning of it.
void set_light_titlebar(QWidget* win) {
    try {
        // winId() gives the widget a native window if it has none yet, so the call has that side
        // effect even before the window is shown. It is meant for top-level windows: on a child
        // widget it would force a native handle there.
        if (win) platform::set_light_titlebar(static_cast<quintptr>(win->winId()));
    } catch (...) {
    }
}

void use_platform_look(QApplication& app) {
    // Fusion is drawn by Qt itself and takes its colours from the palette, so widgets look alike
    // across desktops. create returns null for a style it does not know, and the current style
    // then stays. The application takes ownership of the new one.
    if (QStyle* fusion = QStyleFactory::create("Fusion")) app.setStyle(fusion);
    if (!QFontDatabase::hasFamily(FONT_FAMILY)) {
        QStringList korean;
        // The order is the order of preference, and only installed families are kept. Where just
        // "Noto Sans CJK KR" and "UnDotum" are present, the list holds those two and Noto is tried
        // first.
        for (const char* family : {"NanumGothic", "NanumBarunGothic", "Noto Sans CJK KR", "UnDotum"})
            if (QFontDatabase::hasFamily(family)) korean << family;
        // With none of the four installed nothing is registered, and the choice is left to Qt's
        // own font matching.
        if (!korean.isEmpty()) QFont::insertSubstitutions(FONT_FAMILY, korean);
    }
}

}  // namespace widgets::theme
