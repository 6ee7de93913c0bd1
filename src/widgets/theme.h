// The whole look of the program in one place: a light design with a teal
// accent, kept light even when the desktop runs a dark theme (style sheet,
// light palette, Fusion style and light title bars together).
#pragma once

#include <QPalette>
#include <QString>

class QApplication;
class QWidget;

namespace widgets::theme {

inline constexpr char APP_BG[] = "#EEF2F7";
inline constexpr char SURFACE[] = "#FFFFFF";
inline constexpr char SURFACE_ALT[] = "#F2F5FA";
inline constexpr char PRIMARY[] = "#0D9488";
inline constexpr char PRIMARY_HOVER[] = "#0B7C72";
inline constexpr char PRIMARY_DEEP[] = "#0A6E65";
inline constexpr char PRIMARY_TINT[] = "#13AC9C";
inline constexpr char PRIMARY_LIGHT[] = "#E2FBF5";
inline constexpr char PRIMARY_SOFT[] = "#F0FBF9";
inline constexpr char TICKER_TEXT[] = "#0F766E";
inline constexpr char TEXT[] = "#0F172A";
inline constexpr char TEXT_MUTED[] = "#64748B";
inline constexpr char BORDER[] = "#E5EAF1";
inline constexpr char BORDER_STRONG[] = "#CBD5E1";
inline constexpr char HOVER_BG[] = "#EEF3F8";
inline constexpr char DANGER[] = "#DC2626";

inline constexpr char FONT_FAMILY[] = "Malgun Gothic";

// The application style sheet. Widgets take a role by object name: "Root",
// "Sidebar", "BrandName", "BrandSub", "NavItem", "Card", "H1", "Muted",
// "Primary", "Secondary", "Ticker", "PromoBox", "PromoChip", "PromoHook",
// "PromoName", "PromoCta", "SidePromo", "SidePromoTag", "SidePromoText",
// "SidePromoCta" and "SideTool" (each on the widget class its rule names).
QString app_stylesheet();

// A new light palette.
QPalette light_palette();

// Asks the window system for a light title bar on the top-level window `win`.
// Harmless on any window, any number of times; never throws.
void set_light_titlebar(QWidget* win);

// Settings the style sheet cannot make: the Fusion style, so that a dark
// desktop style cannot leak into the widgets, and, where "Malgun Gothic" is
// not installed, an installed Korean font (Nanum Gothic first) in its place.
void use_platform_look(QApplication& app);

}  // namespace widgets::theme
