// Linked into each program in place of libstdc++'s verbose terminate handler,
// which prints the escaping exception's demangled type to stderr: a GUI
// program has no stderr, and the demangler it pulls in is a tenth of the
// program. std::terminate still ends the program through abort().
#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  std::abort();
}

}  // namespace __gnu_cxx
