// The mosaic editor without its widgets: where the picture lies in the canvas,
// how a dragged rectangle maps onto the picture's pixels, and the picture with
// its undo history.
//
// The history has no limit on its length, but a step keeps only the pixels it
// changed (the boxes it pixelated, as they were before), so a drag over a
// small area of a large picture costs a small copy. An edit reaches the
// history only when it succeeded: a failure, a shortage of memory for the
// saved pixels included, leaves both the picture and the history as they were.
#pragma once

#include "core/image_kinds.h"
#include "core/history.h"
#include "raster/image.h"
#include "save/processing.h"
#include "toolkit/detect.h"

#include <QRect>
#include <QSize>

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace features::mosaic {

// Extensions a drop on the mosaic page accepts.
extern const core::image_kinds::ExtensionSet& IMG_EXT;
// Whether the file name of `path` has one of them (compared in lower case).
bool has_image_ext(const std::filesystem::path& path);

using Box = std::array<double, 4>;  // x0, y0, x1, y1 in picture pixels, fractional, unclamped

// A step could not be recorded: there was no memory for the pixels it saves.
// Nothing was changed.
class StepRefused : public raster::Error {
public:
    using raster::Error::Error;
};

// How a face mosaic went.
struct FaceRun {
    toolkit::detect::FaceStatus status = toolkit::detect::FaceStatus::Detected;
    int count = 0;          // -1 without a picture; otherwise the face boxes pixelated
    QRect changed;          // the area of the picture that may have changed
    bool fallback = false;  // the fallback face detector looked (toolkit::detect::FaceScan::fallback)
};

// The face width the block size means: on a face box this wide a face mosaic
// uses the block as set; on other faces the block grows and shrinks with the
// box, so a setting hides a face equally well at any pixel size.
inline constexpr double FACE_BLOCK_WIDTH = 128.0;
// The block for a face box `face_width` pixels wide, at least 2.
int face_block(int block, double face_width);

class MosaicEditor {
public:
    // The mosaic settings read at every pixelation.
    struct Settings {
        int block = 18;
        save::processing::MosaicPattern pattern = save::processing::MOSAIC_PATTERNS[0].id;
        save::processing::MosaicShape shape = save::processing::MOSAIC_SHAPES[0].id;
    };

    // The picture becomes an "RGBA" copy of `img`; the history is emptied.
    void load(const raster::Image& img);
    // No picture, no history.
    void clear();
    bool has_image() const { return !_image.empty(); }
    // The picture being edited (empty without one). Changes with every edit.
    const raster::Image& image() const { return _image; }
    // An independent copy of the picture, or nothing without one.
    std::optional<raster::Image> export_image() const;

    // Pixelates `box` (clamped to the picture) as one history step and returns
    // the area of the picture that may have changed (empty when none did).
    QRect apply(const Box& box, const Settings& s);
    // Pixelates every box, in order, as one history step; returns the union of
    // the changed areas. No step for an empty list.
    QRect apply_all(const std::vector<Box>& boxes, const Settings& s);
    // The same with a block size for each box (the same length as `boxes`).
    QRect apply_all(const std::vector<Box>& boxes, const std::vector<int>& blocks, const Settings& s);
    // Finds the faces and pixelates them as one step (padding 0.12), each with
    // face_block of the set block.
    FaceRun mosaic_faces(const Settings& s, toolkit::detect::DetectorCache& cache);

    // Takes back the newest step; the area restored, or nothing when the history is empty.
    std::optional<QRect> undo();
    std::size_t undo_depth() const { return std::size_t(_undo.undo_count()); }
    // Bytes of pixels the history keeps.
    std::size_t undo_bytes() const;

private:
    QRect area_of(const Box& box) const;

    raster::Image _image;
    core::history::History _undo{{.keeps_redo = false}};
};

// Internals of this folder, for its own code and its tests.
namespace detail {

// The rectangle a `pix`-sized picture is drawn into on a `widget`-sized canvas:
// scaled to fit with 8 pixels to spare on every side (enlarged when smaller),
// centred in the whole widget. Null when there is nothing to draw or no room.
QRect fit_rect(QSize widget, QSize pix);
// The picture box under the widget rectangle `wr` when the picture of `image`
// size is drawn into `img_rect`; nothing when the rectangle spans less than 2
// picture pixels in either direction (or there is no picture rectangle).
std::optional<Box> map_drag(const QRect& wr, const QRect& img_rect, QSize image);

}  // namespace detail

}  // namespace features::mosaic
