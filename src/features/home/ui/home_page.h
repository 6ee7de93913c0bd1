// The home dashboard, page 0 of the main window: the brand hero, a card to the
// maker's download portal, the challenge banner (only when its picture loads),
// the quick-start buttons to other pages, the advertisement card and cards to
// the maker's web services. It computes nothing; it lays out fixed texts,
// opens web addresses and switches pages through the callback it is given.
#pragma once

#include "core/page_table.h"
#include "promotions/affiliate.h"
#include "promotions/challenge.h"
#include "widgets/clickable.h"

#include <QFrame>
#include <QLabel>
#include <QSize>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace features::home {

// A card that opens its web address on a left press (not on the release);
// other buttons do nothing. The page fills it.
class ClickCard : public widgets::clickable::Clickable<QFrame> {
    Q_OBJECT
public:
    explicit ClickCard(const QString& url, QWidget* parent = nullptr) : Clickable(url, parent) {}
};

// One of the maker's services: emoji, name, one-line description and an arrow.
class ServiceCard : public widgets::clickable::Clickable<QFrame> {
    Q_OBJECT
public:
    ServiceCard(const QString& emoji, const QString& name, const QString& tagline, const QString& url,
                QWidget* parent = nullptr);
};

class HomePage : public QWidget {
    Q_OBJECT
public:
    // `navigate` is called with a page index when a shortcut is pressed;
    // `aff` feeds the advertisement card; the challenge picture is fetched
    // from `challenge_site` (none when empty), which its card opens.
    HomePage(std::function<void(int)> navigate, promotions::affiliate::Affiliate& aff,
             std::vector<core::page_table::Shortcut> shortcuts,
             std::string challenge_site = promotions::challenge::CHALLENGE_URL);

    // The challenge picture's label; null when the page has no challenge card.
    QLabel* og_image() const { return _og_img; }

private:
    // The challenge card over `og`, in its place below the portal card.
    void _build_og_card(const QPixmap& og);
    // Shows the challenge picture anew when it loads now, building the card
    // when it had none (once, 4 s after the page was built, by the timer
    // named "og_reload").
    void _reload_og();

    std::function<void(int)> _navigate;
    QString _challenge_site;
    QSize _og_size{440, 225};
    QLabel* _og_img = nullptr;
    QVBoxLayout* _col = nullptr;  // the page's column
    int _og_at = 0;               // where the challenge card stands in it
};

}  // namespace features::home
