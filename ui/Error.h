#pragma once

#include <exception>
#include <string>

namespace ui {

// An error whose message is shown to the user; std::exception::what() cannot
// carry Japanese text on Windows, so the text lives here as UTF-16.
class Exception : public std::exception {
 public:
  explicit Exception(std::wstring message) : message_(std::move(message)) {}
  const std::wstring& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return "ui::Exception"; }

 private:
  std::wstring message_;
};

// The text that the standard error box shows for whatever was thrown.
std::wstring MessageOf(std::exception_ptr error);

}  // namespace ui
