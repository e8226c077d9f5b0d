// Inline assembly: the block's lines are tidied and held out of the text under
// a placeholder line, so that neither the peephole patterns nor the assembly
// optimizer touch them; they go back in after the optimizer has run.
#include <cctype>

#include "codegen/emit_common.h"
#include "common/text.h"

namespace mvn {

namespace {

bool isLabelStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }

// A letter or "_", then letters, digits and "_" up to a ":".
bool isLabelDefinition(std::string_view line) {
  if (line.empty() || !isLabelStart(line[0])) return false;
  std::size_t i = 1;
  while (i < line.size() && isWordChar(line[i])) ++i;
  return i < line.size() && line[i] == ':';
}

std::string_view trimmed(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

Result<AsmLines> emitInline(BackendContext& backend, LabelContext&, TextPool& texts, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (quad.operands.empty()) return fail(ErrorCode::InvalidArgument);
    std::vector<std::string_view> block;
    std::string_view rest = quad.operands[0];
    while (true) {
      std::size_t nl = rest.find('\n');
      std::string_view line = trimmed(rest.substr(0, nl));
      if (line.empty() || line.starts_with('#') || line.starts_with(';') || isLabelDefinition(line)) {
        auto t = texts.copy(line);
        if (!t) return fail(t.error());
        block.push_back(*t);
      } else {
        auto t = texts.concat({"\t", line});
        if (!t) return fail(t.error());
        block.push_back(*t);
      }
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    std::string placeholder = "##ASM" + std::to_string(backend.inlineAsmCounter);
    auto key = texts.copy(placeholder);
    if (!key) return fail(key.error());
    backend.inlineAsmBlocks[*key] = std::move(block);
    ++backend.inlineAsmCounter;
    return AsmLines{std::move(placeholder)};
  });
}

}  // namespace mvn
