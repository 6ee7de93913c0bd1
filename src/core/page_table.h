// The sixteen pages of the main window, in their fixed order. A row's position
// is at once the page's index in the window's page stack, the id of its
// sidebar button and the number the home page's shortcuts navigate by.
#pragma once

#include <array>
#include <string_view>

namespace core::page_table {

struct Feature {
    std::string_view icon;      // one emoji (UTF-8)
    std::string_view title;     // the page's name, unique in the table
    std::string_view subtitle;  // its one-line description
};

inline constexpr int PAGE_COUNT = 16;

// Row 0 is the home page, shown when the window opens. Rows 1 and 14 share an
// icon: rows are told apart by index and title, never by icon.
inline constexpr std::array<Feature, PAGE_COUNT> FEATURES = {{
    {"\U0001F3E0", "홈", "체험단 전용 이미지 도구 · 시작 화면"},
    {"\U0001F5BC", "붙여넣기 저장", "캡처 이미지를 붙여넣고 블로그용으로 저장"},
    {"\U0001F9E9", "모자이크", "영역을 드래그해 가리기 / 스마트 자동 모자이크"},
    {"\u2702\uFE0F", "이미지 편집", "보정·필터·텍스트·자르기·업스케일"},
    {"\U0001F600", "자막·짤·썸네일", "여러 자막을 색·크기·위치 골라 넣기"},
    {"\U0001F3AC", "영상 → GIF", "짧은 영상을 블로그용 GIF로 변환"},
    {"\U0001F4D0", "블로그 프리셋", "네이버/티스토리 최적 사이즈·화질 원클릭"},
    {"\U0001F5C2", "일괄 배치", "여러 장 리사이즈·포맷·워터마크 한 번에"},
    {"\U0001F4CE", "세로 이어붙이기", "캡처 여러 장을 세로 한 장으로"},
    {"\U0001F9F7", "콜라주", "여러 장을 격자·템플릿으로 한 장에"},
    {"\U0001FA84", "배경 제거", "AI로 피사체만 남기고 배경을 투명하게"},
    {"\U0001F9D1", "인물 모드", "AI로 인물만 남기고 배경 흐림(아웃포커스)·흑백"},
    {"\U0001F3A8", "대표색 팔레트", "이미지의 주요 색을 HEX 코드로 추출"},
    {"\U0001F5DC", "이미지 최적화", "PNG 용량을 화질 그대로 줄이기"},
    {"\U0001F5BC", "뷰어 · 인쇄", "폴더 탐색 · EXIF · 인쇄 · RAW 열기"},
    {"\U0001FAAA", "증명사진", "여권·주민등록증 규격(3.5×4.5cm)으로 얼굴 크기까지 맞춰 자르기"},
}};

struct Shortcut {
    std::string_view emoji;
    std::string_view label;
    int page = 0;  // an index of FEATURES
};

// The home page's quick-start buttons, in display order. Each shortcut's emoji
// and label are the icon and title of the row it opens.
inline constexpr std::array<Shortcut, 6> home_shortcuts = {{
    {FEATURES[1].icon, FEATURES[1].title, 1},
    {FEATURES[10].icon, FEATURES[10].title, 10},
    {FEATURES[3].icon, FEATURES[3].title, 3},
    {FEATURES[5].icon, FEATURES[5].title, 5},
    {FEATURES[6].icon, FEATURES[6].title, 6},
    {FEATURES[13].icon, FEATURES[13].title, 13},
}};

}  // namespace core::page_table
