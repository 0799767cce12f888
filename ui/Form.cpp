#include "ui/Form.h"

#include "ui/Application.h"

namespace ui {

TForm::TForm(TApplication* owner, std::wstring name)
    : TControl(nullptr, std::move(name)), owner_(owner) {
  SetVisible(false);
}

TForm::~TForm() {
  if (owner_) owner_->FormDestroyed(this);
}

void TForm::SetClientSize(int width, int height) {
  SetBounds(0, 0, width, height);
}

void TForm::SetPlace(int left, int top) {
  WindowLeft = left;
  WindowTop = top;
  Changed(Property::Bounds);
}

void TForm::Close() {
  const bool main = owner_ && owner_->MainForm() == this;
  if (main && owner_->Terminated()) return;
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  if (!canClose) return;
  if (!main) {
    SetVisible(false);
    return;
  }
  // The main form stays in sight until it is destroyed, showing the work that
  // ends meanwhile (and any question it asks), but takes no more input.
  SetEnabled(false);
  owner_->Terminate();
}

void TForm::Activate() {
  if (OnActivate) OnActivate(this);
}

}  // namespace ui
