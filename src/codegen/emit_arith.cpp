// Addition, subtraction, string concatenation and comparisons.
#include "codegen/emit_common.h"

namespace mvn {

namespace {

// Turns addition, subtraction and comparison quads into Z80 lines whose result ends as a temporary
// on the stack. The emitters check for three operands, read the type suffix and choose a helper
// for that type. A helper lets the shared loaders bring the operands into place, then appends
// inline instructions or a runtime call. Literal operands get shorter forms, and fixed-point
// literals are rewritten as integers so that the 32-bit code can serve them. A comparison leaves
// its truth value in A, where nonzero means true; inequality may leave a raw difference there.
bool isGlobal(std::string_view s) { return s.starts_with('_'); }
bool isInt(std::string_view s) { return readIntegerOperand(s).has_value(); }

// The helpers index operands 1 and 2 without a check of their own, so this has to pass before one
// of them is called.
Status need3(const Quad& quad) {
  if (quad.operands.size() < 3) return fail(ErrorCode::InvalidArgument);
  return {};
}

// The high word goes first so that the low word is on top of the stack. Code that takes a 32-bit
// temporary apart, such as addInt32, pops the low word first and relies on this.
void push32(AsmLines& out) { out.insert(out.end(), {"push de", "push hl"}); }
void pushFloat(AsmLines& out) { out.insert(out.end(), {"push bc", "push de", "push af"}); }

}  // namespace

// The returned quad points into views, and views point into storage, so both vectors must live and
// stay unchanged as long as the quad is used. Operands that are not numbers are copied as they
// are.
Quad convertFixedLiterals(std::vector<std::string>& storage, std::vector<std::string_view>& views, const Quad& quad) {
  storage.clear();
  views.clear();
  storage.reserve(quad.operands.size());
  for (auto op : quad.operands) {
    auto v = readNumberOperand(op);
    auto fixed = v ? toFixed16(*v) : std::nullopt;
    // A literal that is not finite stays as written; the loader then refuses it.
    storage.push_back(fixed ? std::to_string(*fixed) : std::string(op));
  }
  // Views are taken once storage is complete; a string that moved during growth could leave an
  // earlier view dangling.
  for (auto& s : storage) views.push_back(s);
  return Quad{quad.name, std::span<const std::string_view>(views)};
}

// Needs three operands already checked. The routine name should be static text, because the
// used-label set keeps a view of it.
Result<AsmLines> emitFloatArithmetic(BackendContext& backend, const Quad& quad, std::string_view routine) {
  auto out = loadFloatOperand(backend, quad.operands[1], quad.operands[2]);
  if (!out) return out;
  if (auto ok = appendCall(backend, *out, routine); !ok) return fail(ok.error());
  pushFloat(*out);
  return out;
}

// Differs from emitFloatArithmetic in its result: one byte in A, pushed with AF, rather than a
// float in five registers.
Result<AsmLines> emitFloatBinaryCall(BackendContext& backend, const Quad& quad, std::string_view routine) {
  auto out = loadFloatOperand(backend, quad.operands[1], quad.operands[2]);
  if (!out) return out;
  if (auto ok = appendCall(backend, *out, routine); !ok) return fail(ok.error());
  out->push_back("push af");
  return out;
}

// Reorder may be set just for operations where the operand order does not matter, since it can
// exchange the two. The last line is "push af", and compare32 depends on that when it takes the
// line off again.
Result<AsmLines> emit32BinaryCall(BackendContext& backend, const Quad& quad, std::string_view routine, bool reorder) {
  std::string_view first = quad.operands[1], second = quad.operands[2];
  bool swap = false;
  std::string constantText;
  if (reorder) {
    // A temporary is already on the stack while the first operand still has to be fetched, so
    // loading them exchanged avoids rearranging the stack. A literal overrides this: it becomes
    // the second operand and the load runs in plain order.
    swap = !isTemp(first) && !isInt(first) && isTemp(second);
    if (auto c = pickIntConstant(first, second)) {
      // The text lives in a local of the function because second is a view of it and is read by
      // the loader further down.
      constantText = std::to_string(c->value);
      first = c->other;
      second = constantText;
      swap = false;
    }
  }
  auto out = loadOperand32(backend, first, second, swap);
  if (!out) return out;
  if (auto ok = appendCall(backend, *out, routine); !ok) return fail(ok.error());
  out->push_back("push af");
  return out;
}

namespace {

Result<AsmLines> addInt32(BackendContext& backend, const Quad& quad) {
  std::string_view op1 = quad.operands[1], op2 = quad.operands[2];
  // Adding zero reduces to loading the other operand and pushing it. Other literals go on to the
  // general forms below.
  if (auto c = pickIntConstant(op1, op2); c && c->value == 0) {
    auto out = loadOperand32(backend, c->other);
    if (out) push32(*out);
    return out;
  }
  std::string_view g, l;
  // With a global on either side, the other operand is loaded and the global is added straight
  // from memory. If both are global, the second is the one read this way.
  if (isGlobal(op2)) g = op2, l = op1;
  else if (isGlobal(op1)) g = op1, l = op2;
  if (!g.empty()) {
    auto out = loadOperand32(backend, l);
    if (!out) return out;
    // The low words are added first, and neither the exchange nor the load of BC changes the carry
    // that "adc" needs. For 65535 + 1 the low sum is 0 with carry, and the high sum becomes 1. HL
    // then holds the high word and DE the low, so the push order differs from push32 but the stack
    // layout is the same.
    out->insert(out->end(), {formatLdBcIndirect(g), "add hl, bc", "ex de, hl", "ld bc, (" + std::string(g) + " + 2)",
                             "adc hl, bc", "push hl", "push de"});
    return out;
  }
  auto out = loadOperand32(backend, op1, op2);
  if (!out) return out;
  // One operand is in DE:HL and the other on the stack with its low word on top. The two pops
  // leave the carry alone, so the high words are added with it.
  out->insert(out->end(), {"pop bc", "add hl, bc", "ex de, hl", "pop bc", "adc hl, bc", "push hl", "push de"});
  return out;
}

Result<AsmLines> subInt32(BackendContext& backend, const Quad& quad) {
  std::string_view op1 = quad.operands[1], op2 = quad.operands[2];
  // Subtracting zero is the one shortcut here; a zero on the left would need a negation and goes
  // to the routine.
  if (auto n = readIntegerOperand(op2); n && *n == 0) {
    auto out = loadOperand32(backend, op1);
    if (out) push32(*out);
    return out;
  }
  // Subtraction cannot exchange its operands freely, so the loader is told when the left one has
  // to be fetched with the right one already on the stack.
  bool swap = !isTemp(op1) && !isInt(op1) && isTemp(op2);
  auto out = loadOperand32(backend, op1, op2, swap);
  if (!out) return out;
  if (auto ok = appendCall(backend, *out, ".core.__SUB32"); !ok) return fail(ok.error());
  push32(*out);
  return out;
}

Result<AsmLines> addInt16(BackendContext& backend, const Quad& quad) {
  std::string_view op1 = quad.operands[1], op2 = quad.operands[2];
  if (auto c = pickIntConstant(op1, op2)) {
    auto out = loadOperand16(backend, c->other);
    if (!out) return out;
    // The literal is reduced to 16 bits, so -1 becomes 65535 and then a single "dec hl". Up to
    // three increments or four decrements are written out; a literal that reduces to 0 adds no
    // line.
    auto n = static_cast<std::uint64_t>(c->value) & 0xFFFF;
    if (n >= 1 && n <= 3) out->insert(out->end(), n, "inc hl");
    else if (n >= 65532) out->insert(out->end(), 65536 - n, "dec hl");
    else if (n != 0) out->insert(out->end(), {formatLdDeWord(static_cast<std::int64_t>(n)), "add hl, de"});
    out->push_back("push hl");
    return out;
  }
  // Moves a global to the first place, which is harmless because a sum does not depend on the
  // order.
  if (isGlobal(op2)) std::swap(op1, op2);
  auto out = loadOperand16(backend, op1, op2);
  if (!out) return out;
  out->insert(out->end(), {"add hl, de", "push hl"});
  return out;
}

Result<AsmLines> subInt16(BackendContext& backend, const Quad& quad) {
  std::string_view op1 = quad.operands[1], op2 = quad.operands[2];
  if (auto c = readIntegerOperand(op2)) {
    auto out = loadOperand16(backend, op1);
    if (!out) return out;
    // The mirror of addInt16: subtracting 2 gives two decrements, and subtracting -1, seen as
    // 65535, gives one increment. For 10 the code adds -10, which wraps to the same 16-bit result.
    auto n = static_cast<std::uint64_t>(*c) & 0xFFFF;
    if (n >= 1 && n <= 3) out->insert(out->end(), n, "dec hl");
    else if (n >= 65532) out->insert(out->end(), 65536 - n, "inc hl");
    else if (n != 0) out->insert(out->end(), {"ld de, -" + std::to_string(n), "add hl, de"});
    out->push_back("push hl");
    return out;
  }
  // A global on the right is loaded first with the exchange flag set, so that the subtraction
  // below can be the same for both loads.
  auto out = isGlobal(op2) ? loadOperand16(backend, op2, op1, true) : loadOperand16(backend, op1, op2);
  if (!out) return out;
  // "sbc" takes the carry along, so "or a" has to clear it first or the difference could be one
  // too small.
  out->insert(out->end(), {"or a", "sbc hl, de", "push hl"});
  return out;
}

Result<AsmLines> addInt8(BackendContext& backend, const Quad& quad) {
  std::string_view op1 = quad.operands[1], op2 = quad.operands[2];
  if (auto c = pickIntConstant(op1, op2)) {
    auto out = loadOperand8(backend, c->other);
    if (!out) return out;
    if (c->value != 0) {
      // Only the low byte matters for an 8-bit sum: -1 becomes 255 and is written as "dec a".
      auto b = static_cast<std::uint64_t>(c->value) & 0xFF;
      if (b == 1) out->push_back("inc a");
      else if (b == 255) out->push_back("dec a");
      else out->push_back("add a, " + std::to_string(b));
    }
    out->push_back("push af");
    return out;
  }
  if (isGlobal(op2)) std::swap(op1, op2);
  auto out = loadOperand8(backend, op1, op2);
  if (!out) return out;
  out->insert(out->end(), {"add a, h", "push af"});
  return out;
}

Result<AsmLines> subInt8(BackendContext& backend, const Quad& quad) {
  std::string_view op1 = quad.operands[1], op2 = quad.operands[2];
  if (auto c = readIntegerOperand(op2)) {
    auto out = loadOperand8(backend, op1);
    if (!out) return out;
    auto b = static_cast<std::uint64_t>(*c) & 0xFF;
    if (b == 255) out->push_back("inc a");
    else if (b == 1) out->push_back("dec a");
    else if (b != 0) out->push_back(formatSubImmediate(static_cast<std::int64_t>(b)));
    out->push_back("push af");
    return out;
  }
  // Zero minus a value is a plain negation. The test looks at the low byte, so 256 counts as zero
  // here too.
  if (auto c = readIntegerOperand(op1); c && (static_cast<std::uint64_t>(*c) & 0xFF) == 0) {
    auto out = loadOperand8(backend, op2);
    if (!out) return out;
    out->insert(out->end(), {"neg", "push af"});
    return out;
  }
  auto out = isGlobal(op2) ? loadOperand8(backend, op2, op1, true) : loadOperand8(backend, op1, op2);
  if (!out) return out;
  out->insert(out->end(), {"sub h", "push af"});
  return out;
}

Result<AsmLines> addString(BackendContext& backend, const Quad& quad) {
  auto load = loadStringOperands(backend, quad.operands[1], quad.operands[2], true);
  if (!load) return fail(load.error());
  AsmLines out = std::move(load->lines);
  // Pointers this expression owns are saved before the call, as their registers may not survive
  // it. The same two flags go to releaseStringTemps, so the saved pointers and the release code
  // have to agree.
  if (load->firstOwned) out.push_back("push hl");
  if (load->secondOwned) out.push_back("push de");
  if (auto ok = appendCall(backend, out, ".core.__ADDSTR"); !ok) return fail(ok.error());
  auto release = releaseStringTemps(backend, load->firstOwned, load->secondOwned);
  if (!release) return release;
  // The release lines come before the result is pushed, because the saved pointers are on top of
  // the stack until then. They must leave the new string's pointer in HL intact.
  appendLines(out, *release);
  out.push_back("push hl");
  return out;
}

}  // namespace

Result<AsmLines> emitAdd(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = need3(quad); !ok) return fail(ok.error());
    std::string_view s = quadSuffix(quad, "add");
    if (s == "f") {
      // A literal zero on either side drops the call to the float routine; the other operand is
      // loaded and pushed unchanged.
      if (auto c = pickFloatConstant(quad.operands[1], quad.operands[2]); c && c->value == 0.0) {
        auto out = loadFloatOperand(backend, c->other);
        if (out) pushFloat(*out);
        return out;
      }
      return emitFloatArithmetic(backend, quad, ".core.__ADDF");
    }
    if (s == "f16") return withFixedQuad(quad, [&](const Quad& q) { return addInt32(backend, q); });
    if (s == "i32" || s == "u32") return addInt32(backend, quad);
    if (s == "i16" || s == "u16") return addInt16(backend, quad);
    if (s == "i8" || s == "u8") return addInt8(backend, quad);
    if (s == "str") return addString(backend, quad);
    return fail(ErrorCode::InvalidArgument);
  });
}

