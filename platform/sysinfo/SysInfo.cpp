#include "platform/sysinfo/SysInfo.h"

#include <sys/utsname.h>

namespace platform {

int ProcessorTypeForMachine(std::string_view machine) {
  // The programs were made for 32-bit x86 and report every x86 as a Pentium.
  if (machine == "x86_64" || machine == "amd64" || machine == "i386" || machine == "i486" ||
      machine == "i586" || machine == "i686" || machine == "x86")
    return PROCESSOR_INTEL_PENTIUM;
  if (machine == "ia64") return PROCESSOR_INTEL_IA64;
  if (machine.starts_with("alpha")) return PROCESSOR_ALPHA_21064;
  return 0;
}

int ProcessorType() {
  utsname info{};
  if (uname(&info) != 0) return 0;
  return ProcessorTypeForMachine(info.machine);
}

}  // namespace platform
