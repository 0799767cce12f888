#pragma once

#include <string>

namespace os {

// What keeps a second installer from running beside this one, held until
// destruction.
class InstanceGuard {
 public:
  virtual ~InstanceGuard() = default;
  // Another installer holds the guard: this one must not go on.
  virtual bool HeldByAnother() const = 0;
  // Which guard this is, for the installation log: the private namespace,
  // the Global mutex and why the namespace failed, or none and why.
  virtual std::wstring Kind() const = 0;
};

}  // namespace os
