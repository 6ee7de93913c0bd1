/*
 * Gathers the report by asking the same resource, font and catalogue functions that supply these
 * files, then writes it as indented JSON. ordered_json keeps the keys in the order they are
 * written here.
 */
#include "shell/self_check.h"

#include "core/paths.h"
#include "core/resources.h"
#include "promotions/affiliate.h"
#include "raster/truetype.h"
#include "toolkit/imaging_fonts.h"

#include <QIcon>
#include <QPixmap>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace shell::self_check {

std::string report() {
    using nlohmann::ordered_json;
    const QString icon_file = core::resources::window_icon_file();
    ordered_json fonts = ordered_json::array();
    for (const toolkit::imaging::FontChoice& font : toolkit::imaging::available_fonts()) {
        const auto& bundled = toolkit::imaging::BUNDLED_FONTS;
        // Fonts are matched to the bundled list by label, and others are skipped. A bundled font
        // that was not found has no entry at all, which differs from an entry with opens set to
        // false.
        if (std::none_of(bundled.begin(), bundled.end(), [&](const auto& e) { return e.label == font.label; }))
            continue;
        // Stays false if opening throws, so one bad font file does not end the report.
        bool opens = false;
        try {
            opens = raster::Font::open(core::paths::to_path_utf8(font.path), 24).valid();
        } catch (const std::exception&) {
            // reported as not opening
        }
        fonts.push_back({{"label", font.label}, {"file", font.path}, {"opens", opens}});
    }
    const ordered_json out = {
        {"resources", core::resources::resource_path(QString()).toStdString()},
        {"icon",
         {{"file", icon_file.toStdString()},
          {"loaded", !core::resources::window_icon().pixmap(32, 32).isNull()}}},
        {"fonts", fonts},
        {"catalogue",
         {{"file", core::paths::to_utf8(promotions::affiliate::bundled_seed_path())},
          {"ads", promotions::affiliate::load_bundled_seed().size()}}},
    };
    return out.dump(2) + "\n";
}

}  // namespace shell::self_check
