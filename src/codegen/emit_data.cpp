// The data quad: one group of constant values of one type as DEFB/DEFW lines.
#include <cmath>
#include <cstdio>

#include "codegen/emit_common.h"

namespace mvn {

namespace {

// A quote inside the text is doubled, so a"b becomes DEFB "a""b"; no length or terminator byte is
// added.
std::string quotedString(std::string_view item) {
  std::string s = "DEFB \"";
  for (char c : item) {
    if (c == '"') s += '"';
    s += c;
  }
  s += '"';
  return s;
}

// The fixed leading 0 keeps the literal from starting with a letter, which an assembler would read
// as a name: 255 with two digits gives 0FFh.
std::string hexLiteral(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0%0*Xh", digits, value);
  return buf;
}

// The two lines of one 5-byte float; a value too large for the exponent byte
// is refused, one too small to be told from zero is written as zero.
Result<AsmLines> floatLines(std::string_view item) {
  auto x = readNumberOperand(item);
  if (!x) return fail(ErrorCode::InvalidArgument);
  int e = 0;
  // frexp scales the fraction into 0.5 up to 1, so 1.0 has exponent 1, while 2 to the power 127
  // has 128 and is refused.
  if (std::isfinite(*x) && *x != 0.0) std::frexp(*x, &e);
  if (e > 127) return fail(ErrorCode::InvalidArgument);
  auto b = e < -127 ? std::array<std::uint8_t, 5>{} : fiveByteFloatBytes(*x);
  // DEFW stores the low byte first, so b[2] is paired above b[1] and b[4] above b[3] to keep the
  // five bytes in order in memory.
  return AsmLines{"DEFB " + hexLiteral(b[0], 2),
                  "DEFW " + hexLiteral(b[2] * 256u + b[1], 4) + ", " + hexLiteral(b[4] * 256u + b[3], 4)};
}

}  // namespace

// The items are views into `list`, so its text must outlive them. Only quoted text counts: "[]"
// gives no items, and commas and blanks between quotes are skipped.
Result<std::vector<std::string_view>> parseValueList(std::string_view list) {
  if (list.size() < 2 || list.front() != '[' || list.back() != ']') return fail(ErrorCode::InvalidArgument);
  std::vector<std::string_view> items;
  std::string_view rest = list.substr(1, list.size() - 2);
  while (true) {
    auto open = rest.find('\'');
    if (open == std::string_view::npos) break;
    rest.remove_prefix(open + 1);
    auto close = rest.find('\'');
    items.push_back(rest.substr(0, close));
    if (close == std::string_view::npos) break;
    rest.remove_prefix(close + 1);
  }
  return items;
}

// The type is tested per item, so an empty list gives no lines whatever the type. One bad item
// fails the whole quad.
Result<AsmLines> emitData(BackendContext&, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (quad.operands.size() < 2) return fail(ErrorCode::InvalidArgument);
    std::string_view type = quad.operands[0];
    auto items = parseValueList(quad.operands[1]);
    if (!items) return fail(items.error());
    AsmLines out;
    for (auto item : *items) {
      if (type == "i8" || type == "u8") {
        out.push_back(formatDefLine('B', item));
      } else if (type == "i16" || type == "u16") {
        out.push_back(formatDefLine('W', item));
      } else if (type == "i32" || type == "u32") {
        // The low word goes first, which gives the Z80's little-endian order for all four bytes.
        out.push_back(formatDefLine('W', formatLowWordExpr(item)));
        out.push_back(formatDefLine('W', formatHighWordExpr(item)));
      } else if (type == "str") {
        out.push_back(quotedString(item));
      } else if (type == "f") {
        auto lines = floatLines(item);
        if (!lines) return lines;
        appendLines(out, *lines);
      } else {
        return fail(ErrorCode::InvalidArgument);
      }
    }
    return out;
  });
}

}  // namespace mvn
