#pragma once
// The symbol side of one unit: qualified names, scopes of PROC, namespaces,
// LOCAL, EXTERN and the per-file temporary (numbered) labels.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assembler/asm_address_runs.h"
#include "assembler/asm_arena.h"
#include "assembler/asm_expr.h"
#include "common/diagnostics.h"
#include "common/error.h"

namespace mvn {

// One label, owned by the arena.
struct AsmSymbol {
  std::string name;  // qualified (".gfx.draw"); the bare name for a temporary label
  std::int64_t value = 0;
  AsmExpr* expr = nullptr;  // the value when value_is_expression
  bool value_is_expression = false;
  bool defined = false;
  std::string name_space;  // the namespace current when the symbol was made
  std::uint32_t line = 0;
  bool local = false;          // declared by LOCAL
  bool address_label = false;  // defined by a label statement: its value is an address
  bool is_public = false;      // named by PUBLIC
  std::uint32_t section = 0;   // the ORG section the definition was made in
};

// The value given to a definition: a number or an expression (EQU).
struct AsmLabelValue {
  std::int64_t number = 0;
  AsmExpr* expr = nullptr;
  bool is_expression = false;
};

using AsmScope = std::map<std::string, AsmSymbol*, std::less<>>;

struct AsmTempLabelSet {
  // line -> temporary name -> symbol defined on that line
  std::map<std::uint32_t, std::map<std::string, AsmSymbol*, std::less<>>> definitions;
  std::vector<std::uint32_t> definition_lines;  // ascending, each once
  std::vector<AsmSymbol*> references;           // in the order met
};

struct AsmExternEntry {
  std::string name;  // qualified
  std::uint32_t line = 0;
};

struct AsmLabelState {
  AsmArena* allocator = nullptr;
  std::vector<AsmScope> scopes = std::vector<AsmScope>(1);  // the global scope first
  std::string current_namespace = ".";
  std::vector<std::string> namespace_stack;
  std::int64_t location_counter = 0;
  std::int64_t origin = 0;
  AsmAddressRuns byte_image;  // every address a byte or a label was laid at
  // One mark per instruction and per label address, in the order met: 1 where
  // an instruction was placed, 0 for a label. Pass two sorts them and keeps one
  // per address, 1 when any instruction was placed there.
  std::vector<std::pair<std::int64_t, std::uint8_t>> address_marks;
  // Where instructions that laid no byte were placed: a label there adds no
  // address to the image.
  std::set<std::int64_t> empty_instructions;
  std::string current_file = "(stdin)";
  std::map<std::string, AsmTempLabelSet, std::less<>> temp_labels;  // by file name
  std::vector<AsmExternEntry> externs;
  std::vector<AsmSymbol*> symbols;  // every symbol, in creation order
  bool org_seen = false;
  // Each ORG or ALIGN starts a new section of contiguous code; shortening a jump
  // moves only what follows it within its own section.
  std::uint32_t current_section = 0;
  std::vector<std::int64_t> section_ends;  // the location counter where each closed section ended
  // Temporary labels set aside by ORG and ALIGN: references are still resolved,
  // but only against definitions of their own set.
  std::vector<std::map<std::string, AsmTempLabelSet, std::less<>>> closed_temp_labels;
  // Every "$" folded into a number, with its section: shortening a jump moves
  // these like the address labels around them.
  std::vector<std::pair<AsmExpr*, std::uint32_t>> location_nodes;
};

// True for "1", "23", "1B", "1F": digits, optionally one trailing "B" or "F".
bool isTempLabelName(std::string_view name);

// "." followed by the non-empty dot-separated parts of `name` joined by ".".
std::string qualifyAsmLabel(std::string_view name);

// The name under which `name` is stored in the current namespace.
std::string storedLabelName(const AsmLabelState& state, std::string_view name);

Status defineAsmLabel(AsmLabelState& state, DiagnosticSink& sink, std::string_view name, std::uint32_t line,
                      std::optional<AsmLabelValue> value);
Status defineLabelValue(AsmSymbol& symbol, DiagnosticSink& sink, const AsmLabelValue& value, std::uint32_t line);
AsmSymbol* referenceLabel(AsmLabelState& state, std::string_view name, std::uint32_t line);
Status declareLocal(AsmLabelState& state, DiagnosticSink& sink, std::string_view name, std::uint32_t line);
AsmSymbol* declareExtern(AsmLabelState& state, std::string_view name, std::uint32_t line);

void beginProc(AsmLabelState& state, std::uint32_t line);
Status endProc(AsmLabelState& state, DiagnosticSink& sink, std::uint32_t line);

void pushNamespace(AsmLabelState& state, std::optional<std::string_view> name);
Status popNamespace(AsmLabelState& state, DiagnosticSink& sink, std::uint32_t line);
void setNamespace(AsmLabelState& state, std::string_view name);

// The temporary labels of the current file, created empty when there are none.
AsmTempLabelSet& getTempLabelSet(AsmLabelState& state);

// The assembler's way of reporting: empty file name, (line, column 1).
Status reportAsmError(DiagnosticSink& sink, std::uint32_t line, std::string_view text);
// The same at a line of `file` (empty: the unit's own text).
Status reportAsmError(DiagnosticSink& sink, std::string_view file, std::uint32_t line, std::string_view text);
Status reportAsmWarning(DiagnosticSink& sink, std::uint32_t line, std::string_view text);

}  // namespace mvn
