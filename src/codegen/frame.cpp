// The program frame: origin, start-up and exit code per architecture, the
// initialisation calls and the user-data and heap epilogue.
#include <algorithm>

#include "codegen/codegen.h"
#include "codegen/emit_common.h"

namespace mvn {

AsmLines emitInitCalls(const std::set<std::string_view>& initRoutines) {
  // std::set orders by bytes already.
  AsmLines out;
  // These are plain calls, without the far-call choice that formatCall makes. The sorted order
  // makes the output the same from run to run.
  for (auto name : initRoutines) out.push_back(formatPlainCall(name));
  return out;
}

namespace {

// The heap is emitted if one of the listed runtime files is required, or if the memory initialiser
// appears among the initialisation calls or the used labels. Another runtime file that needs the
// heap has to be added to the list, unless it brings in __MEM_INIT.
bool heapNeeded(const BackendContext& backend, const std::set<std::string_view>& initRoutines) {
  static constexpr std::string_view kHeapFiles[] = {"mem/alloc.asm", "loadstr.asm", "storestr2.asm", "storestr.asm",
                                                    "strcat.asm",    "strcpy.asm",  "string.asm",    "strslice.asm"};
  for (auto f : kHeapFiles)
    if (backend.requiredFiles.contains(f)) return true;
  return initRoutines.contains(".core.__MEM_INIT") || backend.usedRuntimeLabels.contains(".core.__MEM_INIT");
}

}  // namespace

// Opens the user data with its label and, if needed, the heap. The length is only an expression on
// .core.MARVEN_USER_DATA_END, so that label must follow the data in the finished program.
AsmLines emitDataEpilogue(const BackendContext& backend, const std::set<std::string_view>& initRoutines) {
  AsmLines out;
  out.push_back(".core.MARVEN_USER_DATA:");
  if (heapNeeded(backend, initRoutines)) {
    // One list entry holds two text lines here, the comment and the definition, so the number of
    // entries is not the number of assembly lines.
    out.push_back("; Defines HEAP SIZE\n" + std::string(backend.heapSizeLabel) + " EQU " +
                  std::to_string(backend.heapSize));
    // A fixed address only defines a symbol and reserves nothing. Otherwise the label and DEFS
    // place the heap inside the user data, where its size counts towards the length.
    if (backend.heapAddress) {
      out.push_back("; Defines HEAP ADDRESS\n" + std::string(backend.heapLabel) + " EQU " +
                    std::to_string(*backend.heapAddress));
    } else {
      out.push_back(formatLabelLine(backend.heapLabel));
      out.push_back("DEFS " + std::to_string(backend.heapSize));
    }
  }
  out.push_back(
      "; Defines USER DATA Length in bytes\n.core.MARVEN_USER_DATA_LEN EQU .core.MARVEN_USER_DATA_END - "
      ".core.MARVEN_USER_DATA");
  out.push_back(".core.__LABEL__.MARVEN_USER_DATA_LEN EQU .core.MARVEN_USER_DATA_LEN");
  out.push_back(".core.__LABEL__.MARVEN_USER_DATA EQU .core.MARVEN_USER_DATA");
  return out;
}

namespace {

void append(AsmLines& out, const AsmLines& more) { out.insert(out.end(), more.begin(), more.end()); }
void appendLoadSp(AsmLines& out, const BackendContext& backend) {
  if (auto sp = formatLoadSpLine(backend)) out.push_back(*sp);
}

// A headerless frame still jumps over the user data that follows it, which
// would otherwise run as code.
AsmLines defaultFrame(const BackendContext& backend, const std::set<std::string_view>& initRoutines) {
  AsmLines d = emitDataEpilogue(backend, initRoutines);
  AsmLines out{formatOrgLine(backend.org), formatStartLabel()};
  if (!backend.headerless) {
    // The registers are pushed before SP is saved, so the saved SP points at them and emitEnd can
    // pop them in reverse. The pair of "exx" reaches the alternate HL and switches back.
    out.insert(out.end(), {"di", "push ix", "push iy", "exx", "push hl", "exx", formatSaveSpLine()});
    // Replacing SP must follow the save above, and it happens while interrupts are off, so none
    // can use the stack halfway through the change.
    appendLoadSp(out, backend);
    out.push_back("ei");
    append(out, emitInitCalls(initRoutines));
    // The two zero bytes are the storage that the "ld (.core.__CALL_BACK__), sp" line writes to.
    // They stand behind the jump so that they are not run as code.
    out.insert(out.end(), {formatJumpToMain(), formatCallBackLabel(), "DEFW 0"});
  } else {
    out.push_back(formatJumpToMain());
  }
  append(out, d);
  return out;
}

}  // namespace

Result<AsmLines> emitProgramFrame(BackendContext& backend, TextPool& texts,
                                  const std::set<std::string_view>& initRoutines) {
  // An architecture with its own start-up function replaces the default frame entirely.
  if (backend.arch && backend.arch->startup) return backend.arch->startup(backend, texts, initRoutines);
  return guardAlloc([&] { return defaultFrame(backend, initRoutines); });
}

Result<AsmLines> emitStart128k(BackendContext& backend, TextPool&, const std::set<std::string_view>& initRoutines) {
  return guardAlloc([&] {
    AsmLines d = emitDataEpilogue(backend, initRoutines);
    AsmLines out{formatOrgLine(backend.org), formatStartLabel()};
    if (!backend.headerless) {
      // SP is stored twice: before the pushes, for the final return, and after them, for popping
      // the registers.
      out.insert(out.end(), {"di", "ld   (.core.__SP_ON_ENTRY__), sp", "push ix", "push iy", "exx", "push hl", "exx",
                             formatSaveSpLine()});
      appendLoadSp(out, backend);
      // The entry value is saved, then its low three bits are cleared and bit 4 is set: 7 becomes
      // 16. The result goes to memory and to the port from the same A, so both agree before
      // interrupts are enabled again.
      out.insert(out.end(), {"ld   a, (23388)", "ld   (.core.__BANKM_ON_ENTRY__), a", "and  %11111000",
                             "or   %00010000", formatStoreBankm(), "ld   bc, $7FFD", "out  (c), a", "ei"});
      append(out, emitInitCalls(initRoutines));
      out.insert(out.end(), {formatJumpToMain(), formatCallBackLabel(), "DEFW 0", ".core.__BANKM_ON_ENTRY__:",
                             "DEFB 0", ".core.__SP_ON_ENTRY__:", "DEFW 0"});
    } else {
      out.push_back(formatJumpToMain());
    }
    append(out, d);
    return out;
  });
}

Result<AsmLines> emitStartZx81sd(BackendContext& backend, TextPool&, const std::set<std::string_view>& initRoutines) {
  return guardAlloc([&] {
    AsmLines d = emitDataEpilogue(backend, initRoutines);
    // Lays out fixed code at the restart addresses and then starts at 256, the target of the first
    // "jp $0100"; backend.org is not used here. The routine at $0038 loops until a bit under the
    // mask $7E reads as set, and keeps AF intact around that loop.
    AsmLines out{"org $0000", "jp $0100",  "org $0008", "di",        "halt",
                 "org $0010", "di",        "halt",      "org $0018", "di",
                 "halt",      "org $0020", "di",        "halt",      "org $0028",
                 "jp .core.FP_CALC_ENTRY", "org $0030", "di", "halt", "org $0038",
                 "push af",   ".core.__RST38_WAIT:", "in   a, ($AF)", "and  $7E", "jr   z, .core.__RST38_WAIT",
                 "pop  af",   "ret",       "org $0066", "retn",      "org 256",
                 formatStartLabel()};
    if (!backend.headerless) {
      // Each pair is the value for A and the number for B. "out (c), a" puts B on the upper half
      // of the port address, so the first pair sends 1 to port 0x09E7.
      static constexpr std::pair<int, int> kWrites[] = {{1, 9}, {2, 10}, {3, 11}, {4, 12}, {5, 13}, {7, 15}};
      for (auto [a, b] : kWrites)
        out.insert(out.end(), {"ld   b, " + std::to_string(b), "ld   a, " + std::to_string(a), "ld   c, 0xe7",
                               "out  (c), a"});
      out.push_back("ld   sp, 0x7fff");
      append(out, emitInitCalls(initRoutines));
      out.push_back("jp   .core.__MAIN_PROGRAM__");
    } else {
      out.push_back(formatJumpToMain());
    }
    append(out, d);
    return out;
  });
}

Result<AsmLines> emitStartNext(BackendContext& backend, TextPool&, const std::set<std::string_view>& initRoutines) {
  return guardAlloc([&] {
    AsmLines d = emitDataEpilogue(backend, initRoutines);
    AsmLines out{formatOrgLine(backend.org), formatStartLabel()};
    if (!backend.headerless) {
      out.push_back("di");
      // The increment makes the second register receive 33, the value after the 32 given to the
      // first.
      if (backend.splitModules) out.insert(out.end(), {"ld   a, 32", "nextreg $56, a", "inc  a", "nextreg $57, a"});
      // Only IY is pushed, which is why emitEndNext pops just that register. The push must come
      // before IY is overwritten.
      out.insert(out.end(), {"push iy", "ld iy, 0x5C3A  ; ZX Spectrum ROM variables address", formatSaveSpLine()});
      appendLoadSp(out, backend);
      out.push_back("ei");
      append(out, emitInitCalls(initRoutines));
      out.insert(out.end(), {formatJumpToMain(), formatCallBackLabel(), "DEFW 0"});
    } else {
      out.push_back(formatJumpToMain());
    }
    append(out, d);
    return out;
  });
}

// ---- Program end -------------------------------------------------------------------

namespace {

// The exit code into BC; true when the shared exit point is still to be defined.
Result<bool> beginEnd(BackendContext& backend, const Quad& quad, AsmLines& out) {
  // The exit code operand is required.
  if (quad.operands.empty()) return fail(ErrorCode::InvalidArgument);
  auto load = loadOperand16(backend, quad.operands[0]);
  if (!load) return fail(load.error());
  out = std::move(*load);
  out.insert(out.end(), {"ld b, h", "ld c, l"});
  // The first end statement defines the shared exit label; later ones load their own code into BC
  // and jump there. The flag lives in the backend, so it holds across calls and the label is
  // defined once.
  if (backend.endCodeEmitted) {
    out.push_back(formatJumpToEnd());
    return false;
  }
  backend.endCodeEmitted = true;
  out.push_back(formatEndLabel());
  return true;
}

}  // namespace

Result<AsmLines> emitEnd(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    AsmLines out;
    auto first = beginEnd(backend, quad, out);
    if (!first) return fail(first.error());
    if (!*first) return out;
    // A headerless frame saved no registers and no SP, so a plain return is enough.
    if (backend.headerless) {
      out.push_back("ret");
      return out;
    }
    // Undoes the start-up in reverse order, beginning with the saved SP. The two "exx" cancel out,
    // so BC still holds the exit code at "ret".
    out.insert(out.end(), {"di", formatLoadCallBackLine(), "ld sp, hl", "exx", "pop hl", "exx", "pop iy", "pop ix",
                           "ei", "ret"});
    return out;
  });
}

