#include "ui/Controls.h"

#include <algorithm>

namespace ui {

void TPanel::SetAlign(Align align, int height) {
  align_ = align;
  const int width = Parent() ? Parent()->Bounds().Width : 0;
  const int parentHeight = Parent() ? Parent()->Bounds().Height : 0;
  SetBounds(0, align == Align::Bottom ? parentHeight - height : 0, width, height);
}

void TRadioButton::SetChecked(bool checked) {
  if (checked && Parent()) {
    for (TControl* sibling : Parent()->Children()) {
      auto* radio = dynamic_cast<TRadioButton*>(sibling);
      if (radio && radio != this && radio->checked_) {
        radio->checked_ = false;
        radio->Changed(Property::Checked);
      }
    }
  }
  if (checked_ == checked) return;
  checked_ = checked;
  Changed(Property::Checked);
}

void TRadioButton::Click() {
  SetChecked(true);
  TControl::Click();
}

void TMemo::SetLines(std::vector<std::wstring> lines) {
  lines_ = std::move(lines);
  Changed(Property::Lines);
}

void TPageControl::SetActivePage(TTabSheet* page) {
  active_ = page;
  Changed(Property::ActivePage);
}

TTabSheet::TTabSheet(TPageControl* owner, std::wstring name)
    : TControl(owner, std::move(name)), owner_(owner) {
  owner_->pages_.push_back(this);
}

TTabSheet::~TTabSheet() {
  if (!owner_) return;
  std::erase(owner_->pages_, this);
  if (owner_->active_ == this) owner_->active_ = nullptr;
}

TPageControl::~TPageControl() {
  for (TTabSheet* page : pages_) page->owner_ = nullptr;
}

void TValueListEditor::Append(std::wstring line) {
  strings_.push_back(std::move(line));
  Changed(Property::Lines);
}

void TValueListEditor::Replace(size_t index, std::wstring line) {
  strings_.at(index) = std::move(line);
  Changed(Property::Lines);
}

void TValueListEditor::Delete(size_t index) {
  strings_.erase(strings_.begin() + static_cast<std::ptrdiff_t>(index));
  Changed(Property::Lines);
}

std::wstring TValueListEditor::NameOf(const std::wstring& line) {
  return line.substr(0, line.find(L'='));
}

std::wstring TValueListEditor::ValueOf(const std::wstring& line) {
  const size_t eq = line.find(L'=');
  return eq == std::wstring::npos ? std::wstring() : line.substr(eq + 1);
}

void TProgressBar::SetMax(int max) {
  max_ = max;
  Changed(Property::Range);
}

void TProgressBar::SetPosition(int position) {
  position_ = position;
  Changed(Property::Range);
}

}  // namespace ui
