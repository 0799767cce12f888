#include "ui/Control.h"

#include <algorithm>

namespace ui {
namespace {
const Font kDefaultFont{};
}

TControl::TControl(TControl* parent, std::wstring name) : parent_(parent), name_(std::move(name)) {
  if (parent_) parent_->children_.push_back(this);
}

TControl::~TControl() {
  peer_.reset();
  // Owners may free parents before children.
  for (TControl* child : children_) child->parent_ = nullptr;
  if (parent_) std::erase(parent_->children_, this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  bounds_ = {left, top, width, height};
  Changed(Property::Bounds);
}

void TControl::SetCaption(std::wstring caption) {
  caption_ = std::move(caption);
  Changed(Property::Caption);
}

void TControl::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  Changed(Property::Visible);
}

void TControl::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Changed(Property::Enabled);
}

const Font& TControl::EffectiveFont() const {
  for (const TControl* c = this; c; c = c->parent_)
    if (c->ownFont_) return c->font_;
  return kDefaultFont;
}

void TControl::SetFont(Font font) {
  font_ = std::move(font);
  ownFont_ = true;
  Changed(Property::Font);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

TControl* TControl::Find(const std::wstring& name) {
  if (name_ == name) return this;
  for (TControl* child : children_)
    if (TControl* found = child->Find(name)) return found;
  return nullptr;
}

void TControl::Changed(Property property) {
  if (peer_) peer_->Changed(property);
}

}  // namespace ui
