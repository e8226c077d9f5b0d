#pragma once
// Quads: the intermediate instructions, the list they are appended to, and the
// generators of temporaries, temporary labels and literal labels.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "semantic/semantic.h"

namespace mvn {

struct Quad {
  std::string_view name;
  std::span<const std::string_view> operands;
};

// The intermediate program. Operand arrays are copied into the list's own
// storage; the texts themselves must outlive the list.
class QuadList {
 public:
  QuadList() = default;
  QuadList(const QuadList&) = delete;
  QuadList& operator=(const QuadList&) = delete;

  const std::vector<Quad>& quads() const { return quads_; }
  std::size_t size() const { return quads_.size(); }
  const Quad& operator[](std::size_t i) const { return quads_[i]; }
  // Empties the list between the orchestrator's two uses.
  void clear() { quads_.clear(); }
  // Lets go of every quad and of the operand storage.
  void release() {
    std::vector<Quad>().swap(quads_);
    std::vector<std::unique_ptr<std::string_view[]>>().swap(chunks_);
    cur_ = nullptr;
    left_ = 0;
  }

 private:
  friend Status emitQuad(QuadList&, std::string_view, std::span<const std::string_view>);
  Result<std::string_view*> reserveOperands(std::size_t n);

  static constexpr std::size_t kChunk = 4096;
  std::vector<Quad> quads_;
  std::vector<std::unique_ptr<std::string_view[]>> chunks_;
  std::string_view* cur_ = nullptr;
  std::size_t left_ = 0;
};

Status emitQuad(QuadList& list, std::string_view name, std::span<const std::string_view> operands);
inline Status emitQuad(QuadList& list, std::string_view name, std::initializer_list<std::string_view> operands) {
  return emitQuad(list, name, std::span<const std::string_view>(operands.begin(), operands.size()));
}

// "['a', 'b']"; "[]" for no items. Items are not escaped.
Result<std::string_view> formatBracketList(TextPool& texts, std::span<const std::string_view> items);
// The quad "data" with the type's suffix and the bracketed items.
Status emitTypedDataQuad(QuadList& list, TextPool& texts, TypeCode type, std::span<const std::string_view> items);

// The opcode suffix of a type ("i8" ... "str", "bool", "record"); empty for
// unknown and nil, which have none.
std::string_view typeSuffix(TypeCode type);
// The same, with boolean written "u8": logical operators, conditional jumps, "fparam".
std::string_view logicalTypeSuffix(TypeCode type);
// The READ/DATA item code of a suffix: str 1, i8 2 ... f 9; none for others.
std::optional<int> dataTypeCode(std::string_view suffix);

// base + the type's suffix; with `boolAsU8` boolean is written "u8" (the
// logical operators, conditional jumps and "fparam").
Result<std::string_view> typedOpcodeName(TextPool& texts, std::string_view base, TypeCode type, bool boolAsU8);

// What an operand text stands for, told by its first characters.
enum class OperandForm : std::uint8_t {
  temporary,     // "t" and digits
  refTemporary,  // "$" and a temporary: a local string or record held by reference
  arrayShape,    // "$1:" or "$2:" and fields
  immediate,     // "#" and an assembly expression
  indirect,      // "*" and another form
  globalLabel,   // "_" and a name
  integer,       // decimal digits, "-" before negatives
  decimal,       // digits with a decimal point: a fixed or float literal
  bracketList,   // "[" ... "]"
  typeSuffix,    // "i8" ... "record"
  other,         // a label or register name used as it stands
};
OperandForm operandForm(std::string_view operand);

// "0x" and four upper-case hexadecimal digits.
Result<std::string_view> formatHexWord(TextPool& texts, std::uint16_t value);

struct LabelContext {
  std::string_view prefix = ".LABEL";
  std::uint32_t counter = 0;
  // The numbers newTempLabel gave, as runs that share a prefix: a label it
  // made is known by its spelling, without a table of all of them.
  struct Run {
    std::string_view prefix;
    std::uint64_t first = 0, count = 0;
  };
  std::vector<Run> runs;

  // Whether newTempLabel made the label.
  bool isGenerated(std::string_view label) const;
};

// One label per distinct text (string literals), in first-use order.
struct LabelMemo {
  explicit LabelMemo(LabelContext& labels) : labels(&labels) {}
  LabelContext* labels;
  std::unordered_map<std::string_view, std::string_view> byName;
  std::vector<std::string_view> names;
};
using StringLiteralTable = LabelMemo;

// "<prefix>.__LABEL<n>"; the counter then advances.
Result<std::string_view> newTempLabel(LabelContext& labels, TextPool& texts);
Result<std::string_view> labelForName(LabelMemo& memo, TextPool& texts, std::string_view name);
// "<module>.__MODULE_INIT__".
Result<std::string_view> moduleInitLabel(TextPool& texts, std::string_view module);

// The intermediate-code listing: one "('name', 'op', ...)" line per quad.
Status writeIrListing(std::string& out, std::span<const Quad> quads);
void writeQuotedString(std::string& out, std::string_view text);

}  // namespace mvn
