// The filter, frame and lookup-table dialog ("필터 · 프레임") of the editor page
// and the studio. One effect, one frame or one loaded .cube table is picked at
// a time and previewed on a proxy of at most 720 px; the opener runs exec and,
// when it was accepted and has_result() holds, applies result(): the pick on
// the full-size copy. The image passed in is never changed.
#pragma once

#include "dialogs/fx/fx_tools.h"
#include "dialogs/proxy.h"

#include <QDialog>
#include <QTimer>

#include <optional>
#include <string_view>

class QGridLayout;
class QLabel;
class QPushButton;
class QSlider;

namespace dialogs::fx {

class FxDialog : public QDialog {
public:
    explicit FxDialog(const raster::Image& base, QWidget* parent = nullptr);

    // Whether a filter, a frame or a table has been picked (never false again).
    bool has_result() const { return bool(_params.pick); }
    // The pick applied to the full-size copy with the controls as they are now;
    // with nothing picked the copy itself. None when the operation failed (a
    // warning was shown): the opener then applies nothing.
    std::optional<raster::Image> result();

    const raster::Image& base() const { return _base; }
    const raster::Image& proxy() const { return _proxy; }
    const std::optional<Pick>& pick() const { return _params.pick; }
    raster::Color frame_color() const { return _params.frame_color; }
    // The last image shown in the preview (the proxy before any pick).
    const raster::Image& shown() const { return _shown; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    // Picks `pick` and renders at once; when that render fails the previous
    // pick stays (after a warning).
    void _pick(const Pick& pick);
    void _load_lut();
    void _pick_color();
    QWidget* _fx_tab();
    QWidget* _frame_tab();
    template <class Rows>
    QGridLayout* _catalogue(const Rows& rows, int columns);
    void _paint_swatch();
    void _schedule();
    // Renders the current pick on the proxy; false (after a warning titled
    // `title`) when it failed, the preview unchanged.
    bool _render(const QString& title = QStringLiteral("필터 · 프레임"));
    void _show(const raster::Image& img);
    FxParams _current() const;

    raster::Image _base;
    raster::Image _proxy;
    raster::Image _shown;
    FxParams _params;
    QTimer _timer;
    LatestOnly _gate;
    QLabel* _preview = nullptr;
    QSlider* _strength = nullptr;
    QSlider* _frame_width = nullptr;
    QPushButton* _bcol = nullptr;
};

}  // namespace dialogs::fx
