/*
 * Lays out a page from one page-table row: a card with icon and title on one line and the wrapped
 * subtitle below, held at the top by the stretch that follows it.
 */
#include "shell/placeholder_page.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace ui::placeholder_page {

namespace {
// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
}  // namespace

PlaceholderPage::PlaceholderPage(const features::page_table::Feature& row, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(18, 12, 18, 12);
    outer->setSpacing(10);

    auto* card = new QFrame;
    card->setObjectName("Card");
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 14, 18, 14);
    col->setSpacing(4);
    auto* title = new QLabel(qs(row.icon) + "  " + qs(row.title));
    title->setObjectName("H1");
    auto* sub = new QLabel(qs(row.subtitle));
    sub->setObjectName("Muted");
    sub->setWordWrap(true);
    col->addWidget(title);
    col->addWidget(sub);

    outer->addWidget(card);
    outer->addStretch(1);
}

}  // namespace ui::placeholder_page
