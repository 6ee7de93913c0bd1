// How a promotion surface follows the advertisement pool: it draws again at
// once whenever the pool's list changes (the list arrives after start-up),
// and every few seconds once the pool holds an ad.
#pragma once

#include "promotions/affiliate.h"

#include <QObject>

#include <functional>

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

}  // namespace promotions
