#include "orvelle/os/exit.h"

#include <windows.h>

#include <cstdlib>

namespace orvelle::os {

// std::_Exit goes through ExitProcess, which still runs the runtime's thread-local and DLL
// detach callbacks after the other threads were stopped wherever they stood; under Wine one
// such exit crashed while a stream was still being decoded. TerminateProcess runs nothing.
void end_process(int status) {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  std::_Exit(status);
}

}  // namespace orvelle::os
