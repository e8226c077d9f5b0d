// Labels, origin, port I/O, function frames, calls, parameters, returns and
// jumps.
#include <cmath>

#include "codegen/emit_common.h"

namespace mvn {

namespace {

// Compares whole strings, so a suffix with a trailing "s" for a short jump is unknown here.
// quadSuffix relies on that to find the letter it must cut.
bool knownSuffix(std::string_view s) {
  static constexpr std::string_view kSuffixes[] = {"i8", "u8", "i16", "u16", "i32", "u32", "f16", "f", "str", "record"};
  for (auto k : kSuffixes)
    if (s == k) return true;
  return false;
}

// A missing operand reads as empty text, so optional operands can be tested without checking the
// count first.
std::string_view operand(const Quad& quad, std::size_t i) { return i < quad.operands.size() ? quad.operands[i] : ""; }

}  // namespace

// Cuts as many characters as `base` has, without checking that the name begins with it, so the
// caller must pass the right one. From "jzerou8s" with "jzero" it gets "u8s", which is unknown and
// becomes "u8". The result is a view into the quad's name and lasts no longer than that text.
std::string_view quadSuffix(const Quad& quad, std::string_view base) {
  std::string_view s = quad.name.substr(std::min(base.size(), quad.name.size()));
  if (!knownSuffix(s) && s.ends_with('s')) s.remove_suffix(1);
  return s;
}

// The choice holds for the whole backend, so code that frees strings should ask here and not name
// a routine itself.
std::string_view freeRoutine(const BackendContext& backend) {
  return backend.cow_strings ? ".core.__COW_FREE" : ".core.__MEM_FREE";
}

// The requirement comes first, so when it fails `out` has gained no line.
Status appendCall(BackendContext& backend, AsmLines& out, std::string_view routine) {
  if (auto ok = requireRuntime(backend, routine); !ok) return ok;
  out.push_back(formatCall(backend, routine));
  return {};
}

// ---- Labels, origin, ports ----------------------------------------------------------

Result<AsmLines> emitIn(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 1); !ok) return fail(ok.error());
    auto out = loadOperand16(backend, quad.operands[0]);
    if (!out) return out;
    // "in a, (c)" puts all of BC on the address bus, so the full 16-bit port number has to be in
    // BC. The byte read is left on the stack as the high half of AF.
    out->insert(out->end(), {"ld b, h", "ld c, l", "in a, (c)", "push af"});
    return out;
  });
}

Result<AsmLines> emitOut(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 2); !ok) return fail(ok.error());
    // The value is loaded into A before the port is loaded through HL, so the port's load lines
    // must leave A alone.
    auto out = loadOperand8(backend, quad.operands[1]);
    if (!out) return out;
    auto port = loadOperand16(backend, quad.operands[0]);
    if (!port) return port;
    appendLines(*out, *port);
    out->insert(out->end(), {"ld b, h", "ld c, l", "out (c), a"});
    return out;
  });
}

Result<AsmLines> emitDeflabel(BackendContext&, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 2); !ok) return fail(ok.error());
    return AsmLines{std::string(quad.operands[0]) + " EQU " + std::string(quad.operands[1])};
  });
}

Result<AsmLines> emitLabel(BackendContext&, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 1); !ok) return fail(ok.error());
    return AsmLines{formatLabelLine(quad.operands[0])};
  });
}

Result<AsmLines> emitOrg(BackendContext&, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 1); !ok) return fail(ok.error());
    return AsmLines{"org " + std::string(quad.operands[0])};
  });
}

// ---- Function frames ---------------------------------------------------------------

