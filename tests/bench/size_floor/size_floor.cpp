// The smallest program in the style of the two deliverables: a Windows GUI
// entry using std::wstring, std::function, a std::mutex and one exception,
// built with the deliverables' compiler, runtime and size options. Its size is
// the floor that the C++ runtime alone sets for them.
#include <windows.h>

#include <functional>
#include <mutex>
#include <string>

namespace {

struct Failure {
  std::wstring message;
};

std::mutex guard;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  std::wstring text = commandLine;
  const std::function<void()> action = [&] {
    if (text.empty()) throw Failure{L"empty"};
  };
  try {
    std::lock_guard lock(guard);
    action();
    text += L".";
  } catch (const Failure& failure) {
    text = failure.message;
  }
  ::MessageBoxW(nullptr, text.c_str(), L"floor", MB_OK);
  return 0;
}
