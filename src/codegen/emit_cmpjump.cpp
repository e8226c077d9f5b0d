// A comparison of 8-, 16- or 32-bit integers, of fixed values or of a float
// variable whose result only decides the jump of the next quad: the flags of the comparison select the jump directly, with no
// 0/255 truth value made, pushed and tested in between.
//
// Signed orders compare as unsigned ones once the sign bits of both sides are
// flipped; a constant side turns into an immediate operand (8 bits) or into the
// addition of its negation, whose carry says "not below" (16 bits).
#include <string>
#include <unordered_map>

#include "codegen/emit_common.h"

namespace mvn {

namespace {

enum class Rel { lt, le, gt, ge, eq, ne };

std::optional<Rel> relationOf(std::string_view name) {
  if (name.size() < 3) return std::nullopt;
  std::string_view r = name.substr(0, 2);
  if (r == "lt") return Rel::lt;
  if (r == "le") return Rel::le;
  if (r == "gt") return Rel::gt;
  if (r == "ge") return Rel::ge;
  if (r == "eq") return Rel::eq;
  if (r == "ne") return Rel::ne;
  return std::nullopt;
}

// b R' a for a R b.
Rel mirrored(Rel r) {
  switch (r) {
    case Rel::lt: return Rel::gt;
    case Rel::gt: return Rel::lt;
    case Rel::le: return Rel::ge;
    case Rel::ge: return Rel::le;
    default: return r;
  }
}

// not (a R b).
Rel negated(Rel r) {
  switch (r) {
    case Rel::lt: return Rel::ge;
    case Rel::ge: return Rel::lt;
    case Rel::gt: return Rel::le;
    case Rel::le: return Rel::gt;
    case Rel::eq: return Rel::ne;
    case Rel::ne: return Rel::eq;
  }
  return r;
}

std::string jumpOn(std::string_view condition, std::string_view label) {
  return "jp " + std::string(condition) + ", " + std::string(label);
}

// x R c on unsigned values as x < c' or x >= c' (c' in 1..max), or as an
// equality; none when the result does not depend on x (the ordinary path
// handles those).
struct Normal {
  Rel rel;
  std::uint32_t value;
};

std::optional<Normal> normalize(Rel rel, std::uint32_t c, std::uint32_t max) {
  switch (rel) {
    case Rel::le:
      if (c == max) return std::nullopt;
      return Normal{Rel::lt, c + 1};
    case Rel::gt:
      if (c == max) return std::nullopt;
      return Normal{Rel::ge, c + 1};
    case Rel::lt:
    case Rel::ge:
      if (c == 0) return std::nullopt;
      return Normal{rel, c};
    default: return Normal{rel, c};
  }
}

std::optional<Result<AsmLines>> constant16(BackendContext& backend, std::string_view x, Rel rel, std::uint32_t c, bool isSigned,
                            std::string_view label) {
  bool order = rel != Rel::eq && rel != Rel::ne;
  if (order && isSigned) c ^= 0x8000;
  auto n = normalize(rel, c, 0xFFFF);
  if (!n) return std::nullopt;
  auto out = loadOperand16(backend, x);
  if (!out) return out;
  if (order && isSigned) out->insert(out->end(), {"ld a, h", "xor 128", "ld h, a"});
  switch (n->rel) {
    case Rel::eq:
    case Rel::ne:
      if (n->value == 0) out->insert(out->end(), {"ld a, h", "or l"});
      else out->insert(out->end(), {formatLdDeWord(n->value), "or a", "sbc hl, de"});
      out->push_back(jumpOn(n->rel == Rel::eq ? "z" : "nz", label));
      break;
    default:
      out->insert(out->end(), {formatLdDeWord(0x10000 - n->value), "add hl, de"});
      out->push_back(jumpOn(n->rel == Rel::lt ? "nc" : "c", label));
      break;
  }
  return out;
}

std::optional<Result<AsmLines>> constant8(BackendContext& backend, std::string_view x, Rel rel, std::uint32_t c, bool isSigned,
                           std::string_view label) {
  bool order = rel != Rel::eq && rel != Rel::ne;
  if (order && isSigned) c ^= 0x80;
  auto n = normalize(rel, c, 0xFF);
  if (!n) return std::nullopt;
  auto out = loadOperand8(backend, x);
  if (!out) return out;
  if (order && isSigned) out->push_back("xor 128");
  if (n->value == 0) out->push_back("or a");
  else out->push_back("cp " + std::to_string(n->value));
  switch (n->rel) {
    case Rel::eq: out->push_back(jumpOn("z", label)); break;
    case Rel::ne: out->push_back(jumpOn("nz", label)); break;
    case Rel::lt: out->push_back(jumpOn("c", label)); break;
    default: out->push_back(jumpOn("nc", label)); break;
  }
  return out;
}

// The jump after comparing the two variables in the order the relation
// chose (a with b for lt and ge, b with a for gt and le).
std::string jumpAfterCompare(Rel rel, std::string_view label) {
  switch (rel) {
    case Rel::eq: return jumpOn("z", label);
    case Rel::ne: return jumpOn("nz", label);
    case Rel::lt:
    case Rel::gt: return jumpOn("c", label);
    default: return jumpOn("nc", label);
  }
}

// a R b: lt and ge compare a with b, gt and le b with a.
Result<AsmLines> variable16(BackendContext& backend, std::string_view a, std::string_view b, Rel rel, bool isSigned,
                            std::string_view label) {
  bool reversed = rel == Rel::gt || rel == Rel::le;
  auto out = loadOperand16(backend, a, b, reversed);
  if (!out) return out;
  bool order = rel != Rel::eq && rel != Rel::ne;
  if (order && isSigned)
    out->insert(out->end(), {"ld a, h", "xor 128", "ld h, a", "ld a, d", "xor 128", "ld d, a"});
  out->insert(out->end(), {"or a", "sbc hl, de"});
  out->push_back(jumpAfterCompare(rel, label));
  return out;
}

Result<AsmLines> variable8(BackendContext& backend, std::string_view a, std::string_view b, Rel rel, bool isSigned,
                           std::string_view label) {
  bool reversed = rel == Rel::gt || rel == Rel::le;
  auto out = loadOperand8(backend, a, b, reversed);
  if (!out) return out;
  bool order = rel != Rel::eq && rel != Rel::ne;
  if (order && isSigned)
    out->insert(out->end(), {"xor 128", "ld l, a", "ld a, h", "xor 128", "ld h, a", "ld a, l"});
  out->push_back("cp h");
  out->push_back(jumpAfterCompare(rel, label));
  return out;
}

// x R c on 32-bit values with x in DE:HL: x - c by words, the borrow of the
// high word's subtraction saying "below"; an equality ORs what is left of both
// words.
std::optional<Result<AsmLines>> constant32(BackendContext& backend, std::string_view x, Rel rel, std::uint32_t c,
                                           bool isSigned, std::string_view label) {
  bool order = rel != Rel::eq && rel != Rel::ne;
  if (order && isSigned) c ^= 0x80000000u;
  auto n = normalize(rel, c, 0xFFFFFFFFu);
  if (!n) return std::nullopt;
  auto out = loadOperand32(backend, x);
  if (!out) return out;
  if (order && isSigned) out->insert(out->end(), {"ld a, d", "xor 128", "ld d, a"});
  std::uint32_t low = n->value & 0xFFFF, high = n->value >> 16;
  switch (n->rel) {
    case Rel::eq:
    case Rel::ne:
      if (n->value == 0) {
        out->insert(out->end(), {"ld a, h", "or l", "or d", "or e"});
      } else {
        out->insert(out->end(), {formatLdBcUnsignedLine(low), "or a", "sbc hl, bc", "ld a, h", "or l", "ex de, hl",
                                 formatLdBcUnsignedLine(high), "or a", "sbc hl, bc", "or h", "or l"});
      }
      out->push_back(jumpOn(n->rel == Rel::eq ? "z" : "nz", label));
      break;
    default:
      if (low != 0) out->insert(out->end(), {formatLdBcUnsignedLine(low), "or a", "sbc hl, bc"});
      else out->push_back("or a");
      out->insert(out->end(), {"ex de, hl", formatLdBcUnsignedLine(high), "sbc hl, bc"});
      out->push_back(jumpOn(n->rel == Rel::lt ? "c" : "nc", label));
      break;
  }
  return out;
}

// a R b on 32-bit values as the difference m - s (m - s - 1 when that gives
// the relation on one flag) taken word by word, m in DE:HL and s read from
// its global or, after m, from the stack; its borrow says m < s (m <= s). For
// signed values the sign of the exact difference, S xor V, says the same and
// is read as the parity of those two flag bits.
std::optional<Result<AsmLines>> variable32(BackendContext& backend, std::string_view a, std::string_view b, Rel rel,
                                           bool isSigned, std::string_view label) {
  bool aGlobal = a.starts_with('_'), bGlobal = b.starts_with('_');
  // m is b unless only b is a global.
  bool mIsB = aGlobal || !bGlobal;
  std::string_view s = mIsB ? a : b;
  bool sGlobal = mIsB ? aGlobal : true;
  auto out = sGlobal ? loadOperand32(backend, mIsB ? b : a) : loadOperand32(backend, a, b);
  if (!out) return out;
  std::string low = sGlobal ? "ld bc, (" + std::string(s) + ")" : "pop bc";
  std::string high = sGlobal ? "ld bc, (" + std::string(s) + " + 2)" : "pop bc";
  if (rel == Rel::eq || rel == Rel::ne) {
    out->insert(out->end(), {low, "or a", "sbc hl, bc", "ld a, h", "or l", "ex de, hl", high, "or a", "sbc hl, bc",
                             "or h", "or l"});
    out->push_back(jumpOn(rel == Rel::eq ? "z" : "nz", label));
    return out;
  }
  // With m = b the borrow says a > b (a >= b after the extra 1); with m = a,
  // a < b (a <= b).
  bool minusOne, onFlag;
  if (mIsB) {
    minusOne = rel == Rel::lt || rel == Rel::ge;
    onFlag = rel == Rel::gt || rel == Rel::ge;
  } else {
    minusOne = rel == Rel::le || rel == Rel::gt;
    onFlag = rel == Rel::lt || rel == Rel::le;
  }
  out->insert(out->end(), {low, minusOne ? "scf" : "or a", "sbc hl, bc", "ex de, hl", high, "sbc hl, bc"});
  if (isSigned) {
    out->insert(out->end(), {"push af", "pop bc", "ld a, c", "and 132"});
    out->push_back(jumpOn(onFlag ? "po" : "pe", label));
  } else {
    out->push_back(jumpOn(onFlag ? "c" : "nc", label));
  }
  return out;
}

// a R b on floats, one of them a global variable that the comparison reads in
// place (the other one in the registers, as the comparison routines take it):
// A = 1, 0 or 0FFh as the variable is above, equal to or below the other.
// Comparisons with a constant are left to the ordinary path, whose patterns
// read the variable in place too.
std::optional<Result<AsmLines>> variableFloat(BackendContext& backend, std::string_view a, std::string_view b, Rel rel,
                                              std::string_view label) {
  bool aGlobal = a.starts_with('_'), bGlobal = b.starts_with('_');
  if ((!aGlobal && !bGlobal) || readNumberOperand(a) || readNumberOperand(b)) return std::nullopt;
  std::string_view inPlace = aGlobal ? a : b, other = aGlobal ? b : a;
  Rel r = aGlobal ? rel : mirrored(rel);
  auto out = loadFloatOperand(backend, other);
  if (!out) return out;
  out->push_back("ld hl, " + std::string(inPlace));
  if (auto ok = appendCall(backend, *out, ".core.__CMPF_AT"); !ok) return Result<AsmLines>(fail(ok.error()));
  switch (r) {
    case Rel::lt: out->insert(out->end(), {"inc a", jumpOn("z", label)}); break;
    case Rel::ge: out->insert(out->end(), {"inc a", jumpOn("nz", label)}); break;
    case Rel::gt: out->insert(out->end(), {"dec a", jumpOn("z", label)}); break;
    case Rel::le: out->insert(out->end(), {"dec a", jumpOn("nz", label)}); break;
    case Rel::eq: out->insert(out->end(), {"or a", jumpOn("z", label)}); break;
    case Rel::ne: out->insert(out->end(), {"or a", jumpOn("nz", label)}); break;
  }
  return out;
}

// The relation on which the jump is taken, when `jump` is the jzero/jnzero
// that alone reads the result of the comparison `compare`; none otherwise.
std::optional<Rel> jumpRelation(const Quad& compare, const Quad& jump, unsigned resultUses) {
  if (compare.operands.size() < 3 || jump.operands.size() < 2 || resultUses != 1) return std::nullopt;
  bool jumpIfTrue;
  if (jump.name == "jnzerou8" || jump.name == "jnzeroi8") jumpIfTrue = true;
  else if (jump.name == "jzerou8" || jump.name == "jzeroi8") jumpIfTrue = false;
  else return std::nullopt;
  if (jump.operands[0] != compare.operands[0]) return std::nullopt;
  auto rel = relationOf(compare.name);
  if (!rel) return std::nullopt;
  return jumpIfTrue ? *rel : negated(*rel);
}

}  // namespace

std::optional<Result<AsmLines>> emitCompareJump(BackendContext& backend, const Quad& compare, const Quad& jump,
                                                unsigned resultUses) {
  auto jumpRel = jumpRelation(compare, jump, resultUses);
  if (!jumpRel) return std::nullopt;
  std::string_view suffix = compare.name.substr(2);
  Rel r = *jumpRel;
  std::string_view label = jump.operands[1];
  if (suffix == "f") {
    try {
      return variableFloat(backend, compare.operands[1], compare.operands[2], r, label);
    } catch (const std::bad_alloc&) {
      return Result<AsmLines>(fail(ErrorCode::OutOfMemory));
    }
  }
  unsigned bits;
  if (suffix == "u32" || suffix == "i32" || suffix == "f16") bits = 32;
  else if (suffix == "u16" || suffix == "i16") bits = 16;
  else if (suffix == "u8" || suffix == "i8") bits = 8;
  else return std::nullopt;
  // A fixed value compares as the signed 32-bit integer of its 16.16 form.
  bool isSigned = suffix[0] != 'u';
  try {
    FixedQuad fixed;
    const Quad* q = &compare;
    if (suffix == "f16") {
      fixed.quad = convertFixedLiterals(fixed.storage, fixed.views, compare);
      q = &fixed.quad;
    }
    std::string_view a = q->operands[1], b = q->operands[2];
    auto ca = readIntegerOperand(a), cb = readIntegerOperand(b);
    if (ca && cb) return std::nullopt;
    if (ca || cb) {
      std::string_view x = ca ? b : a;
      Rel xr = ca ? mirrored(r) : r;
      std::uint64_t mask = bits == 32 ? 0xFFFFFFFFu : bits == 16 ? 0xFFFF : 0xFF;
      auto c = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ca ? *ca : *cb) & mask);
      if (bits == 32) return constant32(backend, x, xr, c, isSigned, label);
      return bits == 16 ? constant16(backend, x, xr, c, isSigned, label) : constant8(backend, x, xr, c, isSigned, label);
    }
    if (bits == 32) return variable32(backend, a, b, r, isSigned, label);
    return bits == 16 ? variable16(backend, a, b, r, isSigned, label) : variable8(backend, a, b, r, isSigned, label);
  } catch (const std::bad_alloc&) {
    return Result<AsmLines>(fail(ErrorCode::OutOfMemory));
  }
}

