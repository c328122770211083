// A stand-in program for the process tests: writes its arguments, one per
// line with their lengths, to the file named by its first argument, then
// exits with the code given by PLATFORM_CHILD_EXIT (0 if unset).
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string target = argv[1];
  {
    std::ofstream out(target + ".part", std::ios::binary);
    for (int i = 2; i < argc; ++i) out << std::strlen(argv[i]) << ':' << argv[i] << '\n';
  }
  // Appear whole, so a reader never sees half a file.
  std::rename((target + ".part").c_str(), target.c_str());
  const char* code = std::getenv("PLATFORM_CHILD_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
