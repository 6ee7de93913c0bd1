// The collage page's settings card: one basic row that is always shown (layout,
// size, gap, background, save) and three folding sections beneath it (centre
// shape, tilted layouts, watermark), all folded at start. The panel keeps no
// settings beyond its widgets; its owner re-reads them through the getters on
// every `changed`.
#pragma once

#include "engines/collage/collage_layouts.h"
#include "save/watermark.h"

#include <QColor>
#include <QFrame>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <initializer_list>
#include <utility>
#include <variant>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QHBoxLayout;
class QLayout;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

namespace features::collage {

// A folding group: a title button over a body of rows.
class Section : public QWidget {
public:
    explicit Section(const QString& title, bool opened = false);

    // One item of a row: a text becomes a label, a widget is placed as it is.
    using Item = std::variant<QString, QWidget*>;
    // Appends one row that never wraps, its items at the left.
    QLayout* add_row(std::initializer_list<Item> items);
    // Opens the body, as a click on a folded title does.
    void unfold();

private:
    void _toggle(bool on);

    QToolButton* _head = nullptr;
    QWidget* _body = nullptr;
    QVBoxLayout* _rows = nullptr;
};

class CollageOptionsPanel : public QFrame {
    Q_OBJECT
public:
    CollageOptionsPanel();

    // A new record from the widgets as they stand; focus and cells left empty.
    engines::collage::CollageOptions collage_options(int overlay_index = 0) const;
    const engines::collage::Layout& current_layout() const;
    std::pair<int, int> out_size() const;
    bool is_transparent() const;
    save::watermark::WatermarkSpec watermark_spec() const;
    // "콜라주 저장", which save_requested follows.
    QPushButton* save_button() const { return _save_btn; }

signals:
    void changed();
    void save_requested();

private:
    void _on_layout();
    void _paint_color_btn();
    void _pick_color();
    void _pick_logo();
    const engines::collage::Background& _background() const;

    QColor _wm_color;
    QString _logo_path;

    QComboBox* _layout_combo = nullptr;
    QComboBox* _size_combo = nullptr;
    QSpinBox* _gap = nullptr;
    QComboBox* _bg = nullptr;
    QPushButton* _save_btn = nullptr;

    QCheckBox* _ov_on = nullptr;
    QComboBox* _ov_shape = nullptr;
    QSpinBox* _ov_pct = nullptr;
    QComboBox* _ov_pos = nullptr;
    QSpinBox* _ov_border = nullptr;
    QCheckBox* _ov_shadow = nullptr;

    QSpinBox* _tilt_deg = nullptr;
    QSpinBox* _tilt_ov = nullptr;
    QSpinBox* _tilt_bd = nullptr;

    QCheckBox* _wm_on = nullptr;
    QLineEdit* _wm_text = nullptr;
    QComboBox* _wm_font = nullptr;
    QComboBox* _wm_style = nullptr;
    QPushButton* _wm_color_btn = nullptr;
    QDoubleSpinBox* _wm_size = nullptr;
    QSpinBox* _wm_op = nullptr;
    QComboBox* _wm_pos = nullptr;
    QDoubleSpinBox* _wm_margin = nullptr;
    QPushButton* _wm_logo = nullptr;

    Section* _shape_sec = nullptr;
    Section* _tilt_sec = nullptr;
    Section* _wm_sec = nullptr;

    // A spin box of lo..hi stepping by 1, at `value`, with `suffix`.
    static QSpinBox* _spin(int lo, int hi, int value, const QString& suffix);
    QLayout* _basic_row();
    Section* _shape_section();
    Section* _tilt_section();
    Section* _wm_section();
};

}  // namespace features::collage
