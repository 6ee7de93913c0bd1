/*
 * Checks the application's look from three sides: the text of the style sheet, the entries of the
 * palette, and the pixels and fonts of widgets drawn under them. Style, sheet and palette belong
 * to the one QApplication, so whatever a test installs stays for the tests after it; a test that
 * swaps in another style has to put things back. The pixel tests share a fixture with a fixed
 * order: add widgets, set their states, show the window, and only then read sizes and colours.
 */
#include "widgets/theme.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <QVBoxLayout>

#include <bitset>
#include <memory>
#include <tuple>

using namespace widgets::theme;

namespace {

// Widgets under the application style sheet, laid out and polished.
class Styled : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The settings are application-wide and nothing
    // here undoes them afterwards.
    static void SetUpTestSuite() {
        use_platform_look(*qApp);
        qApp->setStyleSheet(app_stylesheet());
        QApplication::setPalette(light_palette());
    }
    // The object name is set before the window is shown, so the sheet's name selectors already
    // match when the widget is polished. The layout makes the widget a child of `_root`, which
    // deletes it; callers keep only a borrowed pointer.
    template <class W, class... Args>
    W* add(const char* object_name, Args&&... args) {
        auto* w = new W(std::forward<Args>(args)...);
        w->setObjectName(object_name);
        _layout->addWidget(w);
        return w;
    }
    // Handling the pending events completes the layout, so widths and heights read after this call
    // are the final ones.
    void show() {
        _root.resize(400, 600);
        _root.show();
        QApplication::processEvents();
    }
    // Draws the widget into an image and reads one pixel. `p` is in the widget's own coordinates,
    // which match the image's at a device pixel ratio of 1.
    static QColor colour_at(QWidget* w, QPoint p) { return w->grab().toImage().pixelColor(p); }

    QWidget _root;
    // Declared after `_root` because members are built in order and the layout needs a finished
    // widget; `_root` then owns it.
    QVBoxLayout* _layout = new QVBoxLayout(&_root);
};

}  // namespace

TEST(Theme, StyleSheetText) {
    const QString sheet = app_stylesheet();
    EXPECT_EQ(sheet, app_stylesheet());
    // The pattern wants capitals directly between the braces: "{TEXT}" would be caught, while a
    // rule's opening such as "{ color" is not.
    EXPECT_FALSE(sheet.contains(QRegularExpression("\\{[A-Z_]+\\}")));  // every placeholder filled
    EXPECT_FALSE(sheet.contains(DANGER));
    EXPECT_TRUE(sheet.startsWith("* { font-family: \"Malgun Gothic\"; color: #0F172A; }"));

    // Sections in their order.
    const char* sections[] = {
        "── 사이드바 ──",
        "── 카드 ──",
        "── 버튼 ──",
        "── 입력창·콤보·목록·메뉴·툴팁 (OS 다크모드에서도 밝게 강제) ──",
        "숫자 입력창 — 접미사·숫자 안 잘리게 최소 폭(화살표 네이티브 유지)",
        "── 체크박스 인디케이터 ──",
        "── 슬라이더 (편집기·색보정·스튜디오 전역) ──",
        "── 진행바 ──",
        "── 탭 (색보정·필터·변형 다이얼로그) ──",
        "── 스크롤바 (얇고 둥근 모던) ──",
        "── 상단 전광판(제휴 고지) ──",
        "── 추천 상품 CTA 배너 ──",
        "── 사이드바 도구 버튼 ──",
    };
    // Each search starts where the last title was found. A missing title gives -1, and searching
    // on from -1 begins at the last character, so the titles after it are reported too.
    qsizetype at = 0;
    for (const char* s : sections) {
        const qsizetype next = sheet.indexOf(QString::fromUtf8(s), at);
        EXPECT_GT(next, at) << s;
        at = next;
    }

    // Every object-name hook, on the widget class it belongs to.
    const char* hooks[] = {
        "QWidget#Root",
        "QWidget#Sidebar",
        "QLabel#BrandName",
        "QLabel#BrandSub",
        "QPushButton#NavItem",
        "QFrame#Card",
        "QLabel#H1",
        "QLabel#Muted",
        "QPushButton#Primary",
        "QPushButton#Secondary",
        "QLabel#Ticker",
        "QFrame#PromoBox",
        "QLabel#PromoChip",
        "QLabel#PromoHook",
        "QLabel#PromoName",
        "QPushButton#PromoCta",
        "QFrame#SidePromo",
        "QLabel#SidePromoTag",
        "QLabel#SidePromoText",
        "QPushButton#SidePromoCta",
        "QPushButton#SideTool",
    };
    // The space or comma ends the name: "QLabel#H10" would not pass for "QLabel#H1", nor would a
    // rule for a state alone, such as "QPushButton#NavItem:hover".
    for (const char* h : hooks) EXPECT_TRUE(sheet.contains(QString(h) + " ") || sheet.contains(QString(h) + ",")) << h;

    // The hover rule comes before the focus rule, both after the base rule.
    const qsizetype base = sheet.indexOf("QComboBox {"), hover = sheet.indexOf("QComboBox:hover"),
                    focus = sheet.indexOf("QComboBox:focus");
    EXPECT_LT(base, hover);
    // Hover and focus selectors weigh the same, so the later rule wins: a box both focused and
    // under the mouse shows its focus look.
    EXPECT_LT(hover, focus);
}