Result<AsmLines> emitEnter(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 1); !ok) return fail(ok.error());
    // Such a routine gets no frame at all. emitLeave knows the same word and answers it with a
    // bare "ret", so both quads of a function must agree on it.
    if (quad.operands[0] == "__fastcall__") return AsmLines{};
    auto n = readIntegerOperand(quad.operands[0]);
    if (!n || *n < 0 || *n > 65535) return fail(ErrorCode::InvalidArgument);
    const std::string ix(backend.frameRegister);
    // The caller's frame register is saved, and the new one points at the saved copy. The return
    // address is then at offset 2, stack parameters start at offset 4, and locals lie at negative
    // offsets.
    AsmLines out{formatPushLine(ix), "ld " + ix + ", 0", "add " + ix + ", sp"};
    if (*n == 0) return out;
    // Small frames are zeroed by pushing 0. For 5 bytes that is two pushes, then a third whose
    // lowest byte "inc sp" gives back: 4 + 2 - 1 = 5.
    if (*n <= 6) {
      out.push_back("ld hl, 0");
      for (std::int64_t i = 0; i < *n / 2; ++i) out.push_back("push hl");
      if (*n % 2) out.insert(out.end(), {"push hl", "inc sp"});
      return out;
    }
    // SP moves down before the area is filled, so an interrupt cannot push into it. One 0 is
    // written at the bottom, and LDIR copies each byte to the next address, which spreads it
    // upwards. For 10 bytes BC is 9. BC cannot be 0 here, which LDIR would take as 64 KiB, since
    // frames of up to 6 bytes have been dealt with above.
    out.insert(out.end(), {formatLdHlNumberLine(-*n), "add hl, sp", "ld sp, hl", "ld (hl), 0",
                           formatLdBcNumberLine(*n - 1), "ld d, h", "ld e, l", "inc de", "ldir"});
    return out;
  });
}

// A FASTCALL routine with a frame: its register argument goes under the return
// address, where a caller of the stack convention would have pushed it, so the
// body and "leave" see the frame of the same routine without FASTCALL. The
// argument's registers are kept for an ASM block at the top of the body.
Result<AsmLines> emitFastcallEntry(BackendContext&, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 1); !ok) return fail(ok.error());
    std::string_view suffix = quad.operands[0];
    // The return address is popped into a register pair that the argument does not use: HL here,
    // BC for 32 bits, DE for 16 bits. The push order must stay the same as in emitParam, or the
    // body would find the bytes at other offsets.
    if (suffix == "f") return AsmLines{"pop hl", "push bc", "push de", "push af", "push hl"};
    if (suffix == "f16" || suffix == "i32" || suffix == "u32") return AsmLines{"pop bc", "push de", "push hl", "push bc"};
    if (suffix == "i16" || suffix == "u16") return AsmLines{"pop de", "push hl", "push de"};
    if (suffix == "i8" || suffix == "u8") return AsmLines{"pop hl", "push af", "push hl"};
    return fail(ErrorCode::InvalidArgument);
  });
}

Result<AsmLines> emitLeave(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  // The operand is the number of parameter bytes to drop from the caller's stack, not the size of
  // the locals. Those go when SP is set back to the frame register. Stack work is done between two
  // EXX, so a result in BC, DE or HL survives, and A is not touched.
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 1); !ok) return fail(ok.error());
    if (quad.operands[0] == "__fastcall__") return AsmLines{"ret"};
    auto n = readIntegerOperand(quad.operands[0]);
    if (!n || *n < 0 || *n > 65535) return fail(ErrorCode::InvalidArgument);
    const std::string ix(backend.frameRegister);
    AsmLines out{formatLoadSpFromRegister(ix), formatPopLine(ix)};
    if (*n == 0) {
      out.push_back("ret");
      return out;
    }
    if (*n == 1) {
      // A lone byte cannot be a parameter; drop it like an odd remainder.
      out.insert(out.end(), {"exx", "pop hl", "inc sp", "push hl", "exx", "ret"});
      return out;
    }
    // The return address is held in HL while the parameters are popped, all but the last word.
    // That word is overwritten with the return address, which "ret" then consumes. For 5 bytes:
    // one "pop bc" drops 2, "inc sp" drops 1, and the overwritten word accounts for the other 2.
    if (*n <= 11) {
      out.insert(out.end(), {"exx", "pop hl"});
      for (std::int64_t i = 0; i < *n / 2 - 1; ++i) out.push_back("pop bc");
      if (*n % 2) out.push_back("inc sp");
      out.insert(out.end(), {"ex (sp), hl", "exx", "ret"});
      return out;
    }
    // The lines collected so far are dropped because the shared exit restores SP and the frame
    // register itself. It needs only the byte count in the alternate HL.
    out.clear();
    out.insert(out.end(), {"exx", formatLdHlNumberLine(*n)});
    // The exit body has a fixed label and may be emitted once per backend. The first large frame
    // carries it, and later ones jump to it. The flag must therefore outlive the single function.
    if (backend.exitRoutineEmitted) {
      out.push_back("jp __EXIT_FUNCTION");
      return out;
    }
    backend.exitRoutineEmitted = true;
    out.insert(out.end(), {"__EXIT_FUNCTION:", formatLoadSpFromRegister(ix), formatPopLine(ix), "pop de",
                           "add hl, sp", "ld sp, hl", "push de", "exx", "ret"});
    return out;
  });
}

