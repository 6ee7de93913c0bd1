// The palette page: the dominant colours of one picture as colour cards whose
// HEX codes copy with a click, all codes at once, and a palette image.
#pragma once

#include "features/palette/palette_worker.h"
#include "raster/image.h"
#include "widgets/fit_preview.h"
#include "widgets/page_scaffold.h"
#include "widgets/picture_open.h"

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

    const Rgb& rgb() const { return _rgb; }
    const QString& hexv() const { return _hexv; }

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    const Rgb _rgb;
    const QString _hexv;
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

    void clear();

    // For tests and tooling: the text the preview shows while it has no
    // picture, and how the next runs take their colours (a failure cannot be
    // provoked from outside: extraction succeeds on every picture that opens).
    QString preview_text() const;
    void set_extract(Extract extract) { _extract = std::move(extract); }

protected:
    void dropped(const widgets::page_scaffold::Delivery& delivery) override;
    void pasted(const widgets::page_scaffold::Delivery& delivery) override;

private:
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
    void _placeholder();

    // Opened and dropped files decode off the GUI thread.
    widgets::picture_open::Opener _opener{this};
    std::optional<raster::Image> _image;
    Palette _colors;
    std::shared_ptr<PaletteWorker> _worker;
    Extract _extract = extract_palette;

    // Object names "count" and "message"; the buttons are known by their text.
    widgets::fit_preview::FitPreview* _preview = nullptr;
    QSpinBox* _count = nullptr;
    QPushButton* _b_run = nullptr;
    QPushButton* _b_clear = nullptr;
    QPushButton* _b_copy_all = nullptr;
    QPushButton* _b_save = nullptr;
    QLabel* _msg = nullptr;
    QFrame* _sw_box = nullptr;
    QVBoxLayout* _sw_lay = nullptr;
    // Which picture a run was started for: a palette or a failure that
    // arrives for a picture replaced since is dropped.
    int _generation = 0;
};

}  // namespace features::palette
