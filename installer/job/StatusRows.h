#pragma once

#include <string>
#include <vector>

// The status board's lines, "name=text", as the job writes them.
class StatusRows {
 public:
  // The row of that name (any case) gets the text; an empty text removes it.
  void Set(const std::wstring& name, const std::wstring& text);
  void Add(const std::wstring& line) { lines_.push_back(line); }
  const std::vector<std::wstring>& Lines() const { return lines_; }

  // The index of the row of that name in the lines, or lines.size().
  static size_t Find(const std::vector<std::wstring>& lines, const std::wstring& name);

 private:
  std::vector<std::wstring> lines_;
};