// ---- Calls, parameters and returns -------------------------------------------------

Result<AsmLines> emitCall(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 1); !ok) return fail(ok.error());
    AsmLines out{formatCall(backend, quad.operands[0])};
    // A third operand labels the return address, ahead of the pushed result.
    if (!operand(quad, 2).empty()) out.push_back(formatLabelLine(quad.operands[2]));
    // Operand 1 is the result size in bytes, and no number or a 0 pushes nothing. Sizes are
    // rounded up to whole register pairs: 1 takes a word, 3 takes 4 bytes, and 5 or more take 6.
    // The order of the pushes matches emitParam.
    if (auto s = readIntegerOperand(operand(quad, 1))) {
      if (*s == 1) out.push_back("push af");
      else if (*s == 2) out.push_back("push hl");
      else if (*s == 3 || *s == 4) out.insert(out.end(), {"push de", "push hl"});
      else if (*s >= 5) out.insert(out.end(), {"push bc", "push de", "push af"});
    }
    return out;
  });
}

namespace {

// The value of a typed quad into its result registers.
Result<AsmLines> loadTyped(BackendContext& backend, std::string_view suffix, std::string_view v) {
  // Results arrive in A, BC and DE for "f", in DE and HL for the 32-bit kinds, in HL for 16 bits
  // and in A for 8 bits. Strings and records are refused, so callers that accept them must branch
  // off before they get here.
  if (suffix == "f") return loadFloatOperand(backend, v);
  if (suffix == "f16") return loadFixedOperand(backend, v);
  if (suffix == "i32" || suffix == "u32") return loadOperand32(backend, v);
  if (suffix == "i16" || suffix == "u16") return loadOperand16(backend, v);
  if (suffix == "i8" || suffix == "u8") return loadOperand8(backend, v);
  return fail(ErrorCode::InvalidArgument);
}

}  // namespace

Result<AsmLines> emitRet(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    // "ret" with only a label is the plain jump.
    if (quad.name == "ret") {
      if (auto ok = needOperands(quad, 1); !ok) return fail(ok.error());
      return AsmLines{formatJumpLine(quad.operands[0])};
    }
    if (auto ok = needOperands(quad, 2); !ok) return fail(ok.error());
    std::string_view suffix = quadSuffix(quad, "ret");
    std::string_view v = quad.operands[0];
    AsmLines out;
    std::string_view marker;
    if (suffix == "str" || suffix == "record") {
      auto load = loadStringOperands(backend, v, std::nullopt, true);
      if (!load) return fail(load.error());
      out = std::move(load->lines);
      // A value that is already a temporary passes to the caller as it is. Anything else first
      // goes through a runtime call, since its variable or literal keeps its own hold on the data
      // after the return.
      if (!load->firstOwned)
        if (auto ok = appendCall(backend, out, suffix == "str" ? ".core.__LOADSTR" : ".core.__COW_RETAIN"); !ok)
          return fail(ok.error());
      marker = "#pragma opt require hl";
    } else {
      auto load = loadTyped(backend, suffix, v);
      if (!load) return load;
      out = std::move(*load);
      if (suffix == "f") marker = "#pragma opt require a,bc,de";
      else if (suffix == "f16" || suffix == "i32" || suffix == "u32") marker = "#pragma opt require hl,de";
      else if (suffix == "i16" || suffix == "u16") marker = "#pragma opt require hl";
      else marker = "#pragma opt require a";
    }
    // The line names the registers that carry the result over the jump. Each list must agree with
    // the registers that loadTyped, or the string load, fills for that suffix.
    out.emplace_back(marker);
    out.push_back(formatJumpLine(quad.operands[1]));
    return out;
  });
}

