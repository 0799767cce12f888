/*
 * Collects appended UTF-8 text in memory and splits it into lines on request; refused appends are
 * counted but not kept.
 */
#include "tests/fakes/FakeLogSink.h"

#include "os/Text.h"

bool FakeLogSink::Append(const std::string& appended) noexcept {
  ++appends;
  if (fail) return false;
  text += appended;
  return true;
}

std::vector<std::wstring> FakeLogSink::Lines(bool stamps) const {
  std::vector<std::wstring> lines = os::SplitLines(os::FromUtf8(text));
  // Lines starting with === and lines of 20 characters or fewer are kept whole.
  if (!stamps)
    for (std::wstring& line : lines)
      if (line.rfind(L"===", 0) != 0 && line.size() > 20) line.erase(0, 20);
  return lines;
}