// As emitCompareJump takes an unsigned byte compared with a constant: the
// counter goes to A by loadOperand8 and constant8 compares it with "cp n"
// unless the normalized constant is 0 ("or a"). A global ("_name") or the
// contents of a named address ("*#_name") is one load from that place.
std::optional<std::string_view> byteKeptByCompareJump(const Quad& compare, const Quad& jump, unsigned resultUses) {
  auto r = jumpRelation(compare, jump, resultUses);
  if (!r || compare.name.substr(2) != "u8") return std::nullopt;
  std::string_view a = compare.operands[1], b = compare.operands[2];
  auto ca = readIntegerOperand(a), cb = readIntegerOperand(b);
  if (ca.has_value() == cb.has_value()) return std::nullopt;
  std::string_view x = ca ? b : a;
  auto c = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ca ? *ca : *cb) & 0xFF);
  auto n = normalize(ca ? mirrored(*r) : *r, c, 0xFF);
  if (!n || n->value == 0) return std::nullopt;
  if (!x.starts_with('_') && !x.starts_with("*#_")) return std::nullopt;
  return x;
}

std::optional<Result<AsmLines>> emitStepLoop(BackendContext& backend, std::span<const Quad> loop,
                                             std::string_view exitLabel) {
  // top labels..., add t0 V 1, store V t0, label entry, compare t1 (V, c), jump t1 top
  if (loop.size() < 6) return std::nullopt;
  std::size_t n = loop.size();
  const Quad &add = loop[n - 5], &store = loop[n - 4], &entry = loop[n - 3], &compare = loop[n - 2],
             &jump = loop[n - 1];
  for (std::size_t k = 0; k + 5 < n; ++k)
    if (loop[k].name != "label" || loop[k].operands.empty()) return std::nullopt;
  if (add.operands.size() < 3 || store.operands.size() < 2 || entry.name != "label" || entry.operands.empty() ||
      compare.operands.size() < 3 || jump.operands.size() < 2)
    return std::nullopt;
  std::string_view suffix = add.name.substr(std::min<std::size_t>(3, add.name.size()));
  bool wide = suffix == "u16" || suffix == "i16";
  if (!wide && suffix != "u8" && suffix != "i8") return std::nullopt;
  if (add.name.substr(0, 3) != "add" || store.name != "store" + std::string(suffix) ||
      compare.name.substr(std::min<std::size_t>(2, compare.name.size())) != suffix)
    return std::nullopt;
  std::string_view v = store.operands[0];
  if (!v.starts_with('_') || store.operands[1] != add.operands[0]) return std::nullopt;
  bool stepByOne = (add.operands[1] == v && readIntegerOperand(add.operands[2]) == 1) ||
                   (add.operands[2] == v && readIntegerOperand(add.operands[1]) == 1);
  if (!stepByOne) return std::nullopt;
  bool jumpIfTrue;
  if (jump.name == "jnzerou8" || jump.name == "jnzeroi8") jumpIfTrue = true;
  else if (jump.name == "jzerou8" || jump.name == "jzeroi8") jumpIfTrue = false;
  else return std::nullopt;
  if (jump.operands[0] != compare.operands[0] || jump.operands[1] != loop[0].operands[0]) return std::nullopt;
  auto rel = relationOf(compare.name);
  if (!rel) return std::nullopt;
  std::string_view a = compare.operands[1], b = compare.operands[2];
  auto c = a == v ? readIntegerOperand(b) : b == v ? readIntegerOperand(a) : std::nullopt;
  if (!c) return std::nullopt;
  Rel r = jumpIfTrue ? *rel : negated(*rel);
  if (a != v) r = mirrored(r);
  bool isSigned = suffix[0] == 'i';
  std::uint32_t max = wide ? 0xFFFF : 0xFF, sign = wide ? 0x8000 : 0x80;
  auto limit = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*c) & max);
  if (isSigned) limit ^= sign;
  // Only a loop that goes on while V < limit: entered with V < limit, it
  // steps by one through every value up to the limit, so "V + 1 < limit" is
  // "V + 1 <> limit".
  auto normal = normalize(r, limit, max);
  if (!normal || normal->rel != Rel::lt) return std::nullopt;
  std::uint32_t end = isSigned ? normal->value ^ sign : normal->value;
  try {
    std::string_view inverted = jumpIfTrue ? "jzerou8" : "jnzerou8";
    std::string_view exitOperands[] = {jump.operands[0], exitLabel};
    Quad exitJump{inverted, std::span<const std::string_view>(exitOperands)};
    auto test = emitCompareJump(backend, compare, exitJump, 1);
    if (!test) return std::nullopt;
    if (!*test) return test;
    AsmLines out{formatLabelLine(entry.operands[0])};
    appendLines(out, **test);
    std::string var(v);
    // The test of an unsigned byte leaves it in A; the others change it.
    if (wide || isSigned) out.push_back(wide ? "ld hl, (" + var + ")" : "ld a, (" + var + ")");
    for (std::size_t k = 0; k + 5 < n; ++k) out.push_back(formatLabelLine(loop[k].operands[0]));
    std::string top(loop[0].operands[0]);
    if (wide) {
      out.insert(out.end(), {"inc hl", "ld a, l", "cp " + std::to_string(end & 0xFF), "jp nz, " + top, "ld a, h",
                             "cp " + std::to_string(end >> 8), "jp nz, " + top, "ld (" + var + "), hl"});
    } else {
      out.insert(out.end(), {"inc a", "cp " + std::to_string(end), "jp nz, " + top, "ld (" + var + "), a"});
    }
    out.push_back(formatLabelLine(exitLabel));
    return Result<AsmLines>(std::move(out));
  } catch (const std::bad_alloc&) {
    return Result<AsmLines>(fail(ErrorCode::OutOfMemory));
  }
}

}  // namespace mvn
