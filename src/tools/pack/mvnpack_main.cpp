// Entry of mvnpack.
#include <string>
#include <vector>

#include "tools/pack/pack.h"

int main(int argc, char** argv) {
  // argc may be 0, which leaves no program name to skip.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return mvn::packMain(args);
}
