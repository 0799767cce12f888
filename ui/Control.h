#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Types.h"

namespace ui {

class TControl;

// What a realisation is told when a control's model changes.
enum class Property { Bounds, Caption, Visible, Enabled, Font, Checked, Lines, ActivePage, Range };

// The realisation of one control (a native window, or nothing in tests).
class Peer {
 public:
  virtual ~Peer() = default;
  virtual void Changed(Property property) = 0;
  // The native window (a HWND), or null.
  virtual void* NativeHandle() const { return nullptr; }
};

using TNotifyEvent = std::function<void(TControl* sender)>;

// The model of a control: it holds every property, so the headless realisation
// needs no peer at all and the native one only mirrors it.
class TControl {
 public:
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;
  virtual ~TControl();

  const std::wstring& Name() const { return name_; }
  TControl* Parent() const { return parent_; }
  const std::vector<TControl*>& Children() const { return children_; }

  const Rect& Bounds() const { return bounds_; }
  void SetBounds(int left, int top, int width, int height);

  const std::wstring& Caption() const { return caption_; }
  void SetCaption(std::wstring caption);

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  // The control's own font, or the nearest parent's.
  const Font& EffectiveFont() const;
  void SetFont(Font font);
  bool HasOwnFont() const { return ownFont_; }

  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int order) { tabOrder_ = order; }
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool stop) { tabStop_ = stop; }

  TNotifyEvent OnClick;
  // Raises OnClick, as a mouse click or the keyboard does.
  virtual void Click();

  Peer* GetPeer() const { return peer_.get(); }
  void SetPeer(std::unique_ptr<Peer> peer) { peer_ = std::move(peer); }

  // The realisation reports what the user changed; the peer is not told back.
  void CaptionFromUser(std::wstring caption) { caption_ = std::move(caption); }

  // The first control of this name in the tree below (tests and the realisation).
  TControl* Find(const std::wstring& name);

 protected:
  TControl(TControl* parent, std::wstring name);
  void Changed(Property property);

 private:
  TControl* parent_;
  std::wstring name_;
  std::vector<TControl*> children_;
  Rect bounds_;
  std::wstring caption_;
  bool visible_ = true;
  bool enabled_ = true;
  Font font_;
  bool ownFont_ = false;
  int tabOrder_ = -1;
  bool tabStop_ = true;
  std::unique_ptr<Peer> peer_;
};

}  // namespace ui
