/*
 * Keeps a surface supplied with changing ads and handles clicks on them. PoolRotation decides when
 * to change; AdSurface picks the ad, stores its address and source for a later click and passes it
 * to the subclass's show_ad.
 */
#include "promotions/ui/pool_rotation.h"

#include "core/weblink.h"

#include <QTimer>

namespace promotions {

PoolRotation::PoolRotation(promotions::affiliate::Affiliate& aff, int interval_ms, std::function<void()> rotate,
                           QObject* surface)
    : QObject(surface), _aff(aff), _interval_ms(interval_ms), _rotate(std::move(rotate)) {
    connect(&_aff, &promotions::affiliate::Affiliate::changed, this, &PoolRotation::_redraw);
    _redraw();
}

// Rotates even when the pool is empty, so that the surface learns there is no ad; the timer is
// made only once there is one.
void PoolRotation::_redraw() {
    _rotate();
    if (!_aff.has()) return;
    if (!_timer) {
        _timer = new QTimer(this);
        connect(_timer, &QTimer::timeout, this, [this] { _rotate(); });
    }
    // A new list starts a full interval for its first ad.
    _timer->start(_interval_ms);
}

AdSurface::AdSurface(promotions::affiliate::Affiliate& aff, std::string placement, bool next_after_click,
                     QWidget* parent)
    : Clickable({}, parent), _aff(aff), _placement(std::move(placement)), _next_after_click(next_after_click) {}

// Calls show_ad before returning, so a subclass calls it once its widgets exist.
void AdSurface::start_rotation(int interval_ms) {
    _rotation = new PoolRotation(
        _aff, interval_ms, [this] { _rotate(); }, this);
}

void AdSurface::_rotate() {
    const std::optional<promotions::affiliate::Ad> ad = _aff.pick_ad();
    set_url(ad ? QString::fromStdString(ad->url) : QString());
    _src = ad && !ad->source.empty() ? std::optional<std::string>(ad->source) : std::nullopt;
    show_ad(ad);
}

// An empty placement falls back to the object name, then to "banner". The click is recorded before
// _rotate() replaces the source and address.
void AdSurface::clicked() {
    if (url().isEmpty()) return;
    const std::string placement = !_placement.empty()      ? _placement
                                  : objectName().isEmpty() ? std::string("banner")
                                                           : objectName().toStdString();
    promotions::affiliate::record_click(_src, placement);
    core::weblink::open_url(url());
    if (_next_after_click) _rotate();
}

}  // namespace promotions