TEST(Theme, LightPalette) {
    const QPalette p = light_palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        EXPECT_EQ(p.color(g, QPalette::Window), QColor(APP_BG));
        EXPECT_EQ(p.color(g, QPalette::Base), QColor(SURFACE));
        EXPECT_EQ(p.color(g, QPalette::AlternateBase), QColor(SURFACE_ALT));
        EXPECT_EQ(p.color(g, QPalette::Text), QColor(TEXT));
        EXPECT_EQ(p.color(g, QPalette::ToolTipBase), QColor(TEXT));
        EXPECT_EQ(p.color(g, QPalette::ToolTipText), QColor("#FFFFFF"));
        EXPECT_EQ(p.color(g, QPalette::PlaceholderText), QColor(TEXT_MUTED));
        EXPECT_EQ(p.color(g, QPalette::Highlight), QColor(PRIMARY));
        EXPECT_EQ(p.color(g, QPalette::Link), QColor(PRIMARY));
    }
    for (QPalette::ColorRole r : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        EXPECT_EQ(p.color(QPalette::Disabled, r), QColor(TEXT_MUTED));
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::Base), QColor(SURFACE));
    // Thirteen roles in every group and three more in the disabled group; nothing else.
    EXPECT_EQ(std::bitset<64>(p.resolveMask()).count(), 13u * 3u);
    EXPECT_EQ(p, light_palette());
}

// Gives the same object name to widgets of different classes and expects only the class named in
// the selector to take the rule.
TEST_F(Styled, HooksApplyToTheirClassOnly) {
    auto* h1 = add<QLabel>("H1", "제목");
    auto* frame_h1 = add<QFrame>("H1");
    auto* primary = add<QPushButton>("Primary", "저장");
    auto* tool_primary = add<QToolButton>("Primary");
    auto* secondary = add<QPushButton>("Secondary", "취소");
    auto* nav = add<QPushButton>("NavItem", "홈");
    auto* spin = add<QSpinBox>("");
    primary->setEnabled(false);
    secondary->setEnabled(false);
    // Must come before setChecked, which does nothing on a button that is not checkable.
    nav->setCheckable(true);
    nav->setChecked(true);
    show();

    EXPECT_EQ(h1->font().pixelSize(), 19);
    EXPECT_EQ(h1->font().weight(), QFont::ExtraBold);
    EXPECT_NE(frame_h1->font().pixelSize(), 19);

    // Near the left edge and at half height the pixel misses both the centred text and the
    // corners.
    EXPECT_EQ(colour_at(primary, {4, primary->height() / 2}), QColor(BORDER_STRONG));
    // Read from the palette, as the smoothed edges of letters give no exact pixel colour.
    EXPECT_EQ(primary->palette().color(QPalette::Disabled, QPalette::ButtonText), QColor(SURFACE));
    EXPECT_NE(colour_at(tool_primary, {tool_primary->width() / 2, 3}), QColor(BORDER_STRONG));
    EXPECT_EQ(colour_at(secondary, {5, secondary->height() / 2}), QColor(SURFACE_ALT));
    EXPECT_EQ(colour_at(secondary, {secondary->width() / 2, 0}), QColor(BORDER));

    // The checked navigation item: a 3-px teal bar on its left.
    for (int x : {0, 2}) EXPECT_EQ(colour_at(nav, {x, nav->height() / 2}), QColor(PRIMARY)) << x;
    EXPECT_EQ(colour_at(nav, {4, nav->height() / 2}), QColor(PRIMARY_LIGHT));

    EXPECT_GE(spin->minimumSizeHint().width(), 100);
    EXPECT_GE(spin->height(), 30);
}

