// The background-removal page: one picture in, its subject cut out by the
// segmentation model on a worker thread, shown beside the source and saved
// as a transparent PNG (or flattened onto white when asked).
#pragma once

#include "engines/cutout/bg_remove.h"
#include "features/cutout/ui/cutout_page.h"

class QCheckBox;

namespace features::cutout {

class BgRemovePage : public features::cutout::CutoutPage {
    Q_OBJECT
public:
    BgRemovePage();

protected:
    std::shared_ptr<core::jobs::Job> start(const std::filesystem::path& model_path, uint64_t picture) override;

private:
    // The worker's result for the picture numbered `picture`.
    void _done(const raster::Image& result, uint64_t picture);

    // Read when a result arrives, not when the run starts.
    QCheckBox* _chk_white = nullptr;
};

}  // namespace features::cutout
