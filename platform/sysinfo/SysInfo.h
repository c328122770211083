#pragma once
// The processor-type code of the machine, in the desktop's numbering.

#include <string_view>

namespace platform {

inline constexpr int PROCESSOR_INTEL_386 = 386;
inline constexpr int PROCESSOR_INTEL_486 = 486;
inline constexpr int PROCESSOR_INTEL_PENTIUM = 586;
inline constexpr int PROCESSOR_INTEL_IA64 = 2200;
inline constexpr int PROCESSOR_ALPHA_21064 = 21064;

// Code for a machine name as `uname -m` prints it: every x86 machine
// (i386 to i686, x86_64) reports 586; unknown machines report 0.
int ProcessorTypeForMachine(std::string_view machine);

// Code of this machine, from uname(2); 0 if uname fails.
int ProcessorType();

}  // namespace platform
