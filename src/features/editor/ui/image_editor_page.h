// The image editor page ("이미지 편집"): one picture on a canvas under a
// scrolling card of controls, with a status line below. The picture comes
// from the clipboard, a file or a drop; it is rotated, mirrored and cropped,
// adjusted with five sliders, given a one-click filter (at a strength) or an
// effect after a preview, undone step by step, and saved into the editor's
// save folder as PNG, JPG or WEBP.
//
// It also enlarges the picture (plainly, or with the AI upscaler on a worker
// thread), places text and stickers by dragging, retouches portraits, and
// opens the editing studio and the precise colour dialog.
//
// Every handler catches what fails, says so in a message box, and leaves the
// picture as it was.
#pragma once

#include "features/editor/ai_upscale_worker.h"
#include "features/editor/ui/editor_canvas.h"
#include "features/editor/ui/tool_dialogs.h"
#include "features/editor/upscale_flow.h"
#include "raster/image.h"
#include "toolkit/imaging_presets.h"
#include "widgets/page_scaffold.h"
#include "widgets/picture_open.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLayout;
class QPushButton;
class QScrollArea;
class QSlider;
class QVBoxLayout;

namespace features::editor {

// Opens the editing studio modally on a picture over a parent; the finished
// picture when it was accepted. The shell provides it (the studio is a page
// area of its own); without it the studio button stays disabled.
using StudioFn = std::function<std::optional<raster::Image>(const raster::Image&, QWidget*)>;

class ImageEditorPage : public widgets::page_scaffold::Page {
public:
    ImageEditorPage();
    // Stops a running AI upscale: its engine process is killed and nothing reports here.
    ~ImageEditorPage() override;

    void set_studio(StudioFn fn);

    // Loading, undo and saving (also the page's buttons and shortcuts).
    void paste();
    void open_file();
    void undo();
    void save();

    // For tests and tooling: the preview state, and the status line's text.
    // The other parts are children named "canvas", "controls", "ai",
    // "format", "filter_strength" and "preview_caption" (shown in the preview
    // bar only while a one-click preview waits); the adjustment sliders are
    // named by their keys and carry their neutral position in the property
    // "neutral"; the buttons are found by their text.
    bool adjusting() const { return _adj_base.has_value(); }
    bool adjusted() const { return _adj_cur.has_value(); }
    bool fx_pending() const { return _fx_pending.has_value(); }
    const QString& fx_name() const { return _fx_name; }
    QString status_text() const;

private:
    // Upscaling.
    void _upscale(int factor);
    // Whether the canvas holds a picture that `factor` may enlarge; says so when it is too big.
    bool _ai_fits(int factor);
    void _ai_start(int factor, const std::optional<std::filesystem::path>& exe);
    void _ai_done(const UpscaleResult& result);
    void _ai_fail(const QString& err);

    // The tools.
    void _open_text();
    std::pair<raster::Image, int> _build_text_tile(const TextToolDialog& dlg) const;
    void _text_add_more();
    void _text_commit();
    void _open_sticker();
    std::pair<raster::Image, int> _build_sticker_tile(const StickerDialog& dlg) const;
    void _sticker_add_more();
    void _sticker_commit();
    void _open_retouch();
    void _open_color_tools();
    void _open_studio();

    void _crop();

    // Adjustment sliders and one-click previews.
    void _adj_preview();
    void _adj_apply();
    void _adj_reset();
    void _preview_preset(toolkit::imaging::PresetId id, const QString& name);
    void _preview_effect(toolkit::imaging::Effect id, const QString& name);
    void _on_strength(int value);
    void _preview_commit();
    // Drops a pending one-click preview; every tool launcher calls it first.
    void _preview_cancel();

    // The canvas's change callback and the two resets it runs.
    void _sync();
    void _reset_sliders();
    void _hide_fx();

protected:
    void dropped(const widgets::page_scaffold::Delivery& delivery) override;
    void pasted(const widgets::page_scaffold::Delivery& delivery) override;

private:
    QFrame* _header();
    QFrame* _divider();
    QLayout* _adjust_row();
    QWidget* _slider(const QString& label, const std::string& key, int lo, int hi, int neutral);
    QVBoxLayout* _filter_grid();
    QLayout* _filter_controls();
    QLayout* _effect_row();
    QFrame* _preview_bar();

    void _render_fx();
    void _show_pv(const QString& text);
    QString _filter_caption() const;
    // Loads `img` into the canvas; false after a message when that failed.
    bool _load(const raster::Image& img, const QString& title);
    // The launchers' common start: false (after the box) without an image.
    bool _tool_start(const QString& title);
    // The overlay from `build`: a new centred tile (`fresh`) or the shown one
    // replaced in place; false after a message when the tile failed.
    bool _place(const QString& title, const std::function<std::pair<raster::Image, int>()>& build, bool fresh);
    // Stamps the overlay; whether a tile went into the picture.
    bool _stamp(const QString& title);
    // Wires a placement dialog to the overlay and shows it; false (the dialog
    // released) when its first tile failed.
    template <class Dialog>
    bool _open_placement(Dialog* d, const QString& title, void (ImageEditorPage::*add_more)(),
                         void (ImageEditorPage::*commit)());
    std::pair<raster::Image, int> _build_tile(const TextToolDialog& dlg) const;
    std::pair<raster::Image, int> _build_tile(const StickerDialog& dlg) const;
    int _height() const;

    StudioFn _studio;
    // Opened and dropped files decode off the GUI thread.
    widgets::picture_open::Opener _opener{this};

    EditorCanvas* _canvas = nullptr;
    QLabel* _status = nullptr;
    QPushButton* _save_button = nullptr;
    QScrollArea* _ctrl = nullptr;
    QPushButton* _b_2x = nullptr;
    QPushButton* _b_4x = nullptr;
    QCheckBox* _chk_ai = nullptr;
    QComboBox* _fmt = nullptr;
    QSlider* _fstrength = nullptr;
    QFrame* _pv_bar = nullptr;
    QLabel* _pv_label = nullptr;
    // The studio launcher ("🔳 크게 편집"): enabled once the shell hands over the studio.
    QPushButton* _b_studio = nullptr;
    // The adjustment sliders in ADJUST_SLIDERS order.
    std::vector<QSlider*> _sliders;

    // The last AI worker started (never reset), and what its run was given.
    std::shared_ptr<AiUpscaleWorker> _ai;
    bool _ai_tried_gpu = false;
    bool _ai_fetching = false;  // the engine is being downloaded
    EngineLack _ai_lack = EngineLack::None;  // why the run goes without the engine, if it does
    std::optional<ImageSig> _ai_sig;
    // The text and sticker dialogs opened last (released when closed).
    QPointer<TextToolDialog> _tdlg;
    QPointer<StickerDialog> _sdlg;

    std::optional<raster::Image> _adj_base;
    std::optional<raster::Image> _adj_cur;
    std::optional<raster::Image> _fx_pending;
    QString _fx_name;  // the label of what the one-click preview shows
    // The preset or effect the one-click preview shows; none without one.
    std::optional<std::variant<toolkit::imaging::PresetId, toolkit::imaging::Effect>> _fx;
};

}  // namespace features::editor
