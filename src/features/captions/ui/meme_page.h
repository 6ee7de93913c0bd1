// The captions page: any number of caption rows (text, colour, font, shape,
// size, position) over one picture, drawn live into the picture view; the
// picture turns by quarter turns without touching the captions; "저장" writes
// the full-size result as a PNG into the captions folder.
#pragma once

#include "features/captions/meme.h"
#include "raster/image.h"
#include "widgets/fit_preview.h"
#include "widgets/page_scaffold.h"
#include "widgets/picture_open.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace features::captions {

class MemePage : public widgets::page_scaffold::Page {
public:
    MemePage();

    void paste();
    void open_file();
    void save();

    // The caption items in row order, and the row widget of each.
    std::vector<CaptionItem> items() const;
    std::vector<QFrame*> rows() const;
    const std::optional<raster::Image>& base() const { return _base; }

    // For tests and tooling: what the status line says (the picture view is
    // the child named "preview").
    QString status_text() const;

protected:
    void dropped(const widgets::page_scaffold::Delivery& delivery) override;
    void pasted(const widgets::page_scaffold::Delivery& delivery) override;

private:
    struct Row {
        CaptionItem item;
        QFrame* widget = nullptr;
    };

    QFrame* _header();
    void _rotate(bool clockwise);
    void _add_item(const std::string& text = {}, raster::Color color = raster::Color(255, 255, 255),
                   Size size = Size::Normal, Place pos = Place::Bottom, Shape shape = Shape::Caption);
    // Gives `button` the colour as its background, with black or white text by its luminance.
    static void _paint_color(QPushButton* button, raster::Color c);
    void _remove_item(const std::shared_ptr<Row>& row);
    void _pick_color(Row& row, QPushButton* button);
    void _render();
    // Takes `img` as the new picture and draws the captions on it.
    void _set_base(raster::Image img);

    // Opened and dropped files decode off the GUI thread.
    widgets::picture_open::Opener _opener{this};
    std::optional<raster::Image> _base;
    std::vector<std::shared_ptr<Row>> _items;
    QVBoxLayout* _items_box = nullptr;
    widgets::fit_preview::FitPreview* _preview = nullptr;
    QLabel* _status = nullptr;
    QPushButton* _save_button = nullptr;
};

}  // namespace features::captions
