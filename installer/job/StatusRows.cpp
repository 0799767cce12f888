#include "installer/job/StatusRows.h"

#include <cwctype>

#include "ui/Controls.h"

namespace {

bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  return true;
}

}  // namespace

size_t StatusRows::Find(const std::vector<std::wstring>& lines, const std::wstring& name) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (SameTextIgnoringCase(ui::TValueListEditor::NameOf(lines[i]), name)) return i;
  return lines.size();
}

void StatusRows::Set(const std::wstring& name, const std::wstring& text) {
  const size_t found = Find(lines_, name);
  if (found == lines_.size()) {
    if (!text.empty()) lines_.push_back(name + L"=" + text);
  } else if (text.empty()) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(found));
  } else {
    lines_[found] = name + L"=" + text;
  }
}
