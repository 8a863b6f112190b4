#pragma once

// Where the running program lies, for finding the modules installed beside it.

#include <string>

namespace unicodemodule {

// The folder of the running program, from the kernel (never from the working folder or the
// environment, which whoever starts the program controls); empty when the kernel does not say.
std::string ProgramFolder();

}  // namespace unicodemodule
