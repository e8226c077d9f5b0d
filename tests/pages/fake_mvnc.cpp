// Test stand-in for mvnc: logs its arguments, writes the files a compile would
// write and ends the way the test asks, all steered by environment variables:
//   FAKE_MVNC_LOG         file that gets one line per run (the arguments after the name)
//   FAKE_MVNC_BIN         file copied to the -o path of a binary compile (none: nothing written)
//   FAKE_MVNC_STATUS      exit status of a binary compile (default 0)
//   FAKE_MVNC_ASM_STATUS  exit status of a "-f asm" compile (default 0)
//   FAKE_MVNC_SIGNAL      when set, the binary compile ends by SIGTERM
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (const char* log = std::getenv("FAKE_MVNC_LOG")) {
    std::ofstream out(log, std::ios::app);
    for (std::size_t i = 0; i < args.size(); ++i) out << (i ? " " : "") << args[i];
    out << "\n";
  }
  std::string output, map;
  bool assembly = false;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-o") output = args[i + 1];
    if (args[i] == "-M") map = args[i + 1];
    if (args[i] == "-f" && args[i + 1] == "asm") assembly = true;
  }
  if (assembly) {
    if (!output.empty()) std::ofstream(output) << "; assembly\n";
    const char* status = std::getenv("FAKE_MVNC_ASM_STATUS");
    return status ? std::atoi(status) : 0;
  }
  if (!map.empty()) std::ofstream(map) << "map\n";
  if (const char* bin = std::getenv("FAKE_MVNC_BIN"); bin && !output.empty()) {
    std::ifstream in(bin, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(output, std::ios::binary) << data;
  }
  if (std::getenv("FAKE_MVNC_SIGNAL")) std::raise(SIGTERM);
  const char* status = std::getenv("FAKE_MVNC_STATUS");
  return status ? std::atoi(status) : 0;
}