Result<AsmLines> emitEnd128k(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    AsmLines out;
    auto first = beginEnd(backend, quad, out);
    if (!first) return fail(first.error());
    if (!*first) return out;
    if (backend.headerless) {
      out.push_back("ret");
      return out;
    }
    // BC is needed for the port number, so the exit code is kept on the stack meanwhile. The entry
    // SP is loaded last, after every pop that depends on the saved one.
    out.insert(out.end(), {"di", formatLoadCallBackLine(), "ld sp, hl", "exx", "pop hl", "exx", "pop iy", "pop ix",
                           "push bc", "ld   a, (.core.__BANKM_ON_ENTRY__)", formatStoreBankm(), "ld   bc, $7FFD",
                           "out  (c), a", "pop bc", "ld   sp, (.core.__SP_ON_ENTRY__)", "ei", "ret"});
    return out;
  });
}

Result<AsmLines> emitEndZx81sd(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    AsmLines out;
    auto first = beginEnd(backend, quad, out);
    if (!first) return fail(first.error());
    // This target halts with interrupts off instead of returning, so nothing is restored and the
    // headerless setting makes no difference.
    if (*first) out.insert(out.end(), {"di", "halt"});
    return out;
  });
}

Result<AsmLines> emitEndNext(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    AsmLines out;
    auto first = beginEnd(backend, quad, out);
    if (!first) return fail(first.error());
    if (!*first) return out;
    if (backend.headerless) out.push_back("ret");
    else out.insert(out.end(), {"di", formatLoadCallBackLine(), "ld sp, hl", "pop iy", "ei", "ret"});
    return out;
  });
}

