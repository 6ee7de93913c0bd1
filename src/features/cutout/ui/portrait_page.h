// The portrait-mode page: the person matte of one picture is computed once on
// a worker thread; the background is then blurred, greyed, whitened or
// darkened live from that matte as the mode or the strength changes.
#pragma once

#include "engines/cutout/portrait_bg.h"
#include "features/cutout/ui/cutout_page.h"

#include <optional>

class QComboBox;
class QSlider;

namespace features::cutout {

class PortraitBgPage : public features::cutout::CutoutPage {
    Q_OBJECT
public:
    PortraitBgPage();

    // For tests and tooling: the matte of the current picture, none until it arrives.
    const std::optional<raster::Image>& matte() const { return _matte; }

protected:
    std::shared_ptr<core::jobs::Job> start(const std::filesystem::path& model_path, uint64_t picture) override;
    void forget() override { _matte.reset(); }

private:
    // The worker's matte for the picture numbered `picture`.
    void _matte_done(const raster::Image& matte, uint64_t picture);
    // Composes the result from the picture, its matte, the mode and the strength.
    void _recompose();

    std::optional<raster::Image> _matte;
    QComboBox* _mode = nullptr;
    QSlider* _blur = nullptr;
};

}  // namespace features::cutout
