// The "compiler" command's description of this build: compiler, version, target platform and the
// instruction-set and build settings it was compiled with, all read from the compiler's own macros.
#pragma once

#include <string>

std::string compiler_report();
