// The home page's large product card: one ad of the pool with its picture
// (only when cached), name, price and rating and a call-to-action; another
// random ad every 7 s, and at once when the pool's list changes. Hidden
// while the pool has nothing.
#pragma once

#include "promotions/affiliate.h"
#include "promotions/ui/pool_rotation.h"

#include <QFrame>
#include <QString>

#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QTimer;

namespace promotions {

class AdPictures;

class HomeAdCard : public AdSurface {
    Q_OBJECT
public:
    explicit HomeAdCard(promotions::affiliate::Affiliate& aff, QWidget* parent = nullptr);

private:
    void show_ad(const std::optional<promotions::affiliate::Ad>& ad) override;

    // Object names "ad_image", "ad_tag", "ad_name", "ad_price"; the button has the role "Primary".
    QLabel* _img = nullptr;
    AdPictures* _pictures = nullptr;
    QLabel* _tag = nullptr;
    QLabel* _name = nullptr;
    QLabel* _price = nullptr;
    QPushButton* _cta = nullptr;
};

}  // namespace promotions