Result<AsmLines> emitParam(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 1); !ok) return fail(ok.error());
    std::string_view suffix = quadSuffix(quad, "param");
    std::string_view v = quad.operands[0];
    if (suffix == "str") {
      auto load = loadStringOperands(backend, v, std::nullopt, true);
      if (!load) return fail(load.error());
      AsmLines out = std::move(load->lines);
      // Operands starting with "#" or "_" are not temporaries, so they go through __LOADSTR before
      // the push. Other operands are pushed just as they were loaded.
      if (!v.empty() && (v[0] == '#' || v[0] == '_'))
        if (auto ok = appendCall(backend, out, ".core.__LOADSTR"); !ok) return fail(ok.error());
      out.push_back("push hl");
      return out;
    }
    auto load = loadTyped(backend, suffix, v);
    if (!load) return load;
    // The last push ends up at the lowest address. A byte travels as the high half of AF: as the
    // parameter nearest the frame register it takes offsets 4 and 5, with the value at 5 and the
    // flags at 4.
    if (suffix == "f") load->insert(load->end(), {"push bc", "push de", "push af"});
    else if (suffix == "f16" || suffix == "i32" || suffix == "u32") load->insert(load->end(), {"push de", "push hl"});
    else if (suffix == "i16" || suffix == "u16") load->push_back("push hl");
    else load->push_back("push af");
    return load;
  });
}

// Counterpart of emitParam for an argument passed in registers: the same loads, but no push, so
// the call has to follow before anything changes those registers.
Result<AsmLines> emitFparam(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 1); !ok) return fail(ok.error());
    std::string_view suffix = quadSuffix(quad, "fparam");
    if (suffix == "str") {
      auto load = loadStringOperands(backend, quad.operands[0], std::nullopt, false);
      if (!load) return fail(load.error());
      return std::move(load->lines);
    }
    return loadTyped(backend, suffix, quad.operands[0]);
  });
}

// PRINT of a string that is no temporary (a literal, a global): nothing to
// release afterwards, so the pair "fparamstr" + call of .core.__PRINTSTR becomes
// the string's address in HL and a call of the printing loop itself. The
// release routine, and with it the heap, then stays out of a program that
// never frees a string. No lines when the pair is not of that kind.
Result<std::optional<AsmLines>> emitPrintOfKeptString(BackendContext& backend, const Quad& fparam,
                                                      const Quad& call) {
  // An empty optional tells the caller to translate both quads in the usual way. That is different
  // from a failure, and the backend has not been changed at that point.
  try {
    static constexpr std::string_view kPrintStr = ".core.__PRINTSTR";
    static constexpr std::string_view kPrintString = ".core.__PRINT_STRING";
    if (fparam.name != "fparamstr" || fparam.operands.size() != 1 || call.name != "call" ||
        call.operands.empty() || call.operands[0] != kPrintStr || isOwnedStringOperand(fparam.operands[0]))
      return std::optional<AsmLines>{};
    // Only a call that pushes no result can be replaced. A nonzero size would need a push that the
    // lines below do not contain.
    if (auto s = readIntegerOperand(operand(call, 1)); s && *s != 0) return std::optional<AsmLines>{};
    auto load = loadStringOperands(backend, fparam.operands[0], std::nullopt, true);
    if (!load) return fail(load.error());
    AsmLines out = std::move(load->lines);
    out.push_back(formatCall(backend, kPrintString));
    if (auto ok = requireRuntimeLabel(backend, kPrintString); !ok) return fail(ok.error());
    // The translator counted the call of .core.__PRINTSTR; it is gone.
    if (auto file = runtimeLibraryFile(kPrintStr)) {
      // The count belongs to the library file, and one use of it has gone. Going from 2 to 1 keeps
      // the label in use; going from 1 to 0 erases it. The test for more than 0 keeps the count
      // from dropping below zero.
      auto it = backend.requiredFiles.find(*file);
      if (it != backend.requiredFiles.end() && it->second > 0 && --it->second == 0)
        backend.usedRuntimeLabels.erase(kPrintStr);
    }
    return std::optional<AsmLines>{std::move(out)};
  } catch (const std::bad_alloc&) {
    return fail(ErrorCode::OutOfMemory);
  }
}

// ---- Jumps ---------------------------------------------------------------------------

