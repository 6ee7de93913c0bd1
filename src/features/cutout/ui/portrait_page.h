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
    // The portrait model when it is cached or this build can fetch it; otherwise
    // the general background-removal model stands in (see Source).
    ModelChoice model_to_fetch() override;
    std::shared_ptr<core::jobs::Job> start(const std::string& model_path, uint64_t picture) override;
    void forget() override { _matte.reset(); }

private:
    // The worker's matte for the picture numbered `picture`.
    void _matte_done(const raster::Image& matte, uint64_t picture);
    // Composes the result from the picture, its matte, the mode and the strength.
    void _recompose();

    std::optional<raster::Image> _matte;
    QComboBox* _mode = nullptr;
    QSlider* _blur = nullptr;
    // The model the last run used.
    engines::cutout::portrait_bg::Source _source = engines::cutout::portrait_bg::Source::Portrait;
};

}  // namespace features::cutout
