// The palette page: the dominant colours of one picture as colour cards whose
// HEX codes copy with a click, all codes at once, and a palette image.
#pragma once

#include "features/palette/palette_worker.h"
#include "raster/image.h"
#include "widgets/page_scaffold.h"

#include <QFrame>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace features::palette {

// One colour card: the colour as background, its HEX code and channel numbers;
// a press copies the code and tells `on_copy`.
class Swatch : public QFrame {
    Q_OBJECT
public:
    explicit Swatch(const Rgb& rgb, std::function<void(const QString&)> on_copy = {});

    const Rgb rgb;
    const QString hexv;

    void mousePressEvent(QMouseEvent* e) override;

private:
    std::function<void(const QString&)> _on_copy;
};

// The text colour on a card: dark above a luma of 150, white up to it.
QString swatch_text_color(const Rgb& rgb);

// The palette image: 200·n × 256, a 200 × 200 block per colour and its code
// centred below it.
raster::Image palette_image(const Palette& colors);

class PalettePage : public widgets::page_scaffold::Page {
    Q_OBJECT
public:
    PalettePage();

    void _set_image(const raster::Image& picture);
    void _open();
    void _paste();
    void _run();
    void _rendered(const Palette& colors);
    void _render_fail(const QString& err);
    void _clear_swatches();
    void _copied(const QString& hexv);
    void _copy_all();
    void _save();
    void clear();

    std::optional<raster::Image> _image;
    Palette _colors;
    std::shared_ptr<PaletteWorker> _worker;

    QLabel* preview = nullptr;
    QSpinBox* count = nullptr;
    QPushButton* b_run = nullptr;
    QPushButton* b_clear = nullptr;
    QPushButton* b_copy_all = nullptr;
    QPushButton* b_save = nullptr;
    QLabel* msg = nullptr;
    QFrame* sw_box = nullptr;
    QVBoxLayout* sw_lay = nullptr;

protected:
    void dropped(const widgets::page_scaffold::Delivery& delivery) override;
    void pasted(const widgets::page_scaffold::Delivery& delivery) override;

private:
    void _placeholder();
    // Which picture a run was started for: a palette that arrives for a
    // picture replaced since is dropped.
    int _generation = 0;
};

}  // namespace features::palette
