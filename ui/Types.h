#pragma once

#include <string>

namespace ui {

struct Rect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const Rect&) const = default;
};

struct Font {
  std::wstring Name = L"Tahoma";
  int Height = -11;  // negative: character height in pixels, as CreateFontW takes it
  bool Bold = false;
  bool operator==(const Font&) const = default;
};

enum class SystemColor { ButtonFace, Window };

}  // namespace ui
