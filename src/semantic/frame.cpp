/*
 * Places a routine's locals in its stack frame and decides whether a routine of convention 1 needs
 * a frame at all. layoutLocals gathers the scope's symbols, sorts them by slot size and writes
 * each offset into the symbol itself; the total it returns is the frame size.
 */
#include "semantic/frame.h"

#include <algorithm>
#include <string>

#include "semantic/symbols.h"
#include "semantic/types.h"

namespace mvn {

namespace {

bool takesSlot(const Symbol& s) {
  return (s.cls() == SymbolClass::var_ || s.cls() == SymbolClass::array) && s.storage == SymbolStorage::local;
}

bool hasBasicStatement(const AstNode* node) {
  // Assembly and nops do not count, and a block counts only through what it holds, so an empty
  // block asks for no frame.
  if (!node || node->is(NodeKind::asm_stmt) || node->is(NodeKind::nop)) return false;
  if (!node->is(NodeKind::block)) return true;
  const auto& statements = node->as<BlockNode>().statements;
  return std::any_of(statements.begin(), statements.end(), [](const AstNode* n) { return hasBasicStatement(n); });
}

}  // namespace

bool fastcallNeedsFrame(const FuncInfo& f) {
  std::uint64_t params = f.params && f.params->is(NodeKind::param_list) ? f.params->as<ParamListNode>().byteSize
                                                                        : f.paramBytes;
  if (f.convention != 1 || (params == 0 && f.localFrameSize == 0)) return false;
  return hasBasicStatement(f.body);
}

Result<std::uint64_t> layoutLocals(const Scope& scope, std::uint8_t optLevel, bool withBounds) {
  auto symbols = collectScopeSymbols(scope, optLevel > 1);
  if (!symbols) return fail(symbols.error());
  struct Entry {
    Symbol* symbol;
    std::uint64_t size;
  };
  auto entries = guardAlloc([&] {
    std::vector<Entry> out;
    out.reserve(symbols->size());
    // Symbols that take no slot sort first; they add nothing and do not disturb the order of the rest.
    for (AstNode* n : *symbols) {
      Symbol& s = n->symbol();
      out.push_back({&s, takesSlot(s) ? frameSlotSize(s, withBounds) : 0});
    }
    return out;
  });
  if (!entries) return fail(entries.error());
  // Stable, so locals of equal size keep the order in which they were collected.
  std::stable_sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) { return a.size < b.size; });
  std::uint64_t total = 0;
  for (const Entry& e : *entries) {
    if (!takesSlot(*e.symbol)) continue;
    // The size is added first, so an offset marks the far end of its slot: sizes 2, 2 and 5 give
    // offsets 2, 4 and 9 and a frame of 9.
    total += e.size;
    if (e.symbol->cls() == SymbolClass::var_) {
      e.symbol->var().offset = total;
      e.symbol->var().offsetSet = true;
    } else {
      e.symbol->array().offset = total;
      e.symbol->array().offsetSet = true;
    }
  }
  return total;
}

Status unusedSymbolWarning(DiagnosticSink& sink, std::uint32_t line, std::string_view file, std::string_view kindText,
                           std::string_view name) {
  return sink.warnWithCode(file, "150", SourcePos{0, 0, line, 0},
                           std::string(kindText) + " '" + std::string(name) + "' is never used");
}

}  // namespace mvn
