/*
 * Turns boxes in picture pixels into pixelated areas of one RGBA picture and keeps what is needed
 * to take an edit back. Drags arrive through map_drag and apply, faces through mosaic_faces, and
 * both end in the apply_all that takes a block per box. That one copies the pixels under a box
 * before pixelating it, then hands all the copies to the history as a single step. If something
 * throws on the way, the copies are written back before the exception leaves.
 */
#include "features/mosaic/mosaic.h"

#include "core/paths.h"
#include "core/fit.h"

#include "raster/convert.h"
#include "raster/geometry.h"
#include "raster/memory.h"
#include "save/processing.h"
#include "toolkit/imaging_open.h"

#include <algorithm>
#include <cmath>

namespace features::mosaic {

const core::image_kinds::ExtensionSet& IMG_EXT = core::image_kinds::extensions(core::image_kinds::Kind::Picture);

bool has_image_ext(const std::filesystem::path& path) { return IMG_EXT.contains(core::paths::extension_of(path)); }

QRect detail::fit_rect(QSize widget, QSize pix) { return core::fit::fit_rect(widget, pix); }

std::optional<Box> detail::map_drag(const QRect& wr, const QRect& img_rect, QSize image) {
    if (img_rect.width() <= 0 || img_rect.height() <= 0) return std::nullopt;
    // Picture pixels per widget pixel, for each axis. With a picture 1000 wide drawn 500 wide from
    // x = 10, a drag from 20 to 60 gives (20 - 10) * 2 = 20 and (60 - 10) * 2 = 100. A drag may
    // end outside the picture; area_of clamps that later.
    const double sx = double(image.width()) / img_rect.width();
    const double sy = double(image.height()) / img_rect.height();
    // right() and bottom() are Qt's inclusive edges.
    const Box box = {(wr.left() - img_rect.left()) * sx, (wr.top() - img_rect.top()) * sy,
                     (wr.right() - img_rect.left()) * sx, (wr.bottom() - img_rect.top()) * sy};
    if (box[2] - box[0] < 2 || box[3] - box[1] < 2) return std::nullopt;
    return box;
}

void MosaicEditor::load(const raster::Image& img) {
    // Converting into a local first means a failed conversion leaves the old picture and its
    // history in place.
    raster::Image rgba = raster::convert(img, raster::Mode::RGBA);
    _image = std::move(rgba);
    _undo.clear();
}

void MosaicEditor::clear() {
    _image = raster::Image();
    _undo.clear();
}

std::optional<raster::Image> MosaicEditor::export_image() const {
    if (!has_image()) return std::nullopt;
    return _image.clone();
}

QRect MosaicEditor::area_of(const Box& box) const {
    // The pixels the mosaic may touch: the box truncated and clamped as the mosaic does it.
    for (double v : box)
        if (!std::isfinite(v)) return {};
    // Clamping before the cast keeps a huge coordinate from overflowing int. At width 100, -5.3
    // becomes -1 and then 0, while 250.7 becomes 101 and then 100.
    const auto whole = [](double v, int limit) { return int(std::trunc(std::clamp(v, -1.0, limit + 1.0))); };
    const int x0 = std::max(0, whole(box[0], _image.width())), y0 = std::max(0, whole(box[1], _image.height()));
    const int x1 = std::min(_image.width(), whole(box[2], _image.width()));
    const int y1 = std::min(_image.height(), whole(box[3], _image.height()));
    if (x1 - x0 < 2 || y1 - y0 < 2) return {};
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

QRect MosaicEditor::apply(const Box& box, const Settings& s) { return apply_all({box}, s); }

int face_block(int block, double face_width) {
    // A setting of 18 gives 18 * 64 / 128 = 9 on a face 64 wide and 36 on one 256 wide; on one 10
    // wide it rounds to 1 and is raised to 2.
    return std::max(2, int(std::lround(block * face_width / FACE_BLOCK_WIDTH)));
}

QRect MosaicEditor::apply_all(const std::vector<Box>& boxes, const Settings& s) {
    return apply_all(boxes, std::vector<int>(boxes.size(), s.block), s);
}

QRect MosaicEditor::apply_all(const std::vector<Box>& boxes, const std::vector<int>& blocks, const Settings& s) {
    if (!has_image() || boxes.empty() || blocks.size() != boxes.size()) return {};
    std::vector<core::history::Patch> before;
    QRect changed;
    try {
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box& box = boxes[i];
            const QRect a = area_of(box);
            if (!a.isEmpty()) {
                // The pixels as they are now, before this box (boxes may overlap).
                before.push_back({a.left(), a.top(),
                                  raster::crop(_image, a.left(), a.top(), a.left() + a.width(), a.top() + a.height())});
                changed |= a;
            }
            // Runs for an empty area too, where no pixels were saved. area_of must therefore cover
            // whatever mosaic_region touches, or undo would leave some pixels pixelated.
            save::processing::mosaic_region(_image, box, blocks[i], s.pattern, s.shape);
        }
    } catch (const std::exception& e) {
        core::history::write_back(before, _image);
        if (raster::is_out_of_memory(e)) throw StepRefused("no memory for the pixels this step keeps for undo");
        throw;
    }
    core::history::Step step = core::history::Step::patches(std::move(before));
    try {
        _undo.push(std::move(step));
    } catch (const std::bad_alloc&) {
        core::history::write_back(step.patch_list(), _image);  // a failed push leaves the step as it was
        throw StepRefused("no memory for one more undo step");
    }
    return changed;
}

FaceRun MosaicEditor::mosaic_faces(const Settings& s, toolkit::detect::DetectorCache& cache) {
    if (!has_image()) return {toolkit::detect::FaceStatus::Detected, -1};
    const toolkit::detect::FaceScan scan = toolkit::detect::face_scan(_image, cache);
    if (scan.status != toolkit::detect::FaceStatus::Detected) return {scan.status, 0};
    std::vector<Box> boxes;
    std::vector<int> blocks;
    const std::vector<toolkit::detect::PaddedBox> padded =
        toolkit::detect::pad_faces(scan.faces, _image.width(), _image.height(), 0.12);
    for (size_t i = 0; i < padded.size(); ++i) {
        const toolkit::detect::PaddedBox& b = padded[i];
        boxes.push_back({double(b.x0), double(b.y0), double(b.x1), double(b.y1)});
        // Uses the width of the detected face, not of the padded box, and relies on pad_faces
        // keeping the order and number of the faces.
        blocks.push_back(face_block(s.block, scan.faces[i].box[2]));
    }
    if (boxes.empty()) return {toolkit::detect::FaceStatus::Detected, 0, {}, scan.fallback};
    const QRect changed = apply_all(boxes, blocks, s);
    return {toolkit::detect::FaceStatus::Detected, int(boxes.size()), changed, scan.fallback};
}

std::optional<QRect> MosaicEditor::undo() {
    const std::optional<cv::Rect> area = _undo.undo(_image);
    if (!area) return std::nullopt;
    // A step with an empty area comes back as a null rectangle, which callers can still tell from
    // nothing, the sign of an empty history.
    return area->empty() ? QRect() : QRect(area->x, area->y, area->width, area->height);
}

std::size_t MosaicEditor::undo_bytes() const { return std::size_t(_undo.bytes()); }

}  // namespace features::mosaic