Result<AsmLines> toShortJump(AsmLines lines) {
  // No lines means that a constant condition removed the jump, which is a valid result. Otherwise
  // the jump must be the last line, as only that one is rewritten: "jp nz, L" becomes "jps nz, L".
  // Any other last line is an error.
  if (lines.empty()) return lines;
  std::string& last = lines.back();
  if (!last.starts_with("jp ")) return fail(ErrorCode::InvalidArgument);
  last = "jps " + last.substr(3);
  return lines;
}

// Expects the temporaries on the stack and the result to be kept in HL. With one string, the
// exchange puts the result in its place and brings the string to HL for the call. With two, the
// result takes the slot of the lower string, which is freed first, and the upper one is put back
// on top until its turn. The calls do not keep flags, so test the result only afterwards.
Result<AsmLines> releaseStringTemps(BackendContext& backend, bool firstOwned, bool secondOwned) {
  return guardResult([&]() -> Result<AsmLines> {
    AsmLines out;
    std::string_view free = freeRoutine(backend);
    if (firstOwned && secondOwned) {
      out.insert(out.end(), {"pop de", "ex (sp), hl", "push de"});
      if (auto ok = appendCall(backend, out, free); !ok) return fail(ok.error());
      out.push_back("pop hl");
      if (auto ok = appendCall(backend, out, free); !ok) return fail(ok.error());
      out.push_back("pop hl");
    } else if (firstOwned || secondOwned) {
      out.push_back("ex (sp), hl");
      if (auto ok = appendCall(backend, out, free); !ok) return fail(ok.error());
      out.push_back("pop hl");
    }
    return out;
  });
}

Result<AsmLines> emitJump(BackendContext&, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 1); !ok) return fail(ok.error());
    return AsmLines{formatJumpLine(quad.operands[0])};
  });
}

Result<AsmLines> emitJumps(BackendContext&, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 1); !ok) return fail(ok.error());
    return toShortJump(AsmLines{formatJumpLine(quad.operands[0])});
  });
}

namespace {

bool isFloatSuffix(std::string_view s) { return s == "f" || s == "f16"; }

Result<AsmLines> finishJump(const Quad& quad, AsmLines lines) {
  // A final "s" in the quad's name asks for the short form. Lines handed in here must end with the
  // jump or be empty, as toShortJump demands.
  if (quad.name.ends_with('s') && !quad.name.ends_with("str")) return toShortJump(std::move(lines));
  return lines;
}

}  // namespace

Result<AsmLines> emitJgezero(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 2); !ok) return fail(ok.error());
    std::string_view suffix = quadSuffix(quad, "jgezero");
    // The first character of the suffix is read further down, so an empty one has to be turned
    // away here.
    if (suffix.empty()) return fail(ErrorCode::InvalidArgument);
    std::string_view v = quad.operands[0];
    const std::string& label = std::string(quad.operands[1]);
    // A constant of this type is settled now only if the jump is taken. A negative one goes on to
    // the test at run time, and so does every "f" value.
    if (suffix == "f16") {
      if (auto x = readNumberOperand(v); x && *x >= 0) return AsmLines{formatJumpLine(label)};
    } else if (suffix != "f") {
      if (auto n = readIntegerOperand(v)) {
        // A negative constant of a signed type never jumps, so the quad yields no lines at all.
        // Any other integer constant becomes a plain jump.
        if (suffix[0] == 'i' && *n < 0) return AsmLines{};
        return AsmLines{formatJumpLine(label)};
      }
    }
    auto load = loadTyped(backend, suffix, v);
    if (!load) return load;
    AsmLines out = std::move(*load);
    // An unsigned value is never below 0, so the jump needs no test. The load lines are kept, so
    // whatever they do besides filling registers still happens.
    if (suffix[0] == 'u') {
      out.push_back(formatJumpLine(label));
      return out;
    }
    // Adding a value to itself moves its top bit into the carry, so "no carry" means not negative.
    // As an i8, -1 is 0xFF and sets the carry, while 0 does not and jumps. The sign is in bit 7 of
    // E for "f" and of D for the 32-bit kinds.
    if (suffix == "f") out.insert(out.end(), {"ld a, e", "add a, a"});
    else if (suffix == "f16" || suffix == "i32") out.insert(out.end(), {"ld a, d", "add a, a"});
    else if (suffix == "i16") out.push_back("add hl, hl");
    else out.push_back("add a, a");
    out.push_back(formatJpNc(label));
    return out;
  });
}

