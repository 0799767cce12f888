// Sequences of status-board operations on the job that the worker's stages
// share, shown on the wizard's grid from the UI thread where the hand-off
// runs at once, checked after every step against a
// plain model of how a row is found: the first line whose name (the text
// before its first "=") equals the given name without regard to case.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "installer/job/InstallJob.h"
#include "installer/wizard/WizardFrontEnd.h"
#include "ui/Controls.h"

namespace {

// Every cased character here is ASCII, so "without regard to case" has one
// meaning on every platform; the rest is the separator, a space and a
// character without case.
constexpr wchar_t kAlphabet[] = {L'a', L'A', L'b', L'B', L'i', L'I', L'n', L'N', L'=', L' ', L'待'};
const wchar_t* const kTokens[] = {L"Icon",        L"icon",     L"ICON", L"Runtime",
                                  L"Application", L"Database", L"待機", L"=="};

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Done() const { return offset_ >= size_; }
  uint8_t Next() { return offset_ < size_ ? data_[offset_++] : 0; }
  // Up to eight pieces: single characters or whole row names.
  std::wstring Text() {
    std::wstring text;
    for (int n = Next() % 9; n > 0; --n) {
      const uint8_t b = Next();
      if (b >= 0xF8)
        text += kTokens[b - 0xF8];
      else
        text += kAlphabet[b % (sizeof(kAlphabet) / sizeof(kAlphabet[0]))];
    }
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

wchar_t Fold(wchar_t c) {
  return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

std::wstring NameOf(const std::wstring& line) {
  return line.substr(0, line.find(L'='));
}

void ModelSetStatus(std::vector<std::wstring>& lines, const std::wstring& name,
                    const std::wstring& text) {
  size_t found = 0;
  while (found < lines.size() && !SameName(NameOf(lines[found]), name)) ++found;
  if (text.empty()) {
    if (found < lines.size()) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(found));
  } else if (found < lines.size()) {
    lines[found] = name + L"=" + text;
  } else {
    lines.push_back(name + L"=" + text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ui::TValueListEditor board(nullptr, L"ValueListEditor1");
  WizardFrontEnd frontEnd(board);
  InstallJob job(frontEnd, {});

  std::vector<std::wstring> model;
  Input input(data, size);
  for (int step = 0; step < 64 && !input.Done(); ++step) {
    switch (input.Next() % 4) {
      case 0: {
        const std::wstring line = input.Text();
        job.AddStatusRow(line);
        model.push_back(line);
        break;
      }
      case 1: {
        const std::wstring line = input.Text() + L"=" + input.Text();
        job.AddStatusRow(line);
        model.push_back(line);
        break;
      }
      case 2: {
        const std::wstring name = input.Text();
        const std::wstring text = input.Text();
        job.SetStatus(name, text);
        ModelSetStatus(model, name, text);
        break;
      }
      default: {
        const std::wstring name = input.Text();
        job.SetStatus(name, L"");
        ModelSetStatus(model, name, L"");
        break;
      }
    }
    // The grid and the job's own rows, which decide an unattended outcome.
    if (board.Strings() != model || job.Rows() != model) std::abort();
  }
  return 0;
}
