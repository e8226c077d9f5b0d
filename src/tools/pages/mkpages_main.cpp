// Entry of mkpages: buffered standard streams around the tool's main.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "tools/pages/pages.h"

int main(int argc, char** argv) {
  static char outBuffer[4096];
  static char errBuffer[4096];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
  std::setvbuf(stderr, errBuffer, _IOFBF, sizeof errBuffer);
  try {
    std::vector<std::string> args(argv, argv + argc);
    return mvn::pages::mkpagesMain(args, mvn::pages::ToolStreams{});
  } catch (const std::bad_alloc&) {
    // The library's containers report exhaustion by throwing; it ends the run here.
    std::fflush(stdout);
    std::fputs("error: OutOfMemory\n", stderr);
    std::fflush(stderr);
    return 1;
  }
}
