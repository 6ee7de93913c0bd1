// The advertisement after a save: a frameless card with one product, its
// captions, a call-to-action and the affiliate disclosure, shown at most once
// per 30 s (on a monotonic clock). Its close button counts down 3-2-1 before
// it can be used; Esc closes it at any time.
#pragma once

#include "promotions/affiliate.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QPushButton;
class QTimer;

namespace promotions::ad_interstitial {

inline constexpr int COUNTDOWN = 3;
inline constexpr double MIN_INTERVAL = 30.0;

// When the last card was shown; one per process.
class ShowThrottle {
public:
    // Whether a card may be shown at `now` (seconds, monotonic).
    bool allows(double now) const { return now - _last_shown >= MIN_INTERVAL; }
    void shown(double now) { _last_shown = now; }

private:
    double _last_shown = -1000000000.0;
};

// Shows a card with a random ad of the shared pool (one with a cached
// picture when there is one) unless one was shown in the last 30 s or the
// pool is empty. Returns after the card has closed. Never throws.
void maybe_show_interstitial(QWidget* parent);
// Shows the card (as maybe_show_interstitial) after every closed "saved"
// notice of the widget kit from now on. Subscribes once, however often called.
void follow_saved_notices();

// The product area: a left press runs its operation.
class ClickArea : public QWidget {
    Q_OBJECT
public:
    explicit ClickArea(std::function<void()> on_click) : _on_click(std::move(on_click)) {}

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    std::function<void()> _on_click;
};

class AdInterstitialDialog : public QDialog {
    Q_OBJECT
public:
    AdInterstitialDialog(QWidget* parent, const promotions::affiliate::Ad& ad);

    int remaining() const { return _remain; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void _tick();
    void _open();

    // Object names "close", "cta" and "product"; the countdown's timer is "countdown".
    QPushButton* _close_btn = nullptr;
    QPushButton* _cta = nullptr;
    ClickArea* _area = nullptr;
    QString _url;
    std::optional<std::string> _src;
    int _remain = COUNTDOWN;
    QTimer* _timer = nullptr;
};

// Internals of this folder, for its own code and its tests.
namespace detail {

// The same over `aff`, `throttle` and the time `now`; whether a card was shown.
bool maybe_show(QWidget* parent, const promotions::affiliate::Affiliate& aff, ShowThrottle& throttle, double now);
// Monotonic seconds.
double monotonic_now();

}  // namespace detail

}  // namespace promotions::ad_interstitial
