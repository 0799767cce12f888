// The progress bar as the message loop leaves it after each of a series of
// changes, against the same bar repainted whole: what the bar shows on screen
// must never keep anything of an earlier state.
//
//   tool_progress_paint
//
// Prints one JSON line per step: its name, whether the two pictures are the
// same, how many colours the bar shows and whether it looks different from
// the step before.
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/tools/ToolMain.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Form.h"
#include "ui/Thread.h"
#include "ui/win32/CommonControls.h"
#include "ui/win32/Win32Platform.h"

namespace {

using tool::Json;
using tool::Print;

constexpr wchar_t kCaption[] = L"tool_progress_paint";

// The wizard's bar, at its size.
class PaintForm : public ui::TForm {
 public:
  explicit PaintForm(ui::TApplication* owner) : ui::TForm(owner, L"PaintForm") {
    SetCaption(kCaption);
    SetClientSize(762, 100);
    ProgressBar1 = std::make_unique<ui::TProgressBar>(this, L"ProgressBar1");
    ProgressBar1->SetBounds(28, 40, 695, 17);
  }
  std::unique_ptr<ui::TProgressBar> ProgressBar1;
};

struct WindowDc {
  HWND window;
  HDC dc;
  ~WindowDc() { ::ReleaseDC(window, dc); }
};

// The bar's client area as it is on the screen, one 32-bit value per pixel.
std::vector<uint32_t> Picture(HWND bar) {
  RECT client{};
  if (!::GetClientRect(bar, &client)) throw ui::Exception(L"GetClientRect failed");
  const int width = client.right;
  const int height = client.bottom;
  const WindowDc screen{bar, ::GetDC(bar)};
  if (!screen.dc) throw ui::Exception(L"GetDC failed");
  const std::unique_ptr<std::remove_pointer_t<HDC>, decltype(&::DeleteDC)> memory(
      ::CreateCompatibleDC(screen.dc), &::DeleteDC);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const std::unique_ptr<std::remove_pointer_t<HBITMAP>, decltype(&::DeleteObject)> bitmap(
      ::CreateDIBSection(memory.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0), &::DeleteObject);
  if (!memory || !bitmap) throw ui::Exception(L"no bitmap for the picture");
  const HGDIOBJ old = ::SelectObject(memory.get(), bitmap.get());
  const bool copied = ::BitBlt(memory.get(), 0, 0, width, height, screen.dc, 0, 0, SRCCOPY);
  ::GdiFlush();
  const auto* pixels = static_cast<const uint32_t*>(bits);
  std::vector<uint32_t> picture(pixels, pixels + static_cast<size_t>(width) * height);
  ::SelectObject(memory.get(), old);
  if (!copied) throw ui::Exception(L"BitBlt failed");
  return picture;
}

// Runs the steps from a worker, as the installer's worker moves the bar; the
// message loop paints between them.
class Steps : public ui::TThread {
 public:
  explicit Steps(PaintForm* form) : form_(form) {}
  ~Steps() override { StopAndWait(); }

 protected:
  void Execute() override {
    Step(L"range set", [this] { Bar().SetMax(1000); });
    Step(L"forward", [this] { Bar().SetPosition(137); });
    Step(L"forward again", [this] { Bar().SetPosition(250); });
    Step(L"two changes before a paint", [this] {
      Bar().SetPosition(400);
      Bar().SetPosition(420);
    });
    Step(L"backward", [this] { Bar().SetPosition(100); });
    Step(L"uncovered, then changed", [this] {
      // As if another window had been over the bar: its pixels are stale and
      // the whole bar is waiting for its paint when the position changes.
      const WindowDc dc{Handle(), ::GetDC(Handle())};
      RECT client{};
      ::GetClientRect(Handle(), &client);
      const std::unique_ptr<std::remove_pointer_t<HBRUSH>, decltype(&::DeleteObject)> magenta(
          ::CreateSolidBrush(RGB(255, 0, 255)), &::DeleteObject);
      ::FillRect(dc.dc, &client, magenta.get());
      ::InvalidateRect(Handle(), nullptr, FALSE);
      Bar().SetPosition(600);
    });
    Step(L"one unit", [this] { Bar().SetPosition(601); });
    Step(L"beyond the range", [this] { Bar().SetPosition(5000); });
    Step(L"back within", [this] { Bar().SetPosition(900); });
    Step(L"range narrowed", [this] { Bar().SetMax(2000); });
  }

 private:
  ui::TProgressBar& Bar() { return *form_->ProgressBar1; }
  HWND Handle() {
    const HWND window = ::FindWindowW(nullptr, kCaption);
    return ::FindWindowExW(window, nullptr, PROGRESS_CLASSW, nullptr);
  }

  void Step(const std::wstring& name, const std::function<void()>& change) {
    Synchronize(change);
    WaitUntilPainted();
    bool same = false;
    std::set<uint32_t> colours;
    bool changed = false;
    Synchronize([&] {
      const HWND bar = Handle();
      const std::vector<uint32_t> left = Picture(bar);
      ::InvalidateRect(bar, nullptr, TRUE);
      ::UpdateWindow(bar);
      const std::vector<uint32_t> whole = Picture(bar);
      same = left == whole;
      colours.insert(whole.begin(), whole.end());
      changed = whole != last_;
      last_ = whole;
    });
    Print("{\"step\":" + Json(name) + ",\"same\":" + (same ? "true" : "false") + ",\"colours\":" +
          std::to_string(colours.size()) + ",\"changed\":" + (changed ? "true" : "false") + "}");
  }

  // Until nothing of the form is waiting for its paint.
  void WaitUntilPainted() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      bool painted = false;
      Synchronize([&] {
        const HWND bar = Handle();
        painted = !::GetUpdateRect(bar, nullptr, FALSE) &&
                  !::GetUpdateRect(::GetParent(bar), nullptr, FALSE);
      });
      if (painted) return;
      if (std::chrono::steady_clock::now() > deadline)
        throw ui::Exception(L"the bar was never painted");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  PaintForm* form_;
  std::vector<uint32_t> last_;
};

int Run() {
  ui::TApplication app(std::make_unique<ui::Win32Platform>());
  app.Initialize();
  PaintForm* form = app.CreateForm<PaintForm>();
  Steps steps(form);
  steps.OnTerminate = [&app](ui::TThread*) { app.Terminate(); };
  steps.Start();
  app.Run();
  steps.WaitFor();
  app.DestroyMainForm();
  if (steps.FatalException()) std::rethrow_exception(steps.FatalException());
  return 0;
}

}  // namespace

int tool::Main() {
  return tool::RunReportingFatal([](const std::vector<std::wstring>&) { return Run(); });
}
