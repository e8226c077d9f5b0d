// asm-dump IN.asm OUT.bin: assembles one file, links it alone at its origin
// with the linker's single-object fix-up, writes its bytes from the lowest ORG,
// prints one "LABEL = $HHHH" line per label and the diagnostics; exits 1 on
// errors. Test tool only.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "asm_image.h"
#include "common/fs.h"

int main(int argc, char** argv) {
  using namespace mvn;
  if (argc != 3) {
    std::fprintf(stderr, "usage: asm-dump IN.asm OUT.bin\n");
    return 2;
  }
  auto text = readFile(argv[1], 16u << 20);
  if (!text) {
    std::fprintf(stderr, "asm-dump: could not read '%s': %s\n", argv[1], std::string(errorName(text.error())).c_str());
    return 1;
  }
  AsmUnitOptions options;
  options.source_directory = std::filesystem::path(argv[1]).parent_path().string();
  test::AsmRun run;
  test::assembleText(*text, run, options);
  for (const auto& line : formatDiagnostics(argv[1], run.sink)) std::fprintf(stderr, "%s\n", line.c_str());
  if (run.sink.hasErrors() || !run.assembled) return 1;
  for (const auto& [name, value] : run.image.labels)
    std::printf("%s = $%04llX\n", name.c_str() + 1, static_cast<unsigned long long>(value & 0xFFFF));
  // From the lowest placed address: labels and EQUs before the first ORG put
  // the unit base lower than any code.
  std::size_t first = run.image.bytes.size();
  for (const auto& f : run.object.fixups) first = std::min(first, static_cast<std::size_t>(f.offset));
  std::string bytes(run.image.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(first, run.image.bytes.size())),
                    run.image.bytes.end());
  if (!writeFileAtomic(argv[2], bytes)) {
    std::fprintf(stderr, "asm-dump: could not write '%s'\n", argv[2]);
    return 1;
  }
  return 0;
}
