/*
 * Finds the table row for an instruction shape such as "LD A,N" and turns its byte pattern into
 * machine code. makeAsmInstruction picks the row and marks the instruction deferred while an
 * operand is unknown; encodeInstruction and encodedSize later run the row's entry through
 * walkPattern, which fills the "XX" items from the operand values. Slots are numbered by the "N"
 * runs of the shape from left to right, and the values passed in must follow that order. The row
 * index and the shared entries are built once and not changed afterwards.
 */
#include "assembler/z80_table.h"
#include "common/text.h"

#include <unordered_map>

#include <fmt/format.h>

#include "assembler/asm_labels.h"

namespace mvn {
namespace {

// Both ends of the length range are included, hence the + 1.
constexpr std::size_t lengthGroups = maxShapeLength - minShapeLength + 1;

// Row numbers sorted by shape length: group g covers order[starts[g]] up to, but not including,
// order[starts[g + 1]]. The extra last element of `starts` closes the final group.
struct LookupMap {
  std::array<std::uint16_t, z80InstructionCount> order{};
  std::array<std::uint32_t, lengthGroups + 1> starts{};
};

// Groups the rows by shape length, keeping definition order inside a group.
constexpr LookupMap buildLookupMap() {
  // A counting sort: count the rows of each length, sum the counts into start positions, then
  // place the rows. Counts of 2, 0 and 3 give starts of 0, 2, 2 and 5, so an empty group has equal
  // start and end.
  LookupMap map;
  std::array<std::uint32_t, lengthGroups + 1> count{};
  for (const auto& row : Z80InstructionTable) ++count[row.shape.size() - minShapeLength];
  std::uint32_t next = 0;
  for (std::size_t g = 0; g <= lengthGroups; ++g) {
    map.starts[g] = next;
    if (g < lengthGroups) next += count[g];
  }
  // A copy serves as the write cursors, so `starts` keeps the group beginnings. Going through the
  // rows in table order is what keeps definition order inside a group.
  auto fill = map.starts;
  for (std::size_t i = 0; i < z80InstructionCount; ++i) {
    const auto g = Z80InstructionTable[i].shape.size() - minShapeLength;
    map.order[fill[g]++] = static_cast<std::uint16_t>(i);
  }
  return map;
}

constexpr bool everyShapeLengthInRange() {
  for (const auto& row : Z80InstructionTable)
    if (row.shape.size() < minShapeLength || row.shape.size() > maxShapeLength) return false;
  return true;
}
// The group number is an unsigned subtraction that would wrap for a shorter shape, and
// findZ80Instruction turns away lengths outside the range. A new row beyond the limits therefore
// has to stop the build until they are widened.
static_assert(everyShapeLengthInRange());

constexpr LookupMap lookupMap = buildLookupMap();

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A pattern item that is not two hex digits gives 0.
std::uint8_t hexByte(std::string_view item) {
  // The high digit comes first: "3E" gives 3 * 16 + 14 = 62. An empty item or one with a character
  // that is no hex digit gives 0.
  int value = 0;
  if (item.empty()) return 0;
  for (char c : item) {
    const int d = hexDigit(c);
    if (d < 0) return 0;
    value = value * 16 + d;
  }
  return static_cast<std::uint8_t>(value & 0xFF);
}

struct SlotRun {
  std::size_t pos;
  std::size_t length;
};

// Calls visit(pos, length) for every maximal run of "N" with no letter, digit
// or '_' directly around it, in order, until it returns true.
template <typename Visit>
void visitSlotRuns(std::string_view shape, Visit visit) {
  // In "JP NZ,NN" the first N touches a Z and is passed over, so the one run visited is "NN" with
  // length 2. The N of "INC" is skipped in the same way, which keeps mnemonics and conditions from
  // counting as operands.
  for (std::size_t i = 0; i < shape.size();) {
    if (shape[i] != 'N') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < shape.size() && shape[end] == 'N') ++end;
    if ((i == 0 || !isWordChar(shape[i - 1])) && (end == shape.size() || !isWordChar(shape[end])))
      if (visit(i, end - i)) return;
    // Continues after the whole run, so "NN" is one slot and not two.
    i = end;
  }
}

// The "N" of "(IX+N)" and "(IY+N)" is a signed displacement.
bool isDisplacementSlot(std::string_view shape, std::size_t slot) {
  bool displacement = false;
  std::size_t n = 0;
  // Counts runs until the wanted one and looks at the character before it. In "LD (IX+N),N" slot 0
  // follows "+" and is a displacement, slot 1 follows "," and is not. A slot past the last run
  // leaves the result false.
  visitSlotRuns(shape, [&](std::size_t pos, std::size_t) {
    if (n++ != slot) return false;
    displacement = pos > 0 && shape[pos - 1] == '+';
    return true;
  });
  return displacement;
}

std::string_view plural(std::size_t n) { return n == 1 ? "" : "s"; }

}  // namespace

