#include "os/win32/WellKnownSid.h"
#include "os/win32/Win32System.h"

namespace os {

bool Win32System::IsAdministrator() {
  win32::WellKnownSid administrators(WinBuiltinAdministratorsSid);
  if (!administrators.Get()) return false;
  // The token this process acts with: a group that UAC left in a filtered
  // token for denying only does not count.
  BOOL member = FALSE;
  if (!::CheckTokenMembership(nullptr, administrators.Get(), &member)) return false;
  return member != FALSE;
}

bool Win32System::InSessionZero() {
  DWORD session = 0;
  if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) return false;
  return session == 0;
}

}  // namespace os