TEST_F(Styled, SpinAndComboBoxesShowTheirArrows) {
    auto* spin = add<QSpinBox>("");
    auto* combo = add<QComboBox>("");
    combo->addItems({"JPG", "PNG"});
    show();
    // Pixels of the muted slate arrow colour, plain or blended into white; the
    // neutral greys of a bevel do not count.
    auto arrow_pixels = [](QWidget* w, QRect area) {
        const QImage img = w->grab().toImage();
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // A slate pixel (100, 116, 139) counts with a difference of 39, and so does its
                // half blend into white, (178, 186, 197), with 19. A grey (160, 160, 160) has 0
                // and does not.
                if (c.red() < 200 && c.blue() - c.red() >= 15) ++n;
            }
        return n;
    };
    const int w = spin->width(), h = spin->height();
    // The areas stop two pixels short of the outer edges, to leave the frame out. At a height of
    // 30 they cover rows 2 to 14 and 15 to 27.
    EXPECT_GE(arrow_pixels(spin, QRect(w - 22, 2, 20, h / 2 - 2)), 6);      // up
    EXPECT_GE(arrow_pixels(spin, QRect(w - 22, h / 2, 20, h / 2 - 2)), 6);  // down
    EXPECT_GE(arrow_pixels(combo, QRect(combo->width() - 24, 2, 22, combo->height() - 4)), 6);
}

TEST(Theme, PlatformLook) {
    use_platform_look(*qApp);
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    // fonts-nanum is part of the set-up; the Windows UI font is not on Linux.
    ASSERT_FALSE(QFontDatabase::hasFamily(FONT_FAMILY));
    // QFontInfo names the font really used, not the one asked for, so this shows the substitution.
    EXPECT_EQ(QFontInfo(QFont(FONT_FAMILY)).family(), "NanumGothic");
    QWidget w;
    set_light_titlebar(&w);  // harmless before the window is shown, and twice
    set_light_titlebar(&w);
    set_light_titlebar(nullptr);
}

namespace {

// A desktop (GNOME, KDE) whose standard dialog buttons carry icons.
class IconsOnDialogButtons : public QProxyStyle {
public:
    // The proxy takes ownership of the Fusion style it wraps.
    IconsOnDialogButtons() : QProxyStyle(QStyleFactory::create("Fusion")) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

}  // namespace

// On such a desktop Qt draws the icon so close to the text that they run
// together; the program's dialog buttons carry their text alone, as its
// other buttons do, in message boxes and in dialogs of its own.
TEST(Theme, StandardDialogButtonsCarryNoDesktopIcons) {
    // Kept to be put back at the end, since the sheet is shared with other tests.
    const QString sheet = qApp->styleSheet();
    QApplication::setStyle(new IconsOnDialogButtons);
    // Builds new boxes on each call, so that their buttons are created under the style and sheet
    // then in force.
    const auto icons = [] {
        QMessageBox box(QMessageBox::Information, QStringLiteral("처리 완료"), QStringLiteral("3개 완료, 0개 실패"),
                        QMessageBox::Ok);
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        return std::make_tuple(!box.button(QMessageBox::Ok)->icon().isNull(),
                               !buttons.button(QDialogButtonBox::Ok)->icon().isNull(),
                               !buttons.button(QDialogButtonBox::Cancel)->icon().isNull());
    };
    // Without a sheet the icons must appear; otherwise their absence under the program's sheet
    // would prove nothing.
    qApp->setStyleSheet(QString());
    EXPECT_EQ(icons(), std::make_tuple(true, true, true)) << "the desktop's own look";
    qApp->setStyleSheet(app_stylesheet());
    EXPECT_EQ(icons(), std::make_tuple(false, false, false));
    qApp->setStyleSheet(sheet);
    // Replaces the icon-giving style, which would otherwise stay for later tests.
    use_platform_look(*qApp);
}
