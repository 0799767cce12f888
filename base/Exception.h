#pragma once

#include <exception>
#include <string>

namespace base {

// An error whose message is shown to the user; std::exception::what() cannot
// carry Japanese text on Windows, so the text lives here as UTF-16. Below
// ui/, net/ and os/, which all throw it.
class Exception : public std::exception {
 public:
  explicit Exception(std::wstring message) : message_(std::move(message)) {}
  const std::wstring& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return "base::Exception"; }

 private:
  std::wstring message_;
};

}  // namespace base