Result<AsmLines> emitSub(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = need3(quad); !ok) return fail(ok.error());
    std::string_view s = quadSuffix(quad, "sub");
    if (s == "f") {
      // Just the right operand is tested, because 0 - x is not x.
      if (auto v = readNumberOperand(quad.operands[2]); v && *v == 0.0) {
        auto out = loadFloatOperand(backend, quad.operands[1]);
        if (out) pushFloat(*out);
        return out;
      }
      return emitFloatArithmetic(backend, quad, ".core.__SUBF");
    }
    if (s == "f16") return withFixedQuad(quad, [&](const Quad& q) { return subInt32(backend, q); });
    if (s == "i32" || s == "u32") return subInt32(backend, quad);
    if (s == "i16" || s == "u16") return subInt16(backend, quad);
    if (s == "i8" || s == "u8") return subInt8(backend, quad);
    return fail(ErrorCode::InvalidArgument);
  });
}

// ---- Comparisons ---------------------------------------------------------------------

namespace {

// The order of these values is the order of the routine tables in emitCompare, which are indexed
// by them. Moving one without the tables would call the wrong comparison.
enum class Cmp { ne, eq, ge, le, gt, lt };

// Looks at the first two letters, and every name that matches none of the others counts as lt.
Cmp compareOf(std::string_view name) {
  if (name.starts_with("ne")) return Cmp::ne;
  if (name.starts_with("eq")) return Cmp::eq;
  if (name.starts_with("ge")) return Cmp::ge;
  if (name.starts_with("le")) return Cmp::le;
  if (name.starts_with("gt")) return Cmp::gt;
  return Cmp::lt;
}

Result<AsmLines> compare32(BackendContext& backend, const Quad& quad, Cmp op, bool isSigned) {
  if (op == Cmp::eq || op == Cmp::ne) {
    auto out = emit32BinaryCall(backend, quad, ".core.__EQ32", false);
    if (!out) return out;
    if (op == Cmp::ne) {
      // Takes off the "push af" written by emit32BinaryCall so that the result can be inverted
      // first: "sub 1" borrows when A is 0, and "sbc a, a" turns that borrow into 255 and its
      // absence into 0.
      out->pop_back();
      out->insert(out->end(), {"sub 1", "sbc a, a", "push af"});
    }
    return out;
  }
  std::string_view left = quad.operands[1], right = quad.operands[2];
  bool swap = !left.empty() && !isTemp(left) && !isInt(left) && isTemp(right);
  auto out = loadOperand32(backend, left, right, swap);
  if (!out) return out;
  auto call = [&](std::string_view r) { return appendCall(backend, *out, r); };
  Status ok;
  if (isSigned) {
    switch (op) {
      // Greater-or-equal is computed as not less, and greater below as not less-or-equal. The
      // inverting lines are appended even if the call failed, but the check after the switch then
      // discards the list.
      case Cmp::ge: ok = call(".core.__LTI32"), out->insert(out->end(), {"sub 1", "sbc a, a"}); break;
      case Cmp::le: ok = call(".core.__LEI32"); break;
      case Cmp::gt: ok = call(".core.__LEI32"), out->insert(out->end(), {"sub 1", "sbc a, a"}); break;
      default: ok = call(".core.__LTI32"); break;
    }
  } else {
    switch (op) {
      case Cmp::ge: ok = call(".core.__SUB32"), out->insert(out->end(), {"ccf", "sbc a, a"}); break;
      case Cmp::le:
        // The registers hold the right operand and the stack the left, so this forms right - left,
        // low words first. No borrow means left <= right: for 5 and 5 the carry is clear, "ccf"
        // sets it, and A becomes 255.
        out->insert(out->end(), {"pop bc", "or a", "sbc hl, bc", "ex de, hl", "pop de", "sbc hl, de", "ccf", "sbc a, a"});
        break;
      case Cmp::gt:
        // The same right - left as above without the "ccf": a borrow means that the left operand
        // is the larger.
        out->insert(out->end(), {"pop bc", "or a", "sbc hl, bc", "ex de, hl", "pop de", "sbc hl, de", "sbc a, a"});
        break;
      default: ok = call(".core.__SUB32"), out->push_back("sbc a, a"); break;
    }
  }
  if (!ok) return fail(ok.error());
  out->push_back("push af");
  return out;
}

Result<AsmLines> compare16(BackendContext& backend, const Quad& quad, Cmp op, bool isSigned) {
  bool swap = false;
  std::string_view routine;
  AsmLines tail;
  switch (op) {
    // The two halves of the difference are merged, so A is nonzero exactly when the operands
    // differ; the value is not brought to 255.
    case Cmp::ne: tail = {"or a", "sbc hl, de", "ld a, h", "or l"}; break;
    case Cmp::eq: routine = ".core.__EQ16"; break;
    // Signed values use the less-or-equal routine with the operands exchanged, as a >= b is b <=
    // a. Unsigned values keep their order and test for no borrow in left - right.
    case Cmp::ge:
      swap = isSigned;
      if (isSigned) routine = ".core.__LEI16";
      else tail = {"or a", "sbc hl, de", "ccf", "sbc a, a"};
      break;
    case Cmp::le:
      // The unsigned form exchanges the operands and asks for no borrow in right - left, while the
      // signed routine takes them as they stand.
      swap = !isSigned;
      if (isSigned) routine = ".core.__LEI16";
      else tail = {"or a", "sbc hl, de", "ccf", "sbc a, a"};
      break;
    case Cmp::gt:
      swap = true;
      if (isSigned) routine = ".core.__LTI16";
      else tail = {"or a", "sbc hl, de", "sbc a, a"};
      break;
    case Cmp::lt:
      if (isSigned) routine = ".core.__LTI16";
      else tail = {"or a", "sbc hl, de", "sbc a, a"};
      break;
  }
  auto out = loadOperand16(backend, quad.operands[1], quad.operands[2], swap);
  if (!out) return out;
  if (!routine.empty())
    if (auto ok = appendCall(backend, *out, routine); !ok) return fail(ok.error());
  appendLines(*out, tail);
  out->push_back("push af");
  return out;
}

Result<AsmLines> compare8(BackendContext& backend, const Quad& quad, Cmp op, bool isSigned) {
  // These tests can use a literal on the right directly. Less, less-or-equal, greater and the
  // signed orderings always load both operands.
  bool constantForm = op == Cmp::ne || op == Cmp::eq || (op == Cmp::ge && !isSigned);
  if (constantForm) {
    if (auto c = readIntegerOperand(quad.operands[2])) {
      auto out = loadOperand8(backend, quad.operands[1]);
      if (!out) return out;
      auto n = static_cast<std::uint64_t>(*c) & 0xFF;
      if (op == Cmp::ge) {
        // Every unsigned value is at least 0, so "cp a" just clears the carry and the next two
        // lines give 255. For n = 5 a value of 4 borrows, and "ccf" turns that into false.
        out->push_back(n == 0 ? "cp a" : formatSubImmediate(static_cast<std::int64_t>(n)));
        out->insert(out->end(), {"ccf", "sbc a, a"});
      } else {
        // After this A is zero exactly when the value equals the literal, which is already the
        // answer for ne. For eq the next line inverts it, so 5 against 5 gives 0 and then 255.
        if (n == 1) out->push_back("dec a");
        else if (n != 0) out->push_back(formatSubImmediate(static_cast<std::int64_t>(n)));
        if (op == Cmp::eq) out->insert(out->end(), {"sub 1", "sbc a, a"});
      }
      out->push_back("push af");
      return out;
    }
  }
  bool swap = false;
  std::string_view routine;
  AsmLines tail;
  switch (op) {
    case Cmp::ne: tail = {"sub h"}; break;
    case Cmp::eq: tail = {"sub h", "sub 1", "sbc a, a"}; break;
    case Cmp::ge:
      swap = isSigned;
      if (isSigned) routine = ".core.__LEI8";
      else tail = {"sub h", "ccf", "sbc a, a"};
      break;
    case Cmp::le:
      swap = !isSigned;
      if (isSigned) routine = ".core.__LEI8";
      else tail = {"sub h", "ccf", "sbc a, a"};
      break;
    // Both forms test right < left after the exchange. The unsigned one needs just the borrow, so
    // "cp h" is enough and A is rebuilt from the carry.
    case Cmp::gt:
      swap = true;
      if (isSigned) routine = ".core.__LTI8";
      else tail = {"cp h", "sbc a, a"};
      break;
    case Cmp::lt:
      if (isSigned) routine = ".core.__LTI8";
      else tail = {"cp h", "sbc a, a"};
      break;
  }
  auto out = loadOperand8(backend, quad.operands[1], quad.operands[2], swap);
  if (!out) return out;
  if (!routine.empty())
    if (auto ok = appendCall(backend, *out, routine); !ok) return fail(ok.error());
  appendLines(*out, tail);
  out->push_back("push af");
  return out;
}

}  // namespace

