#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/Control.h"

namespace ui {

enum class Align { None, Top, Bottom };
enum class Bevel { None, RaisedOuterLoweredInner };

class TPanel : public TControl {
 public:
  TPanel(TControl* parent, std::wstring name) : TControl(parent, std::move(name)) {}
  // Aligned panels span the parent's width at its top or bottom edge.
  void SetAlign(Align align, int height);
  Align GetAlign() const { return align_; }
  SystemColor Color = SystemColor::ButtonFace;
  Bevel Bevels = Bevel::None;

 private:
  Align align_ = Align::None;
};

// Sizes itself to its text: only its place is set.
class TLabel : public TControl {
 public:
  TLabel(TControl* parent, std::wstring name) : TControl(parent, std::move(name)) {
    SetTabStop(false);
  }
  void SetPlace(int left, int top) { SetBounds(left, top, Bounds().Width, Bounds().Height); }
};

class TButton : public TControl {
 public:
  TButton(TControl* parent, std::wstring name) : TControl(parent, std::move(name)) {}
};

class TRadioButton : public TControl {
 public:
  TRadioButton(TControl* parent, std::wstring name) : TControl(parent, std::move(name)) {}
  bool Checked() const { return checked_; }
  // Checking one clears the other radio buttons of the same parent.
  void SetChecked(bool checked);
  // The user chose this button: it becomes checked, then OnClick runs.
  void Click() override;

 private:
  bool checked_ = false;
};

class TEdit : public TControl {
 public:
  TEdit(TControl* parent, std::wstring name) : TControl(parent, std::move(name)) {}
  const std::wstring& Text() const { return Caption(); }
  void SetText(std::wstring text) { SetCaption(std::move(text)); }
};

class TMemo : public TControl {
 public:
  TMemo(TControl* parent, std::wstring name) : TControl(parent, std::move(name)) {}
  const std::vector<std::wstring>& Lines() const { return lines_; }
  void SetLines(std::vector<std::wstring> lines);
  bool ReadOnly = false;
  bool VerticalScrollBar = false;
  bool WordWrap = true;

 private:
  std::vector<std::wstring> lines_;
};

class TTabSheet;

// Pages change only by code: no tabs are shown when every page hides its tab.
class TPageControl : public TControl {
 public:
  TPageControl(TControl* parent, std::wstring name) : TControl(parent, std::move(name)) {}
  ~TPageControl() override;
  TTabSheet* ActivePage() const { return active_; }
  void SetActivePage(TTabSheet* page);
  const std::vector<TTabSheet*>& Pages() const { return pages_; }

 private:
  friend class TTabSheet;
  std::vector<TTabSheet*> pages_;
  TTabSheet* active_ = nullptr;
};

class TTabSheet : public TControl {
 public:
  TTabSheet(TPageControl* owner, std::wstring name);
  ~TTabSheet() override;
  TPageControl* PageControl() const { return owner_; }
  bool TabVisible = true;

 private:
  friend class TPageControl;
  TPageControl* owner_;
};

// Name/value grid: each line "name=value" is one row.
class TValueListEditor : public TControl {
 public:
  TValueListEditor(TControl* parent, std::wstring name) : TControl(parent, std::move(name)) {}
  const std::vector<std::wstring>& Strings() const { return strings_; }
  void Append(std::wstring line);
  void Replace(size_t index, std::wstring line);
  void Delete(size_t index);
  // The row's name: the text before the first "=".
  static std::wstring NameOf(const std::wstring& line);
  static std::wstring ValueOf(const std::wstring& line);

  std::wstring KeyTitle = L"Key";
  std::wstring ValueTitle = L"Value";
  int ColWidths[2] = {150, 150};
  int DefaultRowHeight = 18;
  bool Editable = true;

 private:
  std::vector<std::wstring> strings_;
};

// Shows progress only: it never takes the keyboard focus.
class TProgressBar : public TControl {
 public:
  TProgressBar(TControl* parent, std::wstring name) : TControl(parent, std::move(name)) {
    SetTabStop(false);
  }
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetMax(int max);
  void SetPosition(int position);

 private:
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
};

// Shows the program's main icon.
class TImage : public TControl {
 public:
  TImage(TControl* parent, std::wstring name) : TControl(parent, std::move(name)) {
    SetTabStop(false);
  }
};

}  // namespace ui
