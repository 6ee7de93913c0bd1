// How a promotion surface follows the advertisement pool: it draws again at
// once whenever the pool's list changes (the list arrives after start-up),
// and every few seconds once the pool holds an ad; and the one shape of the
// surfaces that show one ad at a time.
#pragma once

#include "promotions/affiliate.h"
#include "widgets/clickable.h"

#include <QFrame>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QTimer;

namespace promotions {

class PoolRotation : public QObject {
    Q_OBJECT
public:
    // Calls `rotate` now, on every change of `aff`'s list and every
    // `interval_ms` while the pool has ads. Lives as a child of `surface`.
    PoolRotation(promotions::affiliate::Affiliate& aff, int interval_ms, std::function<void()> rotate,
                 QObject* surface);

    // The rotation's timer; null until the pool first held an ad.
    QTimer* timer() const { return _timer; }

private:
    void _redraw();

    promotions::affiliate::Affiliate& _aff;
    int _interval_ms = 0;
    std::function<void()> _rotate;
    QTimer* _timer = nullptr;
};

// A surface that shows one ad of the pool at a time (the box banners, the
// sidebar's promotion, the home page's card): it draws the next ad on the
// rotation, and a left press or its call-to-action (clicked) counts the click
// under its placement and opens the ad shown; nothing while it shows none.
class AdSurface : public widgets::clickable::Clickable<QFrame> {
public:
    // The rotation's timer; null until the pool first held an ad.
    QTimer* timer() const { return _rotation ? _rotation->timer() : nullptr; }

protected:
    // `placement` names the surface in the click count (empty: its object
    // name, else "banner"); with `next_after_click` a click also shows the next ad.
    AdSurface(promotions::affiliate::Affiliate& aff, std::string placement, bool next_after_click,
              QWidget* parent = nullptr);

    // Starts the rotation every `interval_ms`; call once the surface's widgets exist.
    void start_rotation(int interval_ms);
    // Draws `ad`, or the surface's empty state for none.
    virtual void show_ad(const std::optional<promotions::affiliate::Ad>& ad) = 0;
    void clicked() override;

private:
    void _rotate();

    promotions::affiliate::Affiliate& _aff;
    std::string _placement;
    bool _next_after_click = false;
    std::optional<std::string> _src;
    PoolRotation* _rotation = nullptr;
};

}  // namespace promotions