std::span<const std::uint16_t> z80LookupOrder() { return lookupMap.order; }
std::span<const std::uint32_t> z80ShapeLengthStarts() { return lookupMap.starts; }

const Z80InstructionRow* findZ80Instruction(std::string_view shape) {
  // No row has a shape outside this range, so such a text needs no hashing.
  if (shape.size() < minShapeLength || shape.size() > maxShapeLength) return nullptr;
  // Every instruction the assembler reads is looked up here: hashed once, the
  // first row of a shape in lookup order answering for it.
  static const std::unordered_map<std::string_view, const Z80InstructionRow*> byShape = [] {
    std::unordered_map<std::string_view, const Z80InstructionRow*> map;
    map.reserve(z80InstructionCount);
    // emplace leaves an existing key alone, so the earliest defined row wins among equal shapes;
    // they share a length and thus a group. The keys are views into the table itself.
    for (std::uint16_t i : lookupMap.order) map.emplace(Z80InstructionTable[i].shape, &Z80InstructionTable[i]);
    return map;
  }();
  auto it = byShape.find(shape);
  return it == byShape.end() ? nullptr : it->second;
}

// One width in bytes per slot, in slot order: "LD BC,NN" gives {2} and "LD (IX+N),N" gives {1, 1}.
// The visitor returns false so that the walk goes on to the last run.
std::vector<std::uint8_t> operandWidthsOfShape(std::string_view shape) {
  std::vector<std::uint8_t> widths;
  visitSlotRuns(shape, [&](std::size_t, std::size_t length) {
    widths.push_back(static_cast<std::uint8_t>(length));
    return false;
  });
  return widths;
}

AsmTableEntry tableEntryOf(const Z80InstructionRow& row) {
  return AsmTableEntry{row.shape, row.pattern, operandWidthsOfShape(row.shape), row.tStates, row.size};
}

// `row` must be an element of Z80InstructionTable and not a copy, because its address gives the
// index. The entries are made in table order, so the index is the same in both, and the references
// stay valid because the vector does not change.
const AsmTableEntry& sharedTableEntryOf(const Z80InstructionRow& row) {
  // Made on first use and never changed after.
  static const std::vector<AsmTableEntry> entries = [] {
    std::vector<AsmTableEntry> made;
    made.reserve(z80InstructionCount);
    for (const Z80InstructionRow& r : Z80InstructionTable) made.push_back(tableEntryOf(r));
    return made;
  }();
  return entries[static_cast<std::size_t>(&row - Z80InstructionTable)];
}

// The limits admit both the signed and the unsigned reading of a value, so -1 and 255 both fit a
// byte. A displacement is signed alone: 200 fits "LD A,N" but not "(IX+N)". A slot the shape does
// not have is not limited.
bool operandValueFits(const AsmTableEntry& entry, std::size_t slot, std::int64_t value) {
  if (slot >= entry.widths.size()) return true;
  if (entry.widths[slot] == 2) return value >= -32768 && value <= 65535;
  if (isDisplacementSlot(entry.shape, slot)) return value >= -128 && value <= 127;
  return value >= -128 && value <= 255;
}

Status warnOperandDoesNotFit(DiagnosticSink& sink, std::uint32_t line, std::string_view shape, std::int64_t value) {
  return reportAsmWarning(
      sink, line, fmt::format("Value {} does not fit its operand of [{}]; only its low bytes are kept", value, shape));
}