namespace {

// Only a temporary string is freed after its length is taken: a "$" operand is
// a local's string held by reference and a "#" operand a literal's data.
Result<AsmLines> emitStringZeroJump(BackendContext& backend, const Quad& quad, bool jumpIfZero) {
  auto load = loadStringOperands(backend, quad.operands[0], std::nullopt, true);
  if (!load) return fail(load.error());
  AsmLines out = std::move(load->lines);
  // The call replaces HL with the length, so the address must be on the stack first for
  // releaseStringTemps to find.
  if (load->firstOwned) out.push_back("push hl");
  if (auto ok = appendCall(backend, out, ".core.__STRLEN"); !ok) return fail(ok.error());
  auto release = releaseStringTemps(backend, load->firstOwned, false);
  if (!release) return release;
  appendLines(out, *release);
  // The length is tested only after the release, because the calls in it would destroy the flags.
  out.insert(out.end(), {"ld a, h", "or l"});
  out.push_back(jumpIfZero ? formatJpZ(quad.operands[1]) : formatJpNz(quad.operands[1]));
  return out;
}

Result<AsmLines> emitZeroJump(BackendContext& backend, const Quad& quad, std::string_view base, bool jumpIfZero) {
  if (auto ok = needOperands(quad, 2); !ok) return fail(ok.error());
  std::string_view suffix = quadSuffix(quad, base);
  if (suffix == "str") return emitStringZeroJump(backend, quad, jumpIfZero);
  std::string_view v = quad.operands[0];
  // Unset means that the value is known only at run time. A constant NaN counts as not zero,
  // although it is not read as a number.
  std::optional<bool> constantZero;
  if (isFloatSuffix(suffix)) {
    if (auto x = readNumberOperand(v)) constantZero = *x == 0.0;
    else if (v == "nan" || v == "NaN" || v == "-nan") constantZero = false;
  } else if (auto n = readIntegerOperand(v)) {
    constantZero = *n == 0;
  }
  if (constantZero) {
    AsmLines out;
    // The jump stays only if the constant meets the condition. With jzero, 0 gives a plain jump
    // and 5 gives no lines, so the program runs on into the next quad.
    if (*constantZero == jumpIfZero) out.push_back(formatJumpLine(quad.operands[1]));
    return finishJump(quad, std::move(out));
  }
  auto load = loadTyped(backend, suffix, v);
  if (!load) return load;
  AsmLines out = std::move(*load);
  // All bytes of the value are OR-ed into A, and Z is set only if every one of them is 0. For "f"
  // the first byte is in A already. The value in A is lost, so nothing may rely on it after the
  // jump.
  if (suffix == "f") out.insert(out.end(), {"or e", "or d", "or c", "or b"});
  else if (suffix == "f16" || suffix == "i32" || suffix == "u32")
    out.insert(out.end(), {"ld a, h", "or l", "or e", "or d"});
  else if (suffix == "i16" || suffix == "u16") out.insert(out.end(), {"ld a, h", "or l"});
  else out.push_back("or a");
  out.push_back(jumpIfZero ? formatJpZ(quad.operands[1]) : formatJpNz(quad.operands[1]));
  return finishJump(quad, std::move(out));
}

}  // namespace

Result<AsmLines> emitJnzero(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&] { return emitZeroJump(backend, quad, "jnzero", false); });
}

Result<AsmLines> emitJzero(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&] { return emitZeroJump(backend, quad, "jzero", true); });
}

Result<AsmLines> emitLenstr(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 2); !ok) return fail(ok.error());
    auto load = loadStringOperands(backend, quad.operands[1], std::nullopt, true);
    if (!load) return fail(load.error());
    AsmLines out = std::move(load->lines);
    // The same order as in the string jumps: keep the temporary, take the length, release. The
    // length must be pushed last, since releaseStringTemps expects the temporary on top of the
    // stack. The result stays there as a word, and operand 0 is not written.
    if (load->firstOwned) out.push_back("push hl");
    if (auto ok = appendCall(backend, out, ".core.__STRLEN"); !ok) return fail(ok.error());
    auto release = releaseStringTemps(backend, load->firstOwned, false);
    if (!release) return release;
    appendLines(out, *release);
    out.push_back("push hl");
    return out;
  });
}

}  // namespace mvn
