#include "widgets/flow_layout.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <vector>

using widgets::flow_layout::FlowLayout;

namespace {

QWidget* fixed(int w, int h) {
    auto* box = new QWidget;
    box->setFixedSize(w, h);
    return box;
}

}  // namespace

// Items go left to right and start a new line where the width runs out; the
// height follows the width, and no item leaves the layout's rectangle.
TEST(FlowLayout, WrapsWhereTheWidthRunsOut) {
    struct Case {
        int width;
        int per_line;
    };
    for (const Case c : {Case{1000, 5}, Case{260, 2}, Case{100, 1}, Case{60, 1}}) {
        SCOPED_TRACE(c.width);
        QWidget host;
        auto* flow = new FlowLayout(10);
        host.setLayout(flow);
        std::vector<QWidget*> items;
        for (int i = 0; i < 5; ++i) flow->addWidget(items.emplace_back(fixed(100, 30)));
        const int lines = (5 + c.per_line - 1) / c.per_line;
        EXPECT_EQ(flow->heightForWidth(c.width), lines * 30 + (lines - 1) * 10);
        EXPECT_EQ(flow->minimumSize().width(), 100) << "as narrow as its widest item";
        flow->setGeometry(QRect(0, 0, c.width, flow->heightForWidth(c.width)));
        for (int i = 0; i < 5; ++i) {
            const QRect r = items[size_t(i)]->geometry();
            EXPECT_EQ(r.size(), QSize(100, 30));
            EXPECT_EQ(r.topLeft(), QPoint(i % c.per_line * 110, i / c.per_line * 40)) << i;
        }
    }
}

// A hidden item takes no room.
TEST(FlowLayout, HiddenItemsTakeNoRoom) {
    QWidget host;
    auto* flow = new FlowLayout(10);
    host.setLayout(flow);
    QWidget* a = fixed(100, 30);
    QWidget* b = fixed(100, 30);
    QWidget* c = fixed(100, 30);
    for (QWidget* w : {a, b, c}) flow->addWidget(w);
    b->hide();
    flow->setGeometry(QRect(0, 0, 220, 30));
    EXPECT_EQ(flow->heightForWidth(220), 30);
    EXPECT_EQ(c->geometry().topLeft(), QPoint(110, 0));
}
