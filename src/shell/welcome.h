// The start guide: a small modal dialog for first-time users with three steps,
// the screen-capture shortcut and a way to the manual, under the challenge
// banner when its picture loads. It opens by itself once
// per run, shortly after the main window first shows, until the user ticks
// "이 안내를 다시 보지 않기"; the settings dialog opens it at any time.
#pragma once

#include "widgets/clickable.h"

#include <QDialog>
#include <QLabel>
#include <QString>

#include <nlohmann/json.hpp>

class QCheckBox;
class QCloseEvent;
class QMouseEvent;
class QTextBrowser;

namespace shell::welcome {

// The settings key that records the user's "don't show again"; only ever set to true.
inline constexpr char DISMISS_KEY[] = "welcome_dismissed";

// The challenge banner above the guide: opens its address on a left press;
// other buttons do nothing.
class ClickableBanner : public widgets::clickable::Clickable<QLabel> {
    Q_OBJECT
public:
    explicit ClickableBanner(const QString& url, QWidget* parent = nullptr);
};

// The box the banner picture is scaled to fit, enlarged or shrunk.
inline constexpr int BANNER_WIDTH = 516;
inline constexpr int BANNER_HEIGHT = 272;

class WelcomeDialog : public QDialog {
    Q_OBJECT
public:
    explicit WelcomeDialog(QWidget* parent = nullptr);

    // "시작하기": records the tick, then accepts.
    void accept() override;

protected:
    // The title bar's close button records the tick too.
    void closeEvent(QCloseEvent* e) override;

private:
    // Opens the manual over the guide.
    void _open_manual();
    void _record();

    QCheckBox* _chk_hide = nullptr;     // object name "dont_show_again"
    QTextBrowser* _browser = nullptr;   // object name "guide_text"
};

// Runs the guide modally over `parent` unless the user dismissed it; the
// setting is read at the call.
void maybe_show(QWidget* parent);
// Runs the guide modally over `parent`, whatever the setting holds.
void show_welcome(QWidget* parent);

// Internals of this folder, for its own code and its tests.
namespace detail {

// Whether a stored value counts as set: true, a non-zero number, or a
// non-empty text, list or object.
bool is_set(const nlohmann::ordered_json& value);
// The guide as an HTML document, in the theme colours of the moment.
QString html();

}  // namespace detail

}  // namespace shell::welcome
