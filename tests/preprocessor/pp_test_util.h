#pragma once
// Runs one preprocessing pass over a text and renders what came out.
#include <string>
#include <vector>

#include "common/diagnostics.h"
#include "preprocessor/preprocessor.h"

namespace mvn::test {

struct PpRun {
  std::string output;
  std::vector<std::string> diagnostics;  // "file:line: kind: text"
  ErrorCode error = ErrorCode::Ok;
};

inline ArchTable plainArchTable() {
  ArchTable table;
  table.lib_root = "no-such-lib";
  table.module_root = "no-such-modules";
  table.names = {"zx48k", "zx128k"};
  table.inherits = {{"zx128k", "zx48k"}};
  return table;
}

inline PpRun runPreprocessor(std::string_view text, const CompileOptions& options = {}, bool asmMode = false,
                             std::string_view path = "main.bas", const ArchTable& table = plainArchTable()) {
  PpContext context = initPreprocessor(table, options);
  auto result = asmMode ? preprocessAsmText(context, text, path) : preprocessMainFile(context, text, path, false);
  PpRun run;
  if (result)
    run.output = std::move(*result);
  else
    run.error = result.error();
  run.diagnostics = formatDiagnostics(path, context.sink);
  return run;
}

// The tokens of a text as "KIND:text" items joined by blanks; control bytes shown escaped.
inline std::string tokenStream(std::string_view text, bool asmMode) {
  PpLexer lexer = ppLexerInit("t", text, asmMode);
  std::string out;
  while (auto tok = ppLex(lexer)) {
    if (!out.empty()) out += ' ';
    out += ppTokenKindName(tok->kind);
    out += ':';
    for (char c : tok->text) {
      if (c == '\n')
        out += "\\n";
      else if (c == '\r')
        out += "\\r";
      else if (c == '\t')
        out += "\\t";
      else
        out += c;
    }
  }
  return out;
}

}  // namespace mvn::test
