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
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  if (!canClose) return;
  SetVisible(false);
  if (owner_ && owner_->MainForm() == this) owner_->Terminate();
}

void TForm::Activate() {
  if (OnActivate) OnActivate(this);
}

}  // namespace ui