Result<AsmLines> emitCompare(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = need3(quad); !ok) return fail(ok.error());
    Cmp op = compareOf(quad.name);
    // The operator part of the name is two letters long, the same two that compareOf examined; the
    // rest is the type.
    std::string_view s = quadSuffix(quad, quad.name.substr(0, 2));
    if (s == "str") {
      auto load = loadStringOperands(backend, quad.operands[1], quad.operands[2], false);
      if (!load) return fail(load.error());
      AsmLines out = std::move(load->lines);
      // Routine labels are static texts: the used-label set keeps views of them.
      static constexpr std::string_view kStr[] = {".core.__STRNE", ".core.__STREQ", ".core.__STRGE",
                                                  ".core.__STRLE", ".core.__STRGT", ".core.__STRLT"};
      if (auto ok = appendCall(backend, out, kStr[static_cast<int>(op)]); !ok) return fail(ok.error());
      out.push_back("push af");
      return out;
    }
    if (s == "f") {
      static constexpr std::string_view kF[] = {".core.__NEF", ".core.__EQF", ".core.__GEF",
                                                ".core.__LEF", ".core.__GTF", ".core.__LTF"};
      return emitFloatBinaryCall(backend, quad, kF[static_cast<int>(op)]);
    }
    // Fixed-point values compare like signed 32-bit integers once both sides have the same scale,
    // so converted literals can share that code.
    if (s == "f16") return withFixedQuad(quad, [&](const Quad& q) { return compare32(backend, q, op, true); });
    // The first letter of the suffix decides the signedness, which matters for the orderings; eq
    // and ne ignore it.
    if (s == "i32" || s == "u32") return compare32(backend, quad, op, s[0] == 'i');
    if (s == "i16" || s == "u16") return compare16(backend, quad, op, s[0] == 'i');
    if (s == "i8" || s == "u8") return compare8(backend, quad, op, s[0] == 'i');
    return fail(ErrorCode::InvalidArgument);
  });
}

}  // namespace mvn