namespace {

// Walks the pattern of an entry, handing each byte to `emit`: `valueAt(slot)`
// gives a slot's value, nullopt for an unknown or missing one, which is 0 and
// is not range-checked. The number of bytes, or 0 after a size error.
template <typename ValueAt, typename Emit>
Result<std::size_t> walkPattern(const AsmTableEntry& entry, ValueAt valueAt, std::uint32_t line, DiagnosticSink& sink,
                                Emit emit) {
  std::size_t count = 0;
  std::size_t slot = 0;
  std::string_view rest = entry.pattern;
  while (!rest.empty()) {
    // Without a further space, find gives npos and substr takes the whole remainder as the last
    // item. Doubled spaces produce empty items, which are skipped below.
    const auto space = rest.find(' ');
    const auto item = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    if (item.empty()) continue;
    if (item != "XX") {
      emit(hexByte(item));
      ++count;
      continue;
    }
    // An "XX" beyond the slots of the shape still takes one byte, so the byte count stays in step
    // with the pattern.
    const std::size_t width = slot < entry.widths.size() ? entry.widths[slot] : 1;
    const std::optional<std::int64_t> known = valueAt(slot);
    const std::int64_t value = known.value_or(0);
    // A value out of range is a warning and encoding goes on: 300 in a byte slot is written as 44,
    // its low eight bits.
    if (known && !operandValueFits(entry, slot, value)) {
      if (auto s = warnOperandDoesNotFit(sink, line, entry.shape, value); !s) return fail(s.error());
    }
    // The unsigned copy gives negative values their two's complement bytes: -2 in a two-byte slot
    // becomes FE FF. The low byte goes out first, so 4660 (hex 1234) is written as 34 12.
    const auto bits = static_cast<std::uint64_t>(value);
    emit(static_cast<std::uint8_t>(bits & 0xFF));
    ++count;
    // The slot's further "XX" items take the following bytes of the value.
    for (std::size_t k = 1; k < width; ++k) {
      const auto more = rest.find(' ');
      // Only "XX" items that follow directly belong to this slot. Any other item, or the end of
      // the pattern, leaves the remaining bytes of the value unwritten and the item for the outer
      // loop.
      if (rest.substr(0, more) != "XX") break;
      rest = more == std::string_view::npos ? std::string_view{} : rest.substr(more + 1);
      emit(static_cast<std::uint8_t>((bits >> (8 * k)) & 0xFF));
      ++count;
    }
    ++slot;
  }
  // Checks the pattern against the size stated in the row. By now `emit` has seen every byte, so a
  // caller that collects them must drop them when 0 comes back; the Result itself is still a
  // success.
  if (count != entry.size) {
    auto s = reportAsmError(sink, line,
                            fmt::format("Invalid instruction [{}] size ({} byte{}). It should be {} byte{}.",
                                        entry.shape, count, plural(count), entry.size, plural(entry.size)));
    if (!s) return fail(s.error());
    return 0;
  }
  return count;
}

template <typename ValueAt>
Result<std::vector<std::uint8_t>> encodeWith(const AsmTableEntry& entry, ValueAt valueAt, std::uint32_t line,
                                             DiagnosticSink& sink) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(entry.size);
  auto count = walkPattern(entry, valueAt, line, sink, [&](std::uint8_t b) { bytes.push_back(b); });
  if (!count) return fail(count.error());
  // A size error leaves an empty vector, so a partial or overlong encoding does not reach the
  // caller.
  if (*count == 0) bytes.clear();
  return bytes;
}

}  // namespace

