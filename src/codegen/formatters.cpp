// Small line formatters shared by the emitters and the constant-expression text.
#include "codegen/codegen.h"

namespace mvn {

namespace {
// Takes views, so the pieces need not be null-terminated, and returns a string that owns its text.
std::string join2(std::string_view a, std::string_view b) {
  std::string s(a);
  s += b;
  return s;
}
std::string wrap(std::string_view a, std::string_view b, std::string_view c) {
  std::string s(a);
  s += b;
  s += c;
  return s;
}
}  // namespace

std::string formatPushLine(std::string_view reg) { return join2("push ", reg); }
std::string formatPopLine(std::string_view reg) { return join2("pop ", reg); }
std::string formatLdLLine(std::string_view text) { return join2("ld l, ", text); }
std::string formatLdBLine(std::string_view text) { return join2("ld b, ", text); }
std::string formatLdBcLine(std::string_view text) { return join2("ld bc, ", text); }
// Prints the sign, so a frame offset of -6 appears as "ld bc, -6" and the assembler forms the
// 16-bit value.
std::string formatLdBcNumberLine(std::int64_t n) { return "ld bc, " + std::to_string(n); }
// Used for the low half of a split 32-bit constant. The number is not masked, so the caller must
// reduce it to 16 bits.
std::string formatLdBcUnsignedLine(std::uint32_t n) { return "ld bc, " + std::to_string(n); }
std::string formatLdHlNumberLine(std::int64_t n) { return "ld hl, " + std::to_string(n); }
std::string formatLdDeNumberLine(std::int64_t n) { return "ld de, " + std::to_string(n); }
// Unlike formatLdDeNumberLine this reduces the number modulo 65536, so -1 is written as 65535.
std::string formatLdDeWord(std::int64_t n) {
  return "ld de, " + std::to_string(static_cast<std::uint64_t>(n) & 0xFFFF);
}
std::string formatLdHByte(std::int64_t n) { return "ld h, " + std::to_string(static_cast<std::uint64_t>(n) & 0xFF); }
std::string formatLdBcIndirect(std::string_view label) { return wrap("ld bc, (", label, ")"); }
std::string formatStoreHlLine(std::string_view text) { return wrap("ld (", text, "), hl"); }
std::string formatJrZLine(std::string_view label) { return join2("jr z, ", label); }
std::string formatDataPointerLoad(std::string_view label) { return wrap("ld hl, ", label, ".__DATA__.__PTR__"); }
// A negative number brings its own minus sign, so only the others need a "+": 4 gives "(ix+4)", 0
// gives "(ix+0)" and -3 gives "(ix-3)". The range is not checked; callers test that the
// displacement fits.
std::string formatIndexedOperand(std::string_view reg, std::int64_t displacement) {
  std::string s = join2("(", reg);
  if (displacement >= 0) s += '+';
  s += std::to_string(displacement);
  s += ')';
  return s;
}
// The width is the letter that completes the directive, so 'B' yields "DEFB" and 'W' yields
// "DEFW".
std::string formatDefLine(char width, std::string_view text) {
  std::string s = "DEF";
  s += width;
  s += ' ';
  s += text;
  return s;
}
// The parentheses keep the mask applied to the whole text: "a+1" becomes "(a+1) & 0xFF", whatever
// precedence the operators inside have.
std::string formatLowByteExpr(std::string_view text) { return wrap("(", text, ") & 0xFF"); }
std::string formatLowWordExpr(std::string_view text) { return wrap("(", text, ") & 0xFFFF"); }
std::string formatHighWordExpr(std::string_view text) { return wrap("(", text, ") >> 16"); }
// The operand is one byte, so -1 is written as 255.
std::string formatSubImmediate(std::int64_t n) { return "sub " + std::to_string(static_cast<std::uint64_t>(n) & 0xFF); }
std::string formatJumpLine(std::string_view label) { return join2("jp ", label); }
std::string formatLoadSpFromRegister(std::string_view reg) { return join2("ld sp, ", reg); }
std::string formatJpNc(std::string_view label) { return join2("jp nc, ", label); }
std::string formatJpNz(std::string_view label) { return join2("jp nz, ", label); }
std::string formatJpZ(std::string_view label) { return join2("jp z, ", label); }
std::string formatPlainCall(std::string_view label) { return join2("call ", label); }

// Picks a far call only when modules are split and the label starts with the prefix of another
// unit. A label that matches no known prefix gets a plain call.
std::string formatCall(const BackendContext& backend, std::string_view label) {
  // Runtime routines are linked into every bank; only module code can be far.
  if (backend.splitModules && !label.starts_with(".core.")) {
    // The unit's own prefix is tested first, so it wins when another prefix matches too. Empty
    // prefixes are ruled out here and in the loop because every label starts with the empty
    // string.
    bool own = !backend.unitPrefix.empty() && backend.unitPrefix.size() <= label.size() &&
               label.starts_with(backend.unitPrefix);
    if (!own)
      for (auto prefix : backend.otherUnitPrefixes)
        if (!prefix.empty() && prefix.size() <= label.size() && label.starts_with(prefix))
          return join2("call far ", label);
  }
  return formatPlainCall(label);
}

std::string formatLabelLine(std::string_view label) { return join2(label, ":"); }
std::string formatOrgLine(std::uint16_t address) { return "org " + std::to_string(address); }
std::string formatStartLabel() { return ".core.__START_PROGRAM:"; }
std::string formatSaveSpLine() { return "ld (.core.__CALL_BACK__), sp"; }
// Without a configured stack pointer there is no line at all, and the caller must leave the
// current SP alone.
std::optional<std::string> formatLoadSpLine(const BackendContext& backend) {
  if (!backend.loaderStackPointer) return std::nullopt;
  return "ld sp, " + std::to_string(*backend.loaderStackPointer);
}
std::string formatJumpToMain() { return "jp .core.__MAIN_PROGRAM__"; }
std::string formatCallBackLabel() { return ".core.__CALL_BACK__:"; }
std::string formatEndLabel() { return ".core.__END_PROGRAM:"; }
std::string formatJumpToEnd() { return "jp .core.__END_PROGRAM"; }
std::string formatLoadCallBackLine() { return "ld hl, (.core.__CALL_BACK__)"; }
// Expects the value in A. The address is the one emitStart128k reads at entry, so the saved and
// restored values belong together.
std::string formatStoreBankm() { return "ld   (23388), a"; }

}  // namespace mvn
