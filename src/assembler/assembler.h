#pragma once
// The assembler's public entry: build an AsmContext for one unit of Z80/Z80N
// assembly text, run asmLex(context, 2), asmPass1 and asmPass2, and hand the
// AsmObject to the linker.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "assembler/asm_context.h"
#include "assembler/asm_expr.h"
#include "common/error.h"

namespace mvn {

struct AsmLabel {
  std::string name;  // after the last "." of the qualified name
  std::optional<std::vector<RpnItem>> value;  // absent for a symbol that is not defined
  std::uint32_t line = 0;
  bool address = false;    // defined by a label statement
  bool is_public = false;  // named by PUBLIC
};

struct AsmNamespace {
  std::string name;  // before the last "." ("." for top-level labels)
  std::vector<AsmLabel> labels;
};

// One placed instruction or data directive; the linker encodes it. A large
// unit has one per instruction, so the texts are shared and the operand lists
// kept in one block.
struct AsmFixup {
  std::int64_t offset = 0;  // address minus the unit base
  SharedText pattern;       // the table row's pattern; empty for kinds 1..5
  AsmSlotWidths widths;     // one per XX slot; empty for kinds 1..5
  SharedText shape;
  RpnLists values;          // one list per operand
  std::uint32_t line = 0;
  SharedText file;  // the #line mark's file of the line; empty: the unit's own text
  AsmInstructionKind kind = AsmInstructionKind::instruction;  // never jps
};

// The assembled unit. Self-contained: it owns all its texts and lists.
struct AsmObject {
  std::optional<std::uint64_t> origin;  // the unit base, present after an ORG or ALIGN
  std::uint64_t unit_size = 0;
  std::vector<AsmNamespace> namespaces;
  std::vector<AsmExternEntry> externs;
  // In address order. Held in blocks rather than one array: pass two makes
  // them as it lets the instructions go, and the blocks fill the room those
  // leave instead of adding a table as large as all of them.
  std::deque<AsmFixup> fixups;
  std::uint32_t flags = 1;
  std::optional<std::uint32_t> page;  // set by the split build
};

// Reads the whole unit (to END or the end of the text). Problems in the text
// are diagnostics in the context's sink; an ErrorCode means the unit could not
// be assembled at all (OutOfMemory).
Status asmPass1(AsmContext& context);

// Turns the state pass one left into the object. Messages go to the sink.
Result<AsmObject> asmPass2(AsmContext& context);

// Resolves every temporary-label reference of every file.
Status asmTempLabels(AsmLabelState& labels, DiagnosticSink& sink);

}  // namespace mvn
