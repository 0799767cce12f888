#pragma once

#include <map>
#include <memory>
#include <utility>

#include "ui/Types.h"
#include "ui/win32/CommonControls.h"

namespace ui::win32 {

// Owns one GDI object (font, brush, bitmap) and deletes it once.
template <class Handle>
class UniqueGdi {
 public:
  UniqueGdi() = default;
  explicit UniqueGdi(Handle handle) : handle_(handle) {}
  UniqueGdi(UniqueGdi&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueGdi& operator=(UniqueGdi&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  UniqueGdi(const UniqueGdi&) = delete;
  UniqueGdi& operator=(const UniqueGdi&) = delete;
  ~UniqueGdi() { Reset(); }
  Handle Get() const { return handle_; }
  void Reset(Handle handle = nullptr) {
    if (handle_) ::DeleteObject(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = nullptr;
};

// Owns an icon loaded without LR_SHARED.
class UniqueIcon {
 public:
  UniqueIcon() = default;
  explicit UniqueIcon(HICON icon) : icon_(icon) {}
  UniqueIcon(UniqueIcon&& other) noexcept : icon_(std::exchange(other.icon_, nullptr)) {}
  UniqueIcon& operator=(UniqueIcon&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.icon_, nullptr));
    return *this;
  }
  UniqueIcon(const UniqueIcon&) = delete;
  UniqueIcon& operator=(const UniqueIcon&) = delete;
  ~UniqueIcon() { Reset(); }
  HICON Get() const { return icon_; }
  void Reset(HICON icon = nullptr) {
    if (icon_) ::DestroyIcon(icon_);
    icon_ = icon;
  }

 private:
  HICON icon_ = nullptr;
};

// Owns an image list that no control frees on its own.
class UniqueImageList {
 public:
  UniqueImageList() = default;
  UniqueImageList(const UniqueImageList&) = delete;
  UniqueImageList& operator=(const UniqueImageList&) = delete;
  ~UniqueImageList() { Reset(); }
  HIMAGELIST Get() const { return list_; }
  void Reset(HIMAGELIST list = nullptr);

 private:
  HIMAGELIST list_ = nullptr;
};

using SharedFont = std::shared_ptr<const UniqueGdi<HFONT>>;

// One HFONT per distinct font; a font lives while some window uses it.
class FontCache {
 public:
  // Throws ui::Exception when the font cannot be made.
  SharedFont Get(const Font& font);

 private:
  struct Key {
    std::wstring name;
    int height;
    bool bold;
    auto operator<=>(const Key&) const = default;
  };
  std::map<Key, std::weak_ptr<const UniqueGdi<HFONT>>> fonts_;
};

// A screen device context with a font selected, released on scope exit.
class ScreenDc {
 public:
  explicit ScreenDc(HFONT font);
  ~ScreenDc();
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  HDC Get() const { return dc_; }

 private:
  HDC dc_;
  HGDIOBJ old_ = nullptr;
};

}  // namespace ui::win32
