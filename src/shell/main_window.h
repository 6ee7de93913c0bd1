// The application's one main window: the sidebar at the left (with its
// advertisement box), and at the right the disclosure ticker, a box banner,
// the page stack with the sixteen pages of the page table and a second banner. Every page is built
// once, with the window, in table order, so a page keeps its pictures and
// settings while others are shown.
#pragma once

#include "core/page_table.h"
#include "promotions/affiliate.h"

#include <QMainWindow>

#include <array>

class QButtonGroup;
class QStackedWidget;

namespace shell::main_window {

using core::page_table::FEATURES;
using core::page_table::home_shortcuts;

class MainWindow;

// Builds the page of one page-table row for the window.
using PageFactory = QWidget* (*)(MainWindow& window, int row);

// The page of FEATURES row i is built by PAGES[i].
extern const std::array<PageFactory, core::page_table::PAGE_COUNT> PAGES;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Takes the process-wide advertisement pool and starts its refresh.
    MainWindow();
    // The same over `aff`; `refresh` false leaves the pool's catalogue alone.
    explicit MainWindow(promotions::affiliate::Affiliate& aff, bool refresh = true);

    promotions::affiliate::Affiliate& aff() const { return _aff; }

    // Shows page `index` and checks its sidebar button; an index outside the
    // table changes nothing. The home page navigates through it.
    void show_page(int index) { _goto(index); }

    QStackedWidget* stack() const { return _stack; }
    // The sidebar's navigation buttons; a button's id is its page-table row.
    QButtonGroup* nav_group() const { return _nav_group; }

protected:
    // The first show schedules the start guide.
    void showEvent(QShowEvent* event) override;

private:
    void _goto(int index);
    // The settings dialog and the user manual, modal over the window.
    void _open_settings();
    void _open_manual();
    QWidget* _build_sidebar();
    // A plain container with 16 px at the sides and 5 px above and below.
    static QWidget* _banner_wrap(QWidget* w);

    promotions::affiliate::Affiliate& _aff;

    QButtonGroup* _nav_group = nullptr;
    QStackedWidget* _stack = nullptr;
    bool _welcome_checked = false;
};

}  // namespace shell::main_window
