/*
 * Checks that ProcessorTypeForMachine maps x86 machine names to 586 and other names, even an empty
 * one, to none of four listed codes, and that ProcessorType agrees with that mapping applied to
 * this machine's uname.
 */
#include "platform/sysinfo/SysInfo.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

namespace platform {
namespace {

TEST(PlatformSysInfo, MapsMachineNamesToProcessorCodes) {
  for (const char* x86 : {"i386", "i486", "i586", "i686", "x86_64", "amd64"}) {
    SCOPED_TRACE(x86);
    EXPECT_EQ(ProcessorTypeForMachine(x86), 586);
  }
  // Other machines get codes the processor-name table does not know.
  for (const char* other : {"aarch64", "armv7l", "riscv64", "ppc64le", "s390x", ""}) {
    SCOPED_TRACE(other);
    const int code = ProcessorTypeForMachine(other);
    EXPECT_NE(code, 386);
    EXPECT_NE(code, 486);
    EXPECT_NE(code, 586);
    EXPECT_NE(code, 21064);
  }
}

TEST(PlatformSysInfo, ThisMachineMatchesUname) {
  // Zeroed first, so machine is a terminated string.
  utsname info{};
  ASSERT_EQ(uname(&info), 0);
  EXPECT_EQ(ProcessorType(), ProcessorTypeForMachine(info.machine));
}

}  // namespace
}  // namespace platform