// Operands 1 and 2 are the factors, and the product is left on the stack as a byte temporary. Only
// its low 8 bits are kept.
Result<AsmLines> emitMul8Next(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (quad.operands.size() < 3) return fail(ErrorCode::InvalidArgument);
    std::string_view f1 = quad.operands[1], f2 = quad.operands[2];
    AsmLines out;
    if (auto c = pickIntConstant(f1, f2)) {
      // The other factor is loaded even when the constant is 0, so a temporary on the stack is
      // still taken off.
      auto load = loadOperand8(backend, c->other);
      if (!load) return fail(load.error());
      out = std::move(*load);
      switch (c->value) {
        case 0: out.push_back("xor a"); break;
        case 1: break;
        case 2: out.push_back("add a, a"); break;
        case 4: out.insert(out.end(), {"add a, a", "add a, a"}); break;
        // "mul d, e" leaves the 16-bit product in DE, and E is its low byte: 3 times 100 is 300,
        // which gives 44.
        default: out.insert(out.end(), {formatLdHByte(c->value), "ld d, h", "ld e, a", "mul d, e", "ld a, e"});
      }
    } else {
      // A variable is moved to the first place, which is allowed because the order of factors does
      // not change the product. The load then delivers the factors in A and H.
      if (!f2.empty() && f2[0] == '_') std::swap(f1, f2);
      auto load = loadOperand8(backend, f1, f2);
      if (!load) return fail(load.error());
      out = std::move(*load);
      out.insert(out.end(), {"ld d, h", "ld e, a", "mul d, e", "ld a, e"});
    }
    out.push_back("push af");
    return out;
  });
}

}  // namespace mvn
