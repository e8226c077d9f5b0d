// Entry of bankforge: hands the arguments to the tool and prints what it reports.
#include <cstdio>
#include <string>
#include <vector>

#include "nex/nex.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  mvn::ToolOutput io;
  int status = mvn::bankforgeMain(args, io);
  return mvn::printToolOutput(io, status, stdout, stderr);
}
