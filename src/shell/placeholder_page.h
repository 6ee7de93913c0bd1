// The page shown in a slot of the page stack whose own page is not part of
// this build yet: the row's icon, title and subtitle on an otherwise empty page.
#pragma once

#include "core/page_table.h"

#include <QWidget>

namespace ui::placeholder_page {

class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderPage(const features::page_table::Feature& row, QWidget* parent = nullptr);
};

}  // namespace ui::placeholder_page
