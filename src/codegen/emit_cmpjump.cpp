// A comparison of 8- or 16-bit integers whose result only decides the jump of
// the next quad: the flags of the comparison select the jump directly, with no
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
  if (name.size() < 4) return std::nullopt;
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

}  // namespace

std::optional<Result<AsmLines>> emitCompareJump(BackendContext& backend, const Quad& compare, const Quad& jump,
                                                unsigned resultUses) {
  if (compare.operands.size() < 3 || jump.operands.size() < 2 || resultUses != 1) return std::nullopt;
  bool jumpIfTrue;
  if (jump.name == "jnzerou8" || jump.name == "jnzeroi8") jumpIfTrue = true;
  else if (jump.name == "jzerou8" || jump.name == "jzeroi8") jumpIfTrue = false;
  else return std::nullopt;
  if (jump.operands[0] != compare.operands[0]) return std::nullopt;
  auto rel = relationOf(compare.name);
  if (!rel) return std::nullopt;
  std::string_view suffix = compare.name.substr(2);
  bool wide;
  if (suffix == "u16" || suffix == "i16") wide = true;
  else if (suffix == "u8" || suffix == "i8") wide = false;
  else return std::nullopt;
  bool isSigned = suffix[0] == 'i';
  Rel r = jumpIfTrue ? *rel : negated(*rel);
  std::string_view a = compare.operands[1], b = compare.operands[2];
  std::string_view label = jump.operands[1];
  auto ca = readIntegerOperand(a), cb = readIntegerOperand(b);
  if (ca && cb) return std::nullopt;
  try {
    if (ca || cb) {
      std::string_view x = ca ? b : a;
      Rel xr = ca ? mirrored(r) : r;
      auto c = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ca ? *ca : *cb) & (wide ? 0xFFFF : 0xFF));
      return wide ? constant16(backend, x, xr, c, isSigned, label) : constant8(backend, x, xr, c, isSigned, label);
    }
    return wide ? variable16(backend, a, b, r, isSigned, label) : variable8(backend, a, b, r, isSigned, label);
  } catch (const std::bad_alloc&) {
    return Result<AsmLines>(fail(ErrorCode::OutOfMemory));
  }
}

}  // namespace mvn
