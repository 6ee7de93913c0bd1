// The image editor page ("이미지 편집"): one picture on a canvas under a
// scrolling card of controls, with a status line below. The picture comes
// from the clipboard, a file or a drop; it is rotated, mirrored and cropped,
// adjusted with five sliders, given a one-click filter (at a strength) or an
// effect after a preview, undone step by step, and saved into the editor's
// save folder as PNG, JPG or WEBP.
//
// The upscale, text, sticker, retouch, studio and colour controls are in
// their places but stay disabled until their tools are connected.
//
// Every handler catches what fails, says so in a message box, and leaves the
// picture as it was.
#pragma once

#include "features/editor/ui/editor_canvas.h"
#include "raster/image.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QVBoxLayout;

namespace features::editor {

class ImageEditorPage : public QWidget {
public:
    ImageEditorPage();

    // Loading, cropping, undo and saving.
    void paste();
    void open_file();
    void undo();
    void save();
    void _crop();

    // Adjustment sliders and one-click previews.
    void _adj_preview();
    void _adj_apply();
    void _adj_reset();
    void _preview_preset(const QString& name);
    void _preview_effect(const QString& name);
    void _on_strength(int value);
    void _preview_commit();
    // Drops a pending one-click preview; every tool launcher calls it first.
    void _preview_cancel();

    // The canvas's change callback and the two resets it runs.
    void _sync();
    void _reset_sliders();
    void _hide_fx();

    // The preview state, for tests and the tool launchers.
    bool adjusting() const { return _adj_base.has_value(); }
    bool adjusted() const { return _adj_cur.has_value(); }
    bool fx_pending() const { return _fx_pending.has_value(); }
    const QString& fx_name() const { return _fx_name; }

    EditorCanvas* canvas = nullptr;
    QLabel* status = nullptr;
    QScrollArea* ctrl = nullptr;
    QPushButton* b_2x = nullptr;
    QPushButton* b_4x = nullptr;
    QCheckBox* chk_ai = nullptr;
    QComboBox* fmt = nullptr;
    QSlider* _fstrength = nullptr;
    QFrame* _pv_bar = nullptr;
    QLabel* _pv_label = nullptr;
    // The tool launchers: "🔳 크게 편집", "🎚 정밀 색보정", "💧 인물 보정",
    // "😀 스티커", "🅣 텍스트 넣기".
    QPushButton* b_studio = nullptr;
    QPushButton* b_color = nullptr;
    QPushButton* b_retouch = nullptr;
    QPushButton* b_sticker = nullptr;
    QPushButton* b_text = nullptr;
    // The adjustment sliders in ADJUST_SLIDERS order; each is named by its key
    // and carries its neutral position in the property "neutral".
    std::vector<QSlider*> _sliders;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    QFrame* _header();
    QFrame* _divider();
    QHBoxLayout* _adjust_row();
    QWidget* _slider(const QString& label, const std::string& key, int lo, int hi, int neutral);
    QVBoxLayout* _filter_grid();
    QHBoxLayout* _filter_controls();
    QHBoxLayout* _effect_row();
    QFrame* _preview_bar();

    void _render_fx();
    void _show_pv(const QString& text);
    QString _filter_caption() const;
    // Loads `img` into the canvas; false after a message when that failed.
    bool _load(const raster::Image& img, const QString& title);

    std::optional<raster::Image> _adj_base;
    std::optional<raster::Image> _adj_cur;
    std::optional<raster::Image> _fx_pending;
    QString _fx_name;
    QString _fx_kind;
};

}  // namespace features::editor
