/*
 * Reads the operand lists of data directives, turns INCBIN into data and moves the origin. One
 * comma loop serves both kinds of list and takes a callback that reads an item, so that byte lists
 * can expand a string into several operands. INCBIN picks a slice of a file and hands it on as a
 * DEFB instruction with one operand per byte. Bad values and a missing file are reported to the
 * sink and work goes on, unless the report itself fails; lexer failures are returned at once.
 */
#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

#include "assembler/asm_statement.h"
#include "assembler/z80_table.h"
#include "common/fs.h"

namespace mvn {

namespace {

constexpr std::size_t kIncbinLimit = 67'108'864;

// The drive form needs a forward slash, as in "C:/x", so parseIncbin turns backslashes round
// before the name gets here.
bool isAbsoluteName(std::string_view name) {
  if (!name.empty() && name[0] == '/') return true;
  return name.size() >= 3 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')) &&
         name[1] == ':' && name[2] == '/';
}

// A read that fails for whatever reason counts as not found, and the search moves on to the next
// directory.
std::optional<std::string> readIncbinFile(const AsmContext& ctx, const std::string& name) {
  if (isAbsoluteName(name)) {
    auto data = readFile(name, kIncbinLimit);
    if (data) return std::move(*data);
    return std::nullopt;
  }
  // Beside the main file first; an empty directory (a main file named
  // without one) is the current directory, tried as the name itself.
  std::optional<std::string_view> first = ctx.source_directory;
  for (const auto& dir : buildIncludeDirs(ctx.include_settings, first, "")) {
    std::filesystem::path path = dir.empty() ? std::filesystem::path(name) : std::filesystem::path(dir) / name;
    if (auto data = readFile(path, kIncbinLimit)) return std::move(*data);
  }
  return std::nullopt;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  // A sum overflows only when both operands have the same sign, so the sign of `b` alone tells
  // which limit was passed.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// An omitted operand is a null pointer and counts as 0. So does one whose value is unknown, after
// the evaluator, called without deferring, has reported why.
Result<std::int64_t> valueOrZero(AsmArena& arena, DiagnosticSink& sink, const AsmExpr* e) {
  if (!e) return 0;
  auto v = evalAsmExpr(arena, sink, e, false);
  if (!v) return fail(v.error());
  return v->known ? v->value : 0;
}

// Takes a COMMA when one follows.
Result<bool> takeComma(AsmContext& ctx) {
  auto next = peekAsmToken(ctx, 0);
  if (!next || next->kind != AsmTokenKind::COMMA) return false;
  if (auto s = nextAsmToken(ctx); !s) return fail(s.error());
  return true;
}

}  // namespace

Status setOrigin(AsmLabelState& state, DiagnosticSink& sink, std::int64_t address, std::uint32_t line) {
  // A negative address turns into a huge unsigned number, so one comparison covers both ends of
  // the range.
  if (static_cast<std::uint64_t>(address) > 65535) {
    std::string message = "Memory ORG out of range [0 .. 65535]. Current value: " + std::to_string(address);
    if (auto s = reportAsmError(sink, line, message); !s) return s;
    // Placing goes on from there, where the build sees the program run past the
    // top; an address far outside the machine is held within 24 bits, so that
    // no later distance from it overflows.
    address = std::clamp<std::int64_t>(address, -0xFFFFFF, 0xFFFFFF);
  }
  // Temporary labels do not reach across an ORG; the references made so far are
  // still resolved against the definitions made so far.
  if (!state.temp_labels.empty()) {
    state.closed_temp_labels.push_back(std::move(state.temp_labels));
    // Moving from a container leaves its contents unspecified, so it is cleared before new labels
    // go in.
    state.temp_labels.clear();
  }
  // The end of the old section must be stored before the counter is overwritten with the new
  // address.
  state.section_ends.push_back(state.location_counter);
  ++state.current_section;
  state.location_counter = address;
  state.origin = address;
  state.org_seen = true;
  return {};
}

namespace {

// Items separated by commas; `item` appends one item (or several) to the list.
template <class Item>
Result<std::vector<AsmExpr*>> parseCommaList(AsmContext& ctx, Item item) {
  std::vector<AsmExpr*> items;
  for (;;) {
    // An item is read before any comma is looked for, so a directive with no operand reaches the
    // expression parser, which reports the line end as a syntax error.
    if (auto s = item(items); !s) return fail(s.error());
    auto more = takeComma(ctx);
    if (!more) return fail(more.error());
    if (!*more) return items;
  }
}

}  // namespace

Result<std::vector<AsmExpr*>> parseByteList(AsmArena& allocator, AsmContext& ctx) {
  return parseCommaList(ctx, [&](std::vector<AsmExpr*>& items) -> Status {
    auto t = peekAsmToken(ctx, 0);
    // A string at the start of an item is taken whole and is not the start of an expression: "AB"
    // gives the operands 65 and 66, and an empty string adds none.
    if (t && t->kind == AsmTokenKind::STRING) {
      if (auto s = nextAsmToken(ctx); !s) return fail(s.error());
      // The cast keeps bytes above 127 positive where char is signed, so 0xE9 gives 233 and not
      // -23.
      for (char c : t->text) items.push_back(makeNumberExpr(allocator, t->line, static_cast<unsigned char>(c)));
      return {};
    }
    auto e = parseAsmExpr(allocator, ctx, 0);
    if (!e) return fail(e.error());
    items.push_back(*e);
    return {};
  });
}

Result<std::vector<AsmExpr*>> parseExprList(AsmArena& allocator, AsmContext& ctx) {
  return parseCommaList(ctx, [&](std::vector<AsmExpr*>& items) -> Status {
    auto e = parseAsmExpr(allocator, ctx, 0);
    if (!e) return fail(e.error());
    items.push_back(*e);
    return {};
  });
}

// An empty optional means that the file was not found and this has been reported; there is then no
// instruction to place.
Result<std::optional<AsmInstruction>> parseIncbin(AsmArena& allocator, AsmContext& ctx) {
  auto word = nextAsmToken(ctx);
  if (!word) return fail(word.error());
  auto file = expectAsmToken(ctx, AsmTokenKind::STRING);
  if (!file) return fail(file.error());
  const std::uint32_t line = file->line;
  AsmExpr* offsetExpr = nullptr;
  AsmExpr* lengthExpr = nullptr;
  // The offset comes first and the length second, so a length can't be given without an offset.
  // The first missing comma leaves the remaining slots null.
  for (AsmExpr** slot : {&offsetExpr, &lengthExpr}) {
    auto more = takeComma(ctx);
    if (!more) return fail(more.error());
    if (!*more) break;
    auto e = parseAsmExpr(allocator, ctx, 0);
    if (!e) return fail(e.error());
    *slot = *e;
  }
  std::string name(file->text);
  std::replace(name.begin(), name.end(), '\\', '/');
  DiagnosticSink& sink = *ctx.sink;
  auto data = readIncbinFile(ctx, name);
  if (!data) {
    if (auto s = reportAsmError(sink, line, "file '" + name + "' not found"); !s) return fail(s.error());
    return std::optional<AsmInstruction>();
  }
  auto offset = valueOrZero(allocator, sink, offsetExpr);
  if (!offset) return fail(offset.error());
  auto length = valueOrZero(allocator, sink, lengthExpr);
  if (!length) return fail(length.error());
  const auto size = static_cast<std::int64_t>(data->size());
  std::int64_t start = *offset;
  // The expression is tested as well as the value, so that an omitted length isn't taken for a
  // length of 0. After the report the slice below comes out empty.
  if (lengthExpr && *length <= 0) {
    if (auto s = reportAsmError(sink, line, "INCBIN length must be greater than 0"); !s) return fail(s.error());
  }
  if (start < 0) {
    // A negative offset counts back from the end of the file: -16 in a file of 100 bytes starts at
    // 84.
    start += size;
    if (start < 0) {
      if (auto s = reportAsmError(sink, line, "INCBIN offset is out of range"); !s) return fail(s.error());
    }
  }
  std::int64_t count = lengthExpr ? *length : size - start;
  std::int64_t end = saturatingAdd(start, count);
  if (end > size) {
    std::string message = "INCBIN length if beyond file length by " + std::to_string(end - size) + " bytes";
    if (auto s = reportAsmWarning(sink, line, message); !s) return fail(s.error());
  }
  // Both ends are held inside the file. With 100 bytes, offset 90 and length 20, the end is 110,
  // the warning says 10 bytes and the slice is 90 to 100, the end not included.
  std::int64_t from = std::max<std::int64_t>(0, std::min(start, size));
  std::int64_t to = std::max<std::int64_t>(0, std::min(end, size));
  // One shared node per byte value keeps a large file from costing a node per byte.
  std::array<AsmExpr*, 256> nodes{};
  std::vector<AsmExpr*> items;
  if (to > from) items.reserve(static_cast<std::size_t>(to - from));
  for (std::int64_t i = from; i < to; ++i) {
    auto b = static_cast<unsigned char>((*data)[static_cast<std::size_t>(i)]);
    if (!nodes[b]) nodes[b] = makeNumberExpr(allocator, word->line, b);
    // Equal bytes share a node, so a change made to it through one operand would show in the
    // others.
    items.push_back(nodes[b]);
  }
  auto instruction = makeAsmInstruction(allocator, sink, word->line, "DEFB", std::move(items));
  if (!instruction) return fail(instruction.error());
  return std::optional<AsmInstruction>(std::move(*instruction));
}

}  // namespace mvn
