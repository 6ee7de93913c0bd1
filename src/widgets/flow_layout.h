// A row of controls that wraps: items are laid left to right and continue on
// the next line where the width runs out, so a narrow window keeps every
// button in view instead of pushing the last ones past the edge. Its height
// follows its width (height-for-width), which a vertical scroll area honours.
#pragma once

#include <QLayout>
#include <QList>

namespace widgets::flow_layout {

class FlowLayout : public QLayout {
    Q_OBJECT

public:
    // `spacing` between items on a line and between lines.
    explicit FlowLayout(int spacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the items into `rect` (only measures with `apply` false); the height used.
    int _arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> _items;
};

}  // namespace widgets::flow_layout