// Special forms are matched before the table and leave without a table entry, always deferred. An
// ordinary shape gets its shared entry and is deferred only if an operand cannot be evaluated yet.
Result<AsmInstruction> makeAsmInstruction(AsmArena& allocator, DiagnosticSink& sink, std::uint32_t line,
                                          std::string_view shape, std::vector<AsmExpr*> operands) {
  AsmInstruction instruction;
  // `operands` ends with this call, so the instruction refers to the arena's array instead.
  instruction.operands = allocator.keepArray(std::span<AsmExpr* const>(operands));
  instruction.line = line;
  struct Special {
    std::string_view shape;
    AsmInstructionKind kind;
  };
  static constexpr Special specials[] = {{"DEFB", AsmInstructionKind::defb},
                                         {"DEFS", AsmInstructionKind::defs},
                                         {"DEFW", AsmInstructionKind::defw},
                                         {"CALL FAR", AsmInstructionKind::call_far},
                                         {"JP FAR", AsmInstructionKind::jp_far}};
  for (const auto& special : specials) {
    if (shape != special.shape) continue;
    instruction.shape = special.shape;
    instruction.kind = special.kind;
    instruction.deferred = true;
    return instruction;
  }
  // Matches the plain form and conditional ones such as "JPS NZ,NN". The text may be built by the
  // caller, so it is kept in the arena, while the forms above use static text.
  if (shape == "JPS NN" || (shape.starts_with("JPS ") && shape.ends_with(",NN"))) {
    instruction.shape = allocator.keepText(shape);
    instruction.kind = AsmInstructionKind::jps;
    instruction.deferred = true;
    return instruction;
  }
  const Z80InstructionRow* row = findZ80Instruction(shape);
  // An unknown shape is reported to the sink, yet the instruction is still returned as a success
  // without a table entry. Callers must look at the sink or the entry before encoding it.
  if (row == nullptr) {
    instruction.shape = allocator.keepText(shape);
    if (auto s = reportAsmError(sink, line, fmt::format("Invalid mnemonic '{}'", shape)); !s) return fail(s.error());
    return instruction;
  }
  instruction.shape = row->shape;
  instruction.entry = &sharedTableEntryOf(*row);
  // Evaluated just to learn whether each value is known; the values are not stored. One unknown
  // operand is enough to defer the instruction, so the loop stops there.
  for (const AsmExpr* e : instruction.operands) {
    auto v = evalAsmExpr(allocator, sink, e, true);
    if (!v) return fail(v.error());
    if (!v->known) {
      instruction.deferred = true;
      break;
    }
  }
  return instruction;
}

// Unknown values are encoded as zero bytes without a range warning, so the result already has its
// full length before labels are resolved.
Result<std::vector<std::uint8_t>> encodeInstruction(AsmArena&, const AsmTableEntry& entry,
                                                    std::span<const AsmValue> values, std::uint32_t line,
                                                    DiagnosticSink& sink) {
  auto valueAt = [&](std::size_t slot) -> std::optional<std::int64_t> {
    if (slot >= values.size() || !values[slot].known) return std::nullopt;
    return values[slot].value;
  };
  return encodeWith(entry, valueAt, line, sink);
}

// For values that are all known. A slot without a value in the list is still written as 0.
Result<std::vector<std::uint8_t>> encodeInstruction(AsmArena&, const AsmTableEntry& entry,
                                                    std::span<const std::int64_t> values, std::uint32_t line,
                                                    DiagnosticSink& sink) {
  auto valueAt = [&](std::size_t slot) -> std::optional<std::int64_t> {
    if (slot >= values.size()) return std::nullopt;
    return values[slot];
  };
  return encodeWith(entry, valueAt, line, sink);
}

// Runs the same walk as encoding but discards the bytes, so range warnings and the size error are
// raised here as well.
Result<std::size_t> encodedSize(const AsmTableEntry& entry, std::span<const std::int64_t> values, std::uint32_t line,
                                DiagnosticSink& sink) {
  auto valueAt = [&](std::size_t slot) -> std::optional<std::int64_t> {
    if (slot >= values.size()) return std::nullopt;
    return values[slot];
  };
  return walkPattern(entry, valueAt, line, sink, [](std::uint8_t) {});
}

// With no values at hand no range warning can arise; what remains is the check of the pattern's
// length against the row's size.
Result<std::size_t> encodedSize(const AsmTableEntry& entry, std::uint32_t line, DiagnosticSink& sink) {
  return walkPattern(entry, [](std::size_t) { return std::optional<std::int64_t>(); }, line, sink,
                     [](std::uint8_t) {});
}

}  // namespace mvn
