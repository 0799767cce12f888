/*
 * Updates a row where it stands, so rows keep their order; one removed and set again goes to the
 * end.
 */
#include "installer/job/StatusRows.h"

#include "os/Text.h"
#include "ui/Controls.h"

size_t StatusRows::Find(const std::vector<std::wstring>& lines, const std::wstring& name) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (os::SameTextIgnoringCase(ui::TValueListEditor::NameOf(lines[i]), name)) return i;
  return lines.size();
}

void StatusRows::Set(const std::wstring& name, const std::wstring& text) {
  const size_t found = Find(lines_, name);
  if (found == lines_.size()) {
    if (!text.empty()) lines_.push_back(name + L"=" + text);
  } else if (text.empty()) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(found));
  } else {
    // The name takes the caller's spelling: setting "icon" on "Icon=a" to "b" leaves "icon=b".
    lines_[found] = name + L"=" + text;
  }
}
