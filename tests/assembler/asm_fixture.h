#pragma once
// One assembler unit over a text, for tests: the context, its sink and the
// diagnostics as "u.asm:<line>: <kind>: <text>" lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assembler/assembler.h"
#include "common/diagnostics.h"

namespace mvn::test {

struct AsmUnit {
  explicit AsmUnit(std::string source, AsmUnitOptions options = {}) : text(std::move(source)) {
    auto made = makeAsmContext(text, sink, std::move(options));
    EXPECT_TRUE(made.has_value());
    ctx = std::move(*made);
    EXPECT_TRUE(asmLex(*ctx, 2).has_value());
  }

  std::vector<std::string> messages() const { return formatDiagnostics("u.asm", sink); }

  std::string text;
  DiagnosticSink sink;
  std::unique_ptr<AsmContext> ctx;
};

inline std::string joinLines(const std::vector<std::string>& lines) {
  std::string r;
  for (const auto& l : lines) {
    if (!r.empty()) r += '\n';
    r += l;
  }
  return r;
}

}  // namespace mvn::test
