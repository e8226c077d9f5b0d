// mvn-genprog SEED [full|sinclair]: prints the generated program (for
// reproducing a differential failure by hand). Sinclair mode prints the
// compiled text, a line "----", then the interpreter's text.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "differential/program_gen.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: mvn-genprog SEED [full|sinclair]\n");
    return 2;
  }
  std::string mode = argc == 3 ? argv[2] : "full";
  if (mode != "full" && mode != "sinclair") {
    std::fprintf(stderr, "usage: mvn-genprog SEED [full|sinclair]\n");
    return 2;
  }
  auto p = mvn::test::generateProgram(std::strtoull(argv[1], nullptr, 10),
                                      mode == "full" ? mvn::test::GenMode::Full : mvn::test::GenMode::Sinclair);
  std::fputs(p.compiled.c_str(), stdout);
  if (!p.interpreted.empty()) std::printf("----\n%s", p.interpreted.c_str());
  return 0;
}
