// The fixed content of the home page: the maker's download portal and the six
// web services the page links to. The page itself is in home_page.h.
#pragma once

#include "maker_urls.h"

#include <array>
#include <string_view>

namespace features::home {

// The maker's download portal of free programs.
inline constexpr char PORTAL_URL[] = PINDO_MAKER_SITE "/";

struct Service {
    std::string_view emoji;
    std::string_view name;
    std::string_view tagline;  // one line
    std::string_view url;      // an https address
};

// The maker's web services, in display order (two cards a row).
inline constexpr std::array<Service, 6> SERVICES = {{
    {"\U0001F4DD", "글자수 세기", "공백 포함·제외 글자수와 원고지 매수를 바로 확인", PINDO_MAKER_SITE "/charcount"},
    {"\U0001F50E", "키워드 조회", "블로그 키워드의 월간 검색량과 경쟁 정도 살펴보기", PINDO_MAKER_SITE "/keyword"},
    {"\U0001F4CA", "블로그 지수 진단", "내 블로그의 최근 글 노출 상태를 한눈에 점검", PINDO_MAKER_SITE "/blog-check"},
    {"\U0001F4CB", "체험단 모아보기", "여러 곳의 체험단 모집 공고를 한 페이지에서", PINDO_MAKER_SITE "/reviewers"},
    {"\U0001F524", "맞춤법 검사", "발행 전에 원고의 맞춤법과 띄어쓰기 확인", PINDO_MAKER_SITE "/spell"},
    {"\u2601\uFE0F", "무료 이미지 도구", "설치 없이 브라우저에서 쓰는 간단한 이미지 편집",
     PINDO_MAKER_SITE "/web-tools"},
}};

}  // namespace features::home
