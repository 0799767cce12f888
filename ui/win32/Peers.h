#pragma once

#include <memory>

#include "ui/Controls.h"
#include "ui/Form.h"
#include "ui/win32/CellTip.h"
#include "ui/win32/CommonControls.h"
#include "ui/win32/Gdi.h"
#include "ui/win32/WindowPeer.h"

namespace ui::win32 {

// The peer that realises a control of the model; throws for an unknown kind.
std::unique_ptr<WindowPeer> MakePeer(Win32Platform& platform, TControl& control);

// A top-level window: dialog frame or sizeable tool window.
class FormPeer : public WindowPeer {
 public:
  FormPeer(Win32Platform& platform, TForm& form) : WindowPeer(platform, form), form_(form) {}
  ~FormPeer() override;
  void CreateWindowFor(HWND owner, int id) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ApplyVisible() override;

 protected:
  void ApplyBounds() override;
  void ApplyFont() override {}  // a form draws no text of its own

 private:
  RECT WindowRect() const;
  void RestoreFocus();

  TForm& form_;
  DWORD style_ = 0;
  DWORD exStyle_ = 0;
  HWND lastFocus_ = nullptr;
};

// A container of our own class; panels, page controls and pages.
class ContainerPeer : public WindowPeer {
 public:
  using WindowPeer::WindowPeer;
  void CreateWindowFor(HWND parent, int id) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  DWORD ChildStyle() const override;
  void ApplyFont() override {}
  virtual Rect PlaceInParent() const { return Control().Bounds(); }
  void ApplyBounds() override;
};

class PanelPeer : public ContainerPeer {
 public:
  PanelPeer(Win32Platform& platform, TPanel& panel)
      : ContainerPeer(platform, panel), panel_(panel) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  COLORREF BackgroundColor() const override;
  HBRUSH BackgroundBrush() const override;

 private:
  TPanel& panel_;
};

class PageControlPeer : public ContainerPeer {
 public:
  PageControlPeer(Win32Platform& platform, TPageControl& pages)
      : ContainerPeer(platform, pages), pages_(pages) {}

 protected:
  void OnChanged(Property property) override;
  void ApplyBounds() override;

 private:
  TPageControl& pages_;
};

// A page fills its page control; only the active page is shown.
class TabSheetPeer : public ContainerPeer {
 public:
  TabSheetPeer(Win32Platform& platform, TTabSheet& sheet)
      : ContainerPeer(platform, sheet), sheet_(sheet) {}
  bool ShownByModel() const override;

 protected:
  Rect PlaceInParent() const override;

 private:
  TTabSheet& sheet_;
};

// A static text that sizes itself to its text in its font.
class LabelPeer : public WindowPeer {
 public:
  using WindowPeer::WindowPeer;
  void CreateWindowFor(HWND parent, int id) override;

 protected:
  void ApplyBounds() override;
  void ApplyFont() override;
  void ApplyCaption() override;
};

class ButtonPeer : public WindowPeer {
 public:
  using WindowPeer::WindowPeer;
  void CreateWindowFor(HWND parent, int id) override;
  void OnCommand(WORD code) override;
};

class RadioButtonPeer : public WindowPeer {
 public:
  RadioButtonPeer(Win32Platform& platform, TRadioButton& radio)
      : WindowPeer(platform, radio), radio_(radio) {}
  void CreateWindowFor(HWND parent, int id) override;
  void OnCommand(WORD code) override;

 protected:
  void OnChanged(Property property) override;

 private:
  TRadioButton& radio_;
};

class EditPeer : public WindowPeer {
 public:
  using WindowPeer::WindowPeer;
  void CreateWindowFor(HWND parent, int id) override;
  void OnCommand(WORD code) override;

 protected:
  void ApplyCaption() override;

 private:
  bool applying_ = false;
};

class MemoPeer : public WindowPeer {
 public:
  MemoPeer(Win32Platform& platform, TMemo& memo) : WindowPeer(platform, memo), memo_(memo) {}
  void CreateWindowFor(HWND parent, int id) override;
  HBRUSH OnCtlColor(HDC dc) override;
  LRESULT SubclassProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnChanged(Property property) override;
  void ApplyCaption() override {}

 private:
  std::wstring JoinedLines() const;
  TMemo& memo_;
};

// The name/value grid as a report-view list: one row per "name=value" line.
class GridPeer : public WindowPeer {
 public:
  GridPeer(Win32Platform& platform, TValueListEditor& grid)
      : WindowPeer(platform, grid), grid_(grid) {}
  ~GridPeer() override;
  void CreateWindowFor(HWND parent, int id) override;
  LRESULT OnNotify(NMHDR& header) override;
  LRESULT SubclassProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnChanged(Property property) override;
  void ApplyFont() override;
  void ApplyCaption() override {}

 private:
  void SyncRows();
  void FitRowHeight();
  int MeasuredRowHeight();

  TValueListEditor& grid_;
  UniqueImageList rowHeightImages_;
  // A text cut by its cell shows whole here; no control of the layout.
  CellTip cellTip_;
};

class ProgressBarPeer : public WindowPeer {
 public:
  ProgressBarPeer(Win32Platform& platform, TProgressBar& bar)
      : WindowPeer(platform, bar), bar_(bar) {}
  void CreateWindowFor(HWND parent, int id) override;

 protected:
  void OnChanged(Property property) override;
  void ApplyCaption() override {}
  void ApplyFont() override {}

 private:
  void ApplyRange();
  TProgressBar& bar_;
};

// The program's main icon, drawn at the control's size.
class ImagePeer : public WindowPeer {
 public:
  using WindowPeer::WindowPeer;
  void CreateWindowFor(HWND parent, int id) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void ApplyBounds() override;
  void ApplyCaption() override {}
  void ApplyFont() override {}

 private:
  void LoadMainIcon();
  UniqueIcon icon_;
};

}  // namespace ui::win32
