#pragma once

// Message-box styles and results. The values are the platform's own, so the
// realisation passes them through unchanged and tests can compare them exactly.
namespace ui::mb {

inline constexpr unsigned Ok = 0x0;
inline constexpr unsigned YesNo = 0x4;
inline constexpr unsigned IconStop = 0x10;
inline constexpr unsigned IconExclamation = 0x30;
inline constexpr unsigned DefButton2 = 0x100;
inline constexpr unsigned TopMost = 0x40000;

inline constexpr int IdOk = 1;
inline constexpr int IdYes = 6;
inline constexpr int IdNo = 7;

}  // namespace ui::mb
