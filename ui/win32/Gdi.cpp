#include "ui/win32/Gdi.h"

#include "ui/Error.h"
#include "ui/win32/Check.h"

namespace ui::win32 {

SharedFont FontCache::Get(const Font& font) {
  const Key key{font.Name, font.Height, font.Bold};
  if (auto existing = fonts_[key].lock()) return existing;
  HFONT handle = ::CreateFontW(font.Height, 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                               FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                               DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, font.Name.c_str());
  if (!handle) ThrowLastError(L"CreateFontW");
  auto made = std::make_shared<const UniqueGdi<HFONT>>(handle);
  fonts_[key] = made;
  return made;
}

void UniqueImageList::Reset(HIMAGELIST list) {
  if (list_) ::ImageList_Destroy(list_);
  list_ = list;
}

ScreenDc::ScreenDc(HFONT font) : dc_(::GetDC(nullptr)) {
  if (!dc_) ThrowLastError(L"GetDC");
  if (font) old_ = ::SelectObject(dc_, font);
}

ScreenDc::~ScreenDc() {
  if (old_) ::SelectObject(dc_, old_);
  ::ReleaseDC(nullptr, dc_);
}

}  // namespace ui::win32
