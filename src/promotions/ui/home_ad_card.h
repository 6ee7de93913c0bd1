// The home page's large product card: one ad of the pool with its picture
// (only when cached), name, price and rating and a call-to-action; another
// random ad every 7 s. Hidden while the pool has nothing.
#pragma once

#include "promotions/affiliate.h"

#include <QFrame>
#include <QString>

#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QTimer;

namespace promotions {

class HomeAdCard : public QFrame {
    Q_OBJECT
public:
    explicit HomeAdCard(promotions::affiliate::Affiliate& aff, QWidget* parent = nullptr);

    void _rotate();
    void _open();
    QString url() const { return _url; }
    QTimer* timer() const { return _t; }

    QLabel* img = nullptr;
    QLabel* tag = nullptr;
    QLabel* name = nullptr;
    QLabel* price = nullptr;
    QPushButton* cta = nullptr;

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    promotions::affiliate::Affiliate& _aff;
    QString _url;
    std::optional<std::string> _src;
    QTimer* _t = nullptr;
};

}  // namespace promotions
