// The product's identification: window titles, version displays, the update
// comparison and the telemetry records all take these from here. Displays put
// a "v" in front of APP_VERSION; the constant itself never carries it.
#pragma once

namespace version {

inline constexpr char APP_NAME[] = "Tolvi - Pindo";
inline constexpr char APP_ID[] = "pindo";
inline constexpr char APP_VERSION[] = "0.1.51";
inline constexpr char APP_TAGLINE[] = "캡처 한 번으로, 블로그 이미지 완성";

}  // namespace version
