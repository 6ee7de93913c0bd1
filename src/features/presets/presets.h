// 블로그 플랫폼 프리셋 — 플랫폼별 최적 사이즈·화질로 원클릭 저장.
//
// The fixed table of platform output sizes (blog services, link previews,
// social networks, video thumbnails, an online shop) and the one function that
// brings a picture to a row's size. The blog preset page lists the rows in
// table order and picks one by its index, so the order is part of the table.
#pragma once

#include "raster/image.h"
#include "save/formats.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace features::presets {

// A "width" or "square" size is one number; a "cover" size is width and height.
using PresetValue = std::variant<int, std::pair<int, int>>;

struct Preset {
    std::string_view label;  // shown in the platform picker
    std::string_view kind;   // "width", "square" or "cover"
    PresetValue value;
    save::formats::Format format = save::formats::Format::Jpeg;
    int quality = 90;         // JPEG quality, 1..100
};

inline constexpr std::array<Preset, 12> PRESETS = {{
    {"네이버 블로그 (폭 966)", "width", 966, save::formats::Format::Jpeg, 85},
    {"티스토리 (폭 1000)", "width", 1000, save::formats::Format::Jpeg, 88},
    {"워드프레스 (폭 1200)", "width", 1200, save::formats::Format::Jpeg, 82},
    {"링크 공유 썸네일·OG (1200×630)", "cover", std::pair{1200, 630}, save::formats::Format::Jpeg, 88},
    {"인스타그램 정사각 (1080)", "square", 1080, save::formats::Format::Jpeg, 90},
    {"인스타그램 세로 (1080×1350)", "cover", std::pair{1080, 1350}, save::formats::Format::Jpeg, 90},
    {"인스타 스토리·릴스 (1080×1920)", "cover", std::pair{1080, 1920}, save::formats::Format::Jpeg, 90},
    {"유튜브 썸네일 (1280×720)", "cover", std::pair{1280, 720}, save::formats::Format::Jpeg, 90},
    {"유튜브 채널아트 (2560×1440)", "cover", std::pair{2560, 1440}, save::formats::Format::Jpeg, 90},
    {"네이버 스마트스토어 (1000×1000)", "square", 1000, save::formats::Format::Jpeg, 90},
    {"핀터레스트 (1000×1500)", "cover", std::pair{1000, 1500}, save::formats::Format::Jpeg, 90},
    {"X·트위터 (1600×900)", "cover", std::pair{1600, 900}, save::formats::Format::Jpeg, 88},
}};

// The picture brought to a preset's size; `img` is never changed.
// "square": the centre square scaled to value × value; "cover": scaled to fill
// width × height and the overhang cut evenly; any other kind: scaled down to
// `value` wide, and a picture no wider than that comes back as itself.
// Throws std::invalid_argument when the value's shape does not fit the kind
// (one number for "cover", a pair for the others).
raster::Image apply_preset(const raster::Image& img, std::string_view kind, const PresetValue& value);

// Internals of this folder, for its own code and its tests.
namespace detail {

// The preset folder of the save root ("사진/블로그프리셋"), computed, not created.
std::filesystem::path default_folder();

}  // namespace detail

}  // namespace features::presets
