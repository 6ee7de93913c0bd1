// The precise colour dialog ("정밀 색보정"): sliders, curves and per-band HSL
// values over the colour engine, previewed on a reduced copy through the
// opener's canvas and applied at full size.
//
// Opener protocol: construct it with the image and a preview callback, run
// exec(); on Accepted take result() as the new image, otherwise clear the
// temporary preview the callback showed. The callback receives RGBA images of
// the proxy's size; with no adjustment active it is the proxy itself.
#pragma once

#include "dialogs/color/color_tools.h"

#include <QDialog>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace dialogs::color {

class CurveWidget;

using PreviewFn = std::function<void(const Image&)>;
using BakeFn = std::function<Image(const Image&)>;

class ColorToolsDialog : public QDialog {
    Q_OBJECT
public:
    // `engine` replaces the chain's engine calls (tests record them); the bakes always use the engine.
    ColorToolsDialog(const Image& base, PreviewFn on_preview, QWidget* parent = nullptr, Engine engine = {});

    // The pipeline over the full-resolution working image, afresh on every call. Throws what the engine throws.
    Image result() const;

    // Registry of the adjustment sliders, by key.
    using SliderMap = std::map<std::string, QSlider*, std::less<>>;
    const SliderMap& sliders() const { return _sliders; }
    Adjustments adjustments() const;

    const Image& base() const { return _base; }
    const Image& proxy() const { return _proxy; }
    const HslStore& hsl() const { return _hsl; }
    engines::color::BandId hsl_band() const { return _hsl_band; }
    const std::vector<std::pair<engines::color::BandId, QPushButton*>>& band_buttons() const { return _band_btns; }
    QTimer* timer() const { return _timer; }
    // The line under the tabs that tells why a preview or a bake failed (hidden while all is well).
    QLabel* status() const { return _status; }

    void done(int r) override;

private:
    int _val(std::string_view key) const;
    Image _pipeline(const Image& im) const;
    void _schedule();
    void _render();
    // Makes the current adjustments and then `fn` permanent in the working image. A failing `fn`
    // changes nothing and says why in the dialog.
    void _bake(const BakeFn& fn);
    void _reset_controls();
    void _reset_all();
    void _pick_band(engines::color::BandId band);
    void _hsl_set(char key, int x);
    void _set_channel(int i);
    void _slider(const QString& label, const std::string& key, int lo, int hi, int def, QGridLayout* grid, int row);
    QWidget* _tab_tone();
    QWidget* _tab_curve();
    QWidget* _tab_hsl();
    QWidget* _tab_levels();
    QWidget* _tab_special();
    QPushButton* _bake_button(const QString& text, BakeFn fn);
    void _fail(const QString& lead, const QString& why);

    PreviewFn _on_preview;
    Engine _engine;
    Image _base;
    Image _proxy;
    SliderMap _sliders;
    std::map<std::string, QLabel*, std::less<>> _value_labels;
    HslStore _hsl;
    engines::color::BandId _hsl_band = engines::color::BANDS[0].id;
    std::vector<std::pair<engines::color::BandId, QPushButton*>> _band_btns;
    QTimer* _timer = nullptr;
    bool _rough_preview = false;  // the preview shown was made while a slider was held
    bool _tables_ready = false;   // the denoiser's warm-up has ended
    QLabel* _status = nullptr;
    CurveWidget* _curve = nullptr;
    QSlider* _pc_hue = nullptr;
    QSlider* _rc_src = nullptr;
    QSlider* _rc_dst = nullptr;
};

}  // namespace dialogs::color
