#include "os/System.h"

namespace os {
namespace {
System* current = nullptr;
}

System& Sys() {
  if (!current) throw base::Exception(L"no operating-system services installed");
  return *current;
}

void SetSystem(System* system) {
  current = system;
}

}  // namespace os
