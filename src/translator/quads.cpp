/*
 * Builds the list of quads and the operand texts that go into it. emitQuad copies each operand
 * array into chunks owned by the QuadList, while the texts are only viewed, so the formatting and
 * label helpers put what they build into a TextPool. newTempLabel numbers labels from a shared
 * LabelContext and records the numbers as runs, which isGenerated later reads to recognise a label
 * by spelling alone. The listing writer turns finished quads back into quoted text.
 */
#include "translator/quads.h"

#include <array>
#include <charconv>

namespace mvn {

Result<std::string_view*> QuadList::reserveOperands(std::size_t n) {
  if (n > left_) {
    // A request above a quarter chunk (1024 entries) gets a block of exactly its size; a smaller
    // one opens a fresh chunk and abandons the old chunk's tail. With 2 entries left, n = 3 wastes
    // those 2, and the waste stays below 1024.
    std::size_t size = n > kChunk / 4 ? n : kChunk;
    auto chunk = guardAlloc([&] { return std::make_unique<std::string_view[]>(size); });
    if (!chunk) return fail(chunk.error());
    auto ok = guardStatus([&] { chunks_.push_back(std::move(*chunk)); });
    if (!ok) return fail(ok.error());
    std::string_view* base = chunks_.back().get();
    // A dedicated block leaves cur_ and left_ alone, so later small requests go on filling the
    // current chunk.
    if (size != kChunk) return base;
    cur_ = base;
    left_ = size;
  }
  std::string_view* p = cur_;
  cur_ += n;
  left_ -= n;
  return p;
}

Status emitQuad(QuadList& list, std::string_view name, std::span<const std::string_view> operands) {
  std::span<const std::string_view> stored;
  if (!operands.empty()) {
    auto p = list.reserveOperands(operands.size());
    if (!p) return fail(p.error());
    // The caller's array may be a temporary initializer list, so the views are copied before the
    // quad refers to them.
    std::copy(operands.begin(), operands.end(), *p);
    stored = {*p, operands.size()};
  }
  return guardStatus([&] {
    // Grows by about half each time: an empty list reserves 1 + 0 + 4 = 5 quads, a full list of 5
    // reserves 6 + 3 + 4 = 13.
    if (list.quads_.size() == list.quads_.capacity()) {
      std::size_t needed = list.quads_.size() + 1;
      list.quads_.reserve(needed + needed / 2 + 4);
    }
    list.quads_.push_back(Quad{name, stored});
  });
}

Result<std::string_view> formatBracketList(TextPool& texts, std::span<const std::string_view> items) {
  auto text = guardAlloc([&] {
    std::string s = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) s += ", ";
      s += '\'';
      s += items[i];
      s += '\'';
    }
    s += ']';
    return s;
  });
  if (!text) return fail(text.error());
  return texts.copy(*text);
}

namespace {

// Indexed by the numeric value of TypeCode, so the order here must follow that enumeration.
constexpr std::array<std::string_view, kTypeCodeCount> kSuffixes = {
    "", "i8", "u8", "i16", "u16", "i32", "u32", "f16", "f", "str", "bool", "", "record"};

}  // namespace

std::string_view typeSuffix(TypeCode type) { return kSuffixes[static_cast<std::size_t>(type)]; }

std::string_view logicalTypeSuffix(TypeCode type) {
  return type == TypeCode::boolean ? std::string_view("u8") : typeSuffix(type);
}

std::optional<int> dataTypeCode(std::string_view suffix) {
  // The position is the code less one: "str" at index 0 gives 1 and "f" at index 8 gives 9.
  // Reordering the entries changes the codes.
  static constexpr std::array<std::string_view, 9> kCodes = {"str", "i8", "u8", "i16", "u16",
                                                             "i32", "u32", "f16", "f"};
  for (std::size_t i = 0; i < kCodes.size(); ++i)
    if (kCodes[i] == suffix) return static_cast<int>(i) + 1;
  return std::nullopt;
}

Result<std::string_view> typedOpcodeName(TextPool& texts, std::string_view base, TypeCode type, bool boolAsU8) {
  return texts.concat({base, boolAsU8 ? logicalTypeSuffix(type) : typeSuffix(type)});
}

