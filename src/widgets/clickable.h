// The widgets that lead to a web page when clicked: the home page's cards,
// the start guide's banner, the advertisements. One left press (not the
// release) opens the address; other buttons do nothing.
#pragma once

#include "core/weblink.h"

#include <QMouseEvent>
#include <QString>
#include <QWidget>

#include <utility>

namespace widgets::clickable {

// `Base` (a QFrame, a QLabel, ...) that opens its address on a left press,
// with the pointing-hand cursor. A subclass may state what a click does
// besides (clicked) or change the address as it shows other things.
template <class Base>
class Clickable : public Base {
public:
    explicit Clickable(QString url = {}, QWidget* parent = nullptr) : Base(parent), _url(std::move(url)) {
        this->setCursor(Qt::PointingHandCursor);
    }

    QString url() const { return _url; }

protected:
    void set_url(QString url) { _url = std::move(url); }
    // What a left press does: opens the address (nothing while it is empty or
    // no web address).
    virtual void clicked() { core::weblink::open_url(_url); }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) clicked();
    }

private:
    QString _url;
};

}  // namespace widgets::clickable
