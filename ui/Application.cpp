/*
 * Ties the program's single main form to the platform that realises it, runs the message loop and
 * shows boxes. The form is adopted once, Run serves it until Terminate, and its destruction passes
 * through DestroyMainForm and FormDestroyed so that the form stays registered while its destructor
 * is at work.
 */
#include "ui/Application.h"

#include "ui/Error.h"
#include "ui/Form.h"
#include "ui/MessageBox.h"

namespace ui {

TApplication* Application = nullptr;

TApplication::TApplication(std::unique_ptr<Platform> platform)
    : platform_(std::move(platform)), uiThread_(std::this_thread::get_id()) {
  Application = this;
}

TApplication::~TApplication() {
  DestroyMainForm();
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  platform_->Initialize(*this);
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
  // The rejected form is destroyed with the parameter; the first one stays.
  if (mainForm_) throw Exception(L"only one form is supported");
  mainForm_ = std::move(form);
  platform_->Realise(*mainForm_);
}

void TApplication::DestroyMainForm() {
  // It stays the main form while its destructor runs, which may wait for work
  // that still shows boxes owned by it; ~TForm lets go of it.
  if (TForm* form = mainForm_.get()) delete form;
}

void TApplication::FormDestroyed(TForm* form) {
  // Released, not reset: the form is already being destroyed, and a reset would delete it twice.
  if (mainForm_.get() == form) mainForm_.release();
}

void TApplication::Run() {
  if (!mainForm_) return;
  platform_->Run(*this);
}

void TApplication::Terminate() {
  // Set before the platform is told, so whoever it wakes already sees the flag.
  terminated_.store(true);
  platform_->Terminate();
}

int TApplication::MessageBox(const std::wstring& text, const std::wstring& caption,
                             unsigned flags) {
  return platform_->MessageBox(*this, text, caption, flags);
}

bool TApplication::AskCredentials(const std::wstring& caption, const std::wstring& text,
                                  std::wstring& user, std::wstring& password) {
  return platform_->AskCredentials(*this, caption, text, user, password);
}

void TApplication::ShowException(std::exception_ptr error) {
  platform_->MessageBox(*this, MessageOf(error), Title, mb::Ok | mb::IconStop);
}

// A null pointer or an exception of another type gives an empty text.
std::wstring MessageOf(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    const std::string text = e.what();
    return std::wstring(text.begin(), text.end());
  } catch (...) {
  }
  return std::wstring();
}

}  // namespace ui