namespace {

// Empty text counts as no number, which keeps a bare "t" or "-" from passing as a temporary or an
// integer.
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// The first character picks the candidate form; a 't' or '$' text that fails its closer test falls
// through to the number and suffix checks and ends as `other` if none fits.
OperandForm operandForm(std::string_view op) {
  if (op.empty()) return OperandForm::other;
  switch (op[0]) {
    case 't':
      if (allDigits(op.substr(1))) return OperandForm::temporary;
      break;
    case '$':
      if (op.starts_with("$1:") || op.starts_with("$2:")) return OperandForm::arrayShape;
      if (op.size() > 2 && op[1] == 't' && allDigits(op.substr(2))) return OperandForm::refTemporary;
      break;
    case '#': return OperandForm::immediate;
    case '*': return OperandForm::indirect;
    case '_': return OperandForm::globalLabel;
    case '[': return OperandForm::bracketList;
    default: break;
  }
  std::string_view digits = op[0] == '-' ? op.substr(1) : op;
  if (allDigits(digits)) return OperandForm::integer;
  if (auto dot = digits.find('.'); dot != std::string_view::npos) {
    std::string_view whole = digits.substr(0, dot), frac = digits.substr(dot + 1);
    // One side of the point may be missing but not both: "5." and "-.5" are decimals, "." is not,
    // and "1.2.3" fails because its fraction "2.3" is not all digits.
    if ((whole.empty() || allDigits(whole)) && (frac.empty() || allDigits(frac)) && !(whole.empty() && frac.empty()))
      return OperandForm::decimal;
  }
  for (std::string_view suffix : kSuffixes)
    if (!suffix.empty() && suffix == op) return OperandForm::typeSuffix;
  return OperandForm::other;
}

Status emitTypedDataQuad(QuadList& list, TextPool& texts, TypeCode type, std::span<const std::string_view> items) {
  auto bracket = formatBracketList(texts, items);
  if (!bracket) return fail(bracket.error());
  return emitQuad(list, "data", {typeSuffix(type), *bracket});
}

Result<std::string_view> formatHexWord(TextPool& texts, std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char buf[6] = {'0', 'x'};
  // Takes the nibbles from the top down with shifts 12, 8, 4 and 0, so 0x1A2F becomes '1', 'A',
  // '2', 'F' and small values keep their leading zeros.
  for (int i = 0; i < 4; ++i) buf[2 + i] = kDigits[(value >> (12 - 4 * i)) & 0xF];
  return texts.copy({buf, 6});
}

Result<std::string_view> newTempLabel(LabelContext& labels, TextPool& texts) {
  char digits[16];
  // A 32-bit counter needs at most 10 digits, so the 16-byte buffer cannot run out and the error
  // code can be ignored.
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, labels.counter);
  (void)ec;
  auto label = texts.concat({labels.prefix, ".__LABEL", std::string_view(digits, static_cast<std::size_t>(end - digits))});
  if (!label) return label;
  auto ok = guardStatus([&] {
    auto& runs = labels.runs;
    // The last run is extended only while prefix and numbering continue. After labels 0 to 2 it is
    // {prefix, 0, 3}; a counter moved to 10 starts a new run {prefix, 10, 1}.
    if (runs.empty() || runs.back().prefix != labels.prefix ||
        runs.back().first + runs.back().count != labels.counter)
      runs.push_back({labels.prefix, labels.counter, 0});
    ++runs.back().count;
  });
  if (!ok) return fail(ok.error());
  // Advances only once the run is recorded, so a failed call leaves the number unused.
  ++labels.counter;
  return label;
}

bool LabelContext::isGenerated(std::string_view label) const {
  // "<prefix>.__LABEL" and the number as newTempLabel writes it: decimal
  // digits without leading zeros.
  constexpr std::string_view kMark = ".__LABEL";
  std::size_t digits = 0;
  while (digits < label.size() && label[label.size() - 1 - digits] >= '0' && label[label.size() - 1 - digits] <= '9')
    ++digits;
  // Ten digits cover every 32-bit number and cannot overflow the 64-bit sum below. A leading zero
  // is refused because newTempLabel does not write one, except in "0" itself.
  if (digits == 0 || digits > 10 || (digits > 1 && label[label.size() - digits] == '0')) return false;
  std::string_view head = label.substr(0, label.size() - digits);
  if (!head.ends_with(kMark)) return false;
  std::uint64_t number = 0;
  for (char c : label.substr(label.size() - digits)) number = number * 10 + static_cast<std::uint64_t>(c - '0');
  std::string_view labelPrefix = head.substr(0, head.size() - kMark.size());
  // The lower bound is tested before the unsigned subtraction, which would wrap otherwise. In a
  // run of first 5 and count 3, number 7 gives 2 < 3 and matches, while 8 gives 3 and does not.
  for (const Run& run : runs)
    if (run.prefix == labelPrefix && number >= run.first && number - run.first < run.count) return true;
  return false;
}

Result<std::string_view> labelForName(LabelMemo& memo, TextPool& texts, std::string_view name) {
  if (auto it = memo.byName.find(name); it != memo.byName.end()) return it->second;
  auto label = newTempLabel(*memo.labels, texts);
  if (!label) return label;
  // The map and the list keep views, so the key is a pooled copy and does not depend on the
  // caller's text staying alive.
  auto key = texts.copy(name);
  if (!key) return fail(key.error());
  auto ok = guardStatus([&] {
    memo.byName.emplace(*key, *label);
    memo.names.push_back(*key);
  });
  if (!ok) return fail(ok.error());
  return label;
}

Result<std::string_view> moduleInitLabel(TextPool& texts, std::string_view module) {
  return texts.concat({module, ".__MODULE_INIT__"});
}

void writeQuotedString(std::string& out, std::string_view text) {
  bool hasSingle = text.find('\'') != std::string_view::npos;
  bool hasDouble = text.find('"') != std::string_view::npos;
  // Double quotes are chosen only for text with a single quote and no double one; when both occur,
  // single quotes are used and the inner ones are escaped.
  char quote = hasSingle && !hasDouble ? '"' : '\'';
  static constexpr char kHex[] = "0123456789abcdef";
  out += quote;
  for (char ch : text) {
    // Unsigned, so that bytes from 128 up are not negative where char is signed; they pass through
    // unescaped, while byte 27 is written \x1b.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (ch == quote) {
          out += '\\';
          out += ch;
        } else if (c < 32 || c == 127) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += quote;
}

Status writeIrListing(std::string& out, std::span<const Quad> quads) {
  return guardStatus([&] {
    for (const Quad& q : quads) {
      out += '(';
      writeQuotedString(out, q.name);
      for (std::string_view op : q.operands) {
        out += ", ";
        writeQuotedString(out, op);
      }
      // A quad without operands keeps a comma after its name, as a one-element Python tuple does:
      // ('name',).
      if (q.operands.empty()) out += ',';
      out += ")\n";
    }
  });
}

}  // namespace mvn
