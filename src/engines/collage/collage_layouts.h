// The collage layouts. Their anchor positions are the save pipeline's, shared
// with the watermark.
#pragma once

#include "save/positions.h"

namespace features::collage_layouts {

using features::positions::anchor_xy;
using features::positions::Position;
using features::positions::POSITIONS;

}  // namespace features::collage_layouts
