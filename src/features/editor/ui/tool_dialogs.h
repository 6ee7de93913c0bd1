// The editor's tool dialogs: portrait retouch (modal, one strength), and the
// two placement tools (text and sticker), non-modal and on top so the tile
// can be dragged on the canvas behind them.
#pragma once

#include "features/editor/tiles.h"
#include "toolkit/imaging_fonts.h"
#include "toolkit/imaging_stickers.h"

#include <QDialog>
#include <QWidget>

#include <array>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QSlider;

namespace features::editor {

class RetouchDialog : public QDialog {
    Q_OBJECT
public:
    explicit RetouchDialog(QWidget* parent);

    double strength() const;
    bool face_only() const;
    bool is_precise() const;

    // The controls are children named "strength", "strength_value", "face_only" and "precise".

signals:
    void changed();

private:
    QSlider* _s = nullptr;
    QLabel* _val = nullptr;
    QCheckBox* _face = nullptr;
    QCheckBox* _precise = nullptr;
};

// The swatches of every colour row, in order.
inline constexpr std::array<raster::Color, 6> TEXT_SWATCHES = {
    raster::Color(255, 255, 255), raster::Color(17, 17, 17),  raster::Color(255, 214, 0),
    raster::Color(232, 53, 53),   raster::Color(37, 99, 235), raster::Color(13, 148, 136)};

// Six swatches, a "직접" picker and the current colour.
class ColorRow : public QWidget {
    Q_OBJECT
public:
    explicit ColorRow(raster::Color initial);
    raster::Color color() const { return _color; }

signals:
    void changed();

private:
    void _set(raster::Color c);
    void _pick();
    void _paint();
    QLabel* _sw = nullptr;
    raster::Color _color;
};

class TextToolDialog : public QDialog {
    Q_OBJECT
public:
    TextToolDialog(QWidget* parent, const std::vector<toolkit::imaging::FontChoice>& fonts);

    TextParams params() const;

    // The sliders are children named "size", "opacity", "angle", "outline" and "curve".

signals:
    void changed();
    void add_more();

private:
    QWidget* _slider_row(const QString& label, QSlider*& slot, int lo, int hi, int def);

    QPlainTextEdit* _text = nullptr;
    QComboBox* _font = nullptr;
    QComboBox* _align = nullptr;
    QSlider* _s_size = nullptr;
    QSlider* _s_opacity = nullptr;
    QSlider* _s_angle = nullptr;
    QSlider* _s_ow = nullptr;
    QSlider* _s_curve = nullptr;
    ColorRow* _color = nullptr;
    ColorRow* _ocolor = nullptr;
    ColorRow* _bgcolor = nullptr;
    QCheckBox* _shadow = nullptr;
    QCheckBox* _italic = nullptr;
    QCheckBox* _bg = nullptr;
    QSlider* _ls = nullptr;
};

class StickerDialog : public QDialog {
    Q_OBJECT
public:
    StickerDialog(QWidget* parent, const std::vector<toolkit::imaging::Sticker>& stickers);

    StickerParams params() const;

    // The size slider is the child named "size".

signals:
    void changed();
    void add_more();

private:
    void _pick(const std::string& path);

    std::optional<std::string> _path;
    QSlider* _size = nullptr;
};

}  // namespace features::editor
