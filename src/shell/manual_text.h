// The body texts of the manual's sections, in the order of SECTIONS.
#pragma once

#include <array>

namespace shell::manual {

struct SectionText {
    const char* body;  // HTML with colour placeholders {P}, {M}, {L}, {T}
};

extern const std::array<SectionText, 22> SECTION_TEXTS;

// The desktop's own region-capture steps, for the placeholder {CAPTURE_STEPS}.
extern const char* const CAPTURE_STEPS;

}  // namespace shell::manual
