#include "promotions/ui/pool_rotation.h"

#include <QTimer>

namespace promotions {

PoolRotation::PoolRotation(promotions::affiliate::Affiliate& aff, int interval_ms, std::function<void()> rotate,
                           QObject* surface)
    : QObject(surface), _aff(aff), _interval_ms(interval_ms), _rotate(std::move(rotate)) {
    connect(&_aff, &promotions::affiliate::Affiliate::changed, this, &PoolRotation::_redraw);
    _redraw();
}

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

}  // namespace promotions
