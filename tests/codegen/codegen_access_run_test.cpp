// Loads, stores and element addresses run on the emulated Spectrum inside a
// real function frame: parameters pushed by a caller, locals below IX, global
// variables and arrays beside the code. Every case checks its result, every
// byte of the frame and of the global data (so that neighbours stay
// untouched), the balance of the stack and the frame register.
//
// Runtime routines that the library does not hold yet are test routines
// under their own labels (probes): each records the registers it receives
// and does what the routine's contract says.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "asm_image.h"
#include "codegen/codegen.h"
#include "common/text.h"
#include "harness/zx_machine.h"

namespace mvn {
namespace {

// Reads a library file by its path under lib/zx48k/runtime in the source tree. A file that cannot
// be opened gives an empty string, which runtimeText turns into a test failure.
std::string runtimeFileText(std::string_view file) {
  std::ifstream in(std::string(MVN_SOURCE_ROOT) + "/lib/zx48k/runtime/" + std::string(file));
  if (!in) return {};
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each probe starts by recording its call count and A, BC, DE and HL at
// _pr_<name>: +0 count, +1 HL, +3 DE, +5 BC, +7 A.
struct Probe {
  // The full name with its ".core.__" prefix, as the emitters write it; probeName cuts off those 8
  // characters.
  std::string_view label;
  // Runs straight after the recording code, with the registers as the caller set them. It has to
  // end in ret or jp, because the probe's 9 record bytes follow it in memory and would otherwise
  // be executed.
  std::string_view body;
};

// Store probes that share a tail first bring the target address into HL. __PSTORE32 gets the low
// word in HL, the high word in DE and the offset in BC: it adds BC to IX and takes the low word
// back into BC, the pair pr_store4 writes first. __PSTOREF gets its offset in HL and keeps DE,
// part of the float, on the stack while it borrows that pair for IX. A label listed here is served
// by its probe even when a library file has it too.
const Probe kProbes[] = {
    {".core.__PLOADF", " jp pr_load5\n"},
    {".core.__STOREF", " jp pr_store5\n"},
    {".core.__ISTOREF", " push af\n ld a, (hl)\n inc hl\n ld h, (hl)\n ld l, a\n pop af\n jp pr_store5\n"},
    {".core.__PSTOREF", " push de\n push ix\n pop de\n add hl, de\n pop de\n jp pr_store5\n"},
    {".core.__PISTOREF",
     " push de\n push ix\n pop de\n add hl, de\n pop de\n push af\n ld a, (hl)\n inc hl\n ld h, (hl)\n ld l, a\n pop "
     "af\n jp pr_store5\n"},
    {".core.__STORE32", " jp pr_store4\n"},
    {".core.__ISTORE32", " ld a, (hl)\n inc hl\n ld h, (hl)\n ld l, a\n jp pr_store4\n"},
    {".core.__PSTORE32", " push hl\n push ix\n pop hl\n add hl, bc\n pop bc\n jp pr_store4\n"},
    {".core.__PISTORE32",
     " push hl\n push ix\n pop hl\n add hl, bc\n ld a, (hl)\n inc hl\n ld h, (hl)\n ld l, a\n pop bc\n jp pr_store4\n"},
    {".core.__PISTORE16",
     " ex de, hl\n push ix\n pop hl\n add hl, bc\n ld a, (hl)\n inc hl\n ld h, (hl)\n ld l, a\n ld (hl), e\n inc "
     "hl\n ld (hl), d\n ret\n"},
    // The copy of a string is the string itself here; the count tells that a copy was asked for.
    {".core.__LOADSTR", " ret\n"},
    {".core.__ILOADSTR", " ld a, (hl)\n inc hl\n ld h, (hl)\n ld l, a\n ret\n"},
    {".core.__STORE_STR", " jp pr_storede\n"},
    {".core.__STORE_STR2", " jp pr_storede\n"},
    {".core.__PSTORE_STR", " push ix\n pop hl\n add hl, bc\n jp pr_storede\n"},
    {".core.__PSTORE_STR2", " push ix\n pop hl\n add hl, bc\n jp pr_storede\n"},
    {".core.__PISTORE_STR", " push ix\n pop hl\n add hl, bc\n jp pr_storedei\n"},
    {".core.__PISTORE_STR2", " push ix\n pop hl\n add hl, bc\n jp pr_storedei\n"},
    {".core.__FMUL16", " jp .core.__MUL16_FAST\n"},
    {".core.__STATIC_ARRAY1_B1", " call pr_deref\n add hl, de\n ret\n"},
    {".core.__STATIC_ARRAY1_B2", " call pr_deref\n add hl, de\n add hl, de\n ret\n"},
    {".core.__STATIC_ARRAY1",
     " push hl\n ld l, c\n ld h, 0\n call .core.__MUL16_FAST\n ex de, hl\n pop hl\n call pr_deref\n add hl, de\n "
     "ret\n"},
    {".core.__STATIC_ARRAY2_B1", " ld a, 0\n jp pr_array2\n"},
    {".core.__STATIC_ARRAY2_B1_L1", " ld a, 1\n jp pr_array2\n"},
    {".core.__STATIC_ARRAY2_B2", " ld a, 2\n jp pr_array2\n"},
    {".core.__STATIC_ARRAY2_B2_L1", " ld a, 3\n jp pr_array2\n"},
    {".core.__ARRAY", " jp pr_array\n"},
    {".core.__ARRAY_PTR", " call pr_deref\n jp pr_array\n"},
    // The block to release or retain is in HL; the probe's record keeps it.
    {".core.__MEM_FREE", " ret\n"},
    {".core.__COW_FREE", " ret\n"},
    {".core.__COW_RETAIN", " ret\n"},
};

// Shared bodies of the probes.
const char* kProbeHelpers = R"(
pr_load5:
 ld a, (hl)
 inc hl
 ld e, (hl)
 inc hl
 ld d, (hl)
 inc hl
 ld c, (hl)
 inc hl
 ld b, (hl)
 ret
pr_store5:
 ld (hl), a
 inc hl
 ld (hl), e
 inc hl
 ld (hl), d
 inc hl
 ld (hl), c
 inc hl
 ld (hl), b
 ret
pr_store4:
 ld (hl), c
 inc hl
 ld (hl), b
 inc hl
 ld (hl), e
 inc hl
 ld (hl), d
 ret
pr_storedei:
 call pr_deref
pr_storede:
 ld (hl), e
 inc hl
 ld (hl), d
 ret
pr_deref:
 push af
 ld a, (hl)
 inc hl
 ld h, (hl)
 ld l, a
 pop af
 ret
; BC = the address of the data pointer, DE = the first index (from 0),
; HL = the count of the second dimension, the second index under the return
; address; A: bit 0 the second lower bound is 1, bit 1 two-byte elements.
pr_array2:
 ld (pr_mode), a
 push bc
 call .core.__MUL16_FAST
 pop bc
 pop de
 ex (sp), hl
 ld (pr_index2), hl
 ld a, (pr_mode)
 bit 0, a
 jr z, pr_array2_l0
 dec hl
pr_array2_l0:
 ex de, hl
 ex (sp), hl
 add hl, de
 ld a, (pr_mode)
 bit 1, a
 jr z, pr_array2_b1
 add hl, hl
pr_array2_b1:
 ex de, hl
 ld h, b
 ld l, c
 call pr_deref
 add hl, de
 ret
; HL = a descriptor (dimension table, data, lower-bound table or 0); the
; first index on top of the stack under the return address, the second below.
pr_array:
 ld e, (hl)
 inc hl
 ld d, (hl)
 inc hl
 push de
 ld e, (hl)
 inc hl
 ld d, (hl)
 inc hl
 ld (pr_adata), de
 ld e, (hl)
 inc hl
 ld d, (hl)
 ld (pr_alb), de
 pop hl
 ld a, (hl)
 inc hl
 inc hl
 ld (pr_adims), a
 ld de, 0
 or a
 jr z, pr_array_one
 ld e, (hl)
 inc hl
 ld d, (hl)
 inc hl
pr_array_one:
 ld (pr_ac2), de
 ld a, (hl)
 ld (pr_asize), a
 pop hl
 ld (pr_aret), hl
 pop hl
 ld de, (pr_alb)
 ld a, d
 or e
 jr z, pr_array_nolb1
 push hl
 ex de, hl
 ld e, (hl)
 inc hl
 ld d, (hl)
 pop hl
 or a
 sbc hl, de
pr_array_nolb1:
 ld a, (pr_adims)
 or a
 jr z, pr_array_scale
 ld de, (pr_ac2)
 call .core.__MUL16_FAST
 pop de
 add hl, de
 ld de, (pr_alb)
 ld a, d
 or e
 jr z, pr_array_scale
 ex de, hl
 inc hl
 inc hl
 ld a, (hl)
 inc hl
 ld h, (hl)
 ld l, a
 ex de, hl
 or a
 sbc hl, de
pr_array_scale:
 ld a, (pr_asize)
 ld e, a
 ld d, 0
 call .core.__MUL16_FAST
 ld de, (pr_adata)
 add hl, de
 push hl
 ld hl, (pr_aret)
 ex (sp), hl
 ret
pr_mode: DEFB 0
pr_index2: DEFW 0
pr_adata: DEFW 0
pr_alb: DEFW 0
pr_adims: DEFB 0
pr_ac2: DEFW 0
pr_asize: DEFB 0
pr_aret: DEFW 0
)";

// ".core.__LOADSTR" becomes "_pr_LOADSTR". The 8 is the length of ".core.__", so a label with
// another prefix would give a wrong name.
std::string probeName(std::string_view label) { return "_pr_" + std::string(label.substr(8)); }

// Writes the shared helpers and then, for each probe, its label, the recording code, the body and
// the 9 bytes of its record. The whole text goes into each program, whether or not the case calls
// a probe, so a count of 0 can be read for a routine that was not called.
std::string probeText() {
  std::string s = kProbeHelpers;
  for (const auto& p : kProbes) {
    std::string rec = probeName(p.label);
    // HL is stored before it is borrowed to reach the counter and restored afterwards, so A, BC,
    // DE and HL enter the body unchanged; only the flags differ. The registers recorded are those
    // of the latest call, while the one-byte count adds up over the calls.
    s += std::string(p.label) + ":\n ld (" + rec + " + 1), hl\n ld (" + rec + " + 3), de\n ld (" + rec +
         " + 5), bc\n ld (" + rec + " + 7), a\n push hl\n ld hl, " + rec + "\n inc (hl)\n pop hl\n" +
         std::string(p.body) + rec + ":\n DEFS 9\n";
  }
  return s;
}

// Compares the whole label, so __STORE_STR and __STORE_STR2 stay apart.
bool probed(std::string_view label) {
  for (const auto& p : kProbes)
    if (p.label == label) return true;
  return false;
}

// The library text for the labels the code uses: probes always, library
// files for the labels that have no probe.
std::string runtimeText(const BackendContext& backend) {
  // A set, so that a file which serves several labels goes in once; twice would define its labels
  // twice. The first entry does not depend on the case, as the probe text is always added whole.
  std::set<std::string> files{"arith/mul16.asm"};  // the probes multiply
  for (const auto& label : backend.usedRuntimeLabels) {
    // The library's own routine has to stay out here, or its label would be defined a second time
    // beside the probe's.
    if (probed(label)) continue;
    auto file = runtimeLibraryFile(label);
    if (!file) {
      // Recorded without stopping, so that further labels without a file are reported in the same
      // run.
      ADD_FAILURE() << "no file for " << label;
      continue;
    }
    files.insert(std::string(*file));
  }
  std::string s = probeText();
  // The set yields the files in sorted order, so the same case always gives the same program text.
  for (const auto& f : files) {
    std::string t = runtimeFileText(f);
    // An empty text stands for a file that could not be read. Reporting it here names the file,
    // where the assembler could only complain about labels.
    if (t.empty()) ADD_FAILURE() << "missing runtime file " << f;
    // The line break keeps the last line of one file apart from the first line of the next.
    s += t + "\n";
  }
  return s;
}

// ---- The frame ---------------------------------------------------------------------------

constexpr int kLocals = 160;
// This is 65 words. The length brings in parameters that no displacement reaches: offset 124 lies
// at IX + 4 + 124 = IX + 128, one past the limit of +127. One more word is kept above the
// parameter at 126, because the last word does not survive the function's exit and is left out of
// the comparison.
constexpr int kParamBytes = 130;

// Words of the frame: numbers or labels, lowest address first.
std::vector<std::string> localWords() {
  // 80 words for the 160 bytes: index 0 is the word at IX-160 and index 79 the one at IX-2.
  std::vector<std::string> w(kLocals / 2);
  // Filler with EEh in the high byte and a different low byte in each word; for k = 40 it is 280 &
  // 255 = 24, which makes EE18h. A load or store that is one word off therefore shows as a wrong
  // value.
  for (int k = 0; k < kLocals / 2; ++k) w[k] = std::to_string(0xEE00 | (k * 7 & 0xFF));
  // Takes offsets as the quads write them; they must be even and lie from -160 to -2. For -6 the
  // index is (-6 + 160) / 2 = 77.
  auto at = [&](int offset, std::string v) { w[(offset + kLocals) / 2] = std::move(v); };
  at(-6, "02084h");  // float 10 at -6..-2, then a pad byte 11h at -1
  at(-4, "0");
  at(-2, "01100h");
  at(-8, "01234h");
  // The long 89ABCDEFh at -12, with its low word at the lower address.
  at(-12, "0CDEFh");
  at(-10, "089ABh");
  // 7Eh lies at -14 and 55h at -13, so a byte store that also touches its neighbour is noticed.
  at(-14, "0557Eh");  // ubyte 7Eh at -14
  at(-16, "_str1");
  // The descriptor of a local array takes three words of the frame: dimension table, data pointer
  // and lower bounds. Quads name the first word (-22), and the emitted code finds the data pointer
  // two bytes above it (-20). The elements themselves lie in the global data.
  at(-22, "_ldim1");  // local array(1 TO 3) OF UINTEGER
  at(-20, "_lad1");
  at(-18, "_llb1");
  at(-28, "_ldim2");  // local array(1 TO 2, 0 TO 2) OF UBYTE
  at(-26, "_lad2");
  at(-24, "_llb2");
  // Pointing at the same elements lets the far case expect the same values as the near ones; only
  // the way to the data pointer at -132 differs.
  at(-134, "_ldim1");  // the same array again, beyond the reach of a displacement
  at(-132, "_lad1");
  at(-130, "_llb1");
  at(-140, "0BEEFh");
  at(-150, "0443Ch");     // ubyte 3Ch at -150
  at(-156, "00081h");     // float 1 at -156..-152
  at(-154, "0");
  at(-152, "0AA00h");
  return w;
}

// The words that the caller pushes, lowest address first: word 0 lies at IX + 4, above the saved
// IX and the return address. The filler has D0h in its high byte where the locals have EEh, so a
// wrong value tells which side of the frame it came from.
std::vector<std::string> paramWords() {
  std::vector<std::string> w(kParamBytes / 2);
  for (int k = 0; k < kParamBytes / 2; ++k) w[k] = std::to_string(0xD000 | (k * 5 & 0xFF));
  // Unlike the locals these start at offset 0, so offset 8 is simply word 4.
  auto at = [&](int offset, std::string v) { w[offset / 2] = std::move(v); };
  at(0, "04321h");
  // A byte is pushed as AF, which puts A into the high byte. The value of the parameter at 2 is
  // therefore at offset 3, and the byte below it is where the flags would be.
  at(2, "09900h");   // ubyte 99h in the high byte
  at(4, "00304h");   // ulong 01020304h
  at(6, "00102h");
  // The low byte at 8 is the place of F and not part of the value. The float's five bytes run from
  // 9 to 13 as 7D 4C CC CC CC.
  at(8, "07D00h");   // float 0.1 as "push bc", "push de", "push af" leave it
  at(10, "0CC4Ch");
  at(12, "0CCCCh");
  // Such a word holds the address of the caller's variable. A quad follows it with "*" before the
  // offset, so "*14" reads or writes _gw and leaves the parameter itself alone.
  at(14, "_gw");     // by reference
  at(16, "_gf");
  at(18, "_gd");
  at(20, "_gb");
  at(22, "_arr");    // an array parameter: the caller's descriptor
  at(24, "_str2");
  at(26, "08000h");  // fixed 1.5
  at(28, "00001h");
  // The address of a string variable, one step further away than offset 24, which holds the string
  // pointer itself: "*30" gives _str3 by way of _gs, while "24" gives _str2.
  at(30, "_gs");
  at(124, "0CAFEh");
  // The value is the high byte again, at offset 127, which is IX + 131.
  at(126, "07700h");  // ubyte 77h, far
  return w;
}

// The bytes from _data_start to _data_end are compared after each run. An array starts with its
// descriptor: dimension table, data pointer, lower bounds or 0. The dimension table holds the
// number of further dimensions, their counts and the element size. For _bb this is 1, 3 and 1 with
// the lower bounds 0 and 1, so element (1, 2) has the index (1 - 0) * 3 + (2 - 1) = 4 and the
// value 22h. The second descriptor word has its own label, ending in .__PTR__, which the static
// array routines are given.
const char* kAccessData = R"(
_data_start:
_gw: DEFW 05555h
_gf: DEFB 084h, 020h, 0, 0, 0
_gd: DEFW 01111h, 02222h
_gb: DEFB 042h
_gs: DEFW _str3
_gx: DEFW 0FEDCh
_gy: DEFW 00002h
_gc: DEFB 0A5h
_gl: DEFW 05678h, 01234h
_gq: DEFB 0C0h, 01Ah, 0ABh, 0CDh, 0EFh
_gp: DEFW _gw
_gpf: DEFW _gq
_gpd: DEFW _gl
_gpb: DEFW _gc
_gpp: DEFW _gp
_dynp: DEFW _arr
_a_string_variable_whose_label_is_longer_than_sixty_three_characters_x: DEFW 0
_str1: DEFB 1, 0, "A"
_str2: DEFB 1, 0, "B"
_str3: DEFB 1, 0, "C"
_str4: DEFB 1, 0, "D"
_arr:
 DEFW _arrdim
_arr.__DATA__.__PTR__:
 DEFW _arr.__DATA__
 DEFW _arrlb, 0
_arr.__DATA__: DEFW 01001h, 01002h, 01003h, 01004h
_arrdim: DEFW 0
 DEFB 2
_arrlb: DEFW 1
_bb:
 DEFW _bbdim
_bb.__DATA__.__PTR__:
 DEFW _bb.__DATA__
 DEFW _bblb, 0
_bb.__DATA__: DEFB 11h, 12h, 13h, 21h, 22h, 23h, 31h, 32h, 33h
_bbdim: DEFW 1, 3
 DEFB 1
_bblb: DEFW 0, 1
_cc:
 DEFW _ccdim
_cc.__DATA__.__PTR__:
 DEFW _cc.__DATA__
 DEFW _cclb, 0
_cc.__DATA__: DEFW 0, 0A11h, 0, 0A12h, 0, 0A21h, 0, 0A22h
_ccdim: DEFW 1, 2
 DEFB 4
_cclb: DEFW 1, 2
_ff:
 DEFW _ffdim
_ff.__DATA__.__PTR__:
 DEFW _ff.__DATA__
 DEFW 0, 0
_ff.__DATA__: DEFB 081h, 0, 0, 0, 0, 082h, 0, 0, 0, 0, 0C0h, 01Ah, 0ABh, 0CDh, 0EFh
_ffdim: DEFW 0
 DEFB 5
_ss:
 DEFW _ssdim
_ss.__DATA__.__PTR__:
 DEFW _ss.__DATA__
 DEFW 0, 0
_ss.__DATA__: DEFW _str1, _str2, _str3
_ssdim: DEFW 0
 DEFB 2
_rr:
 DEFW _rrdim
_rr.__DATA__.__PTR__:
 DEFW _rr.__DATA__
 DEFW 0, 0
_rr.__DATA__: DEFB 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18
_rrdim: DEFW 0
 DEFB 6
_big:
 DEFW 0
_big.__DATA__.__PTR__:
 DEFW _big.__DATA__
 DEFW 0, 0
_big.__DATA__: DEFS 900
_lad1: DEFW 02001h, 02002h, 02003h
_ldim1: DEFW 0
 DEFB 2
_llb1: DEFW 1
_lad2: DEFB 31h, 32h, 33h, 34h, 35h, 36h, 37h, 38h, 39h, 3Ah, 3Bh, 3Ch, 3Dh, 3Eh, 3Fh, 40h
_ldim2: DEFW 1, 3
 DEFB 1
_llb2: DEFW 1, 0
_data_end:
)";

// Selects the registers in which a result is popped and the number of bytes compared. Addresses
// and string pointers count as w16, fixed-point numbers as w32 and five-byte floats as f40.
enum class ResultWidth { none, w8, w16, w32, f40 };

// The number of bytes to compare in _result. It can be less than was popped: w8 takes a whole
// register pair off the stack and f40 takes three pairs for five bytes.
std::size_t resultBytes(ResultWidth w) {
  switch (w) {
    case ResultWidth::none: return 0;
    case ResultWidth::w8: return 1;
    case ResultWidth::w16: return 2;
    case ResultWidth::w32: return 4;
    case ResultWidth::f40: return 5;
  }
  // Reached only by a value outside the enumeration, since the switch has a case for each
  // enumerator.
  return 0;
}

// Pops a value in the reverse of the order in which the emitters push it and lays it out in
// _result as it would lie in a variable. The expected bytes of a case can then be written in
// memory order for each width.
std::string storeResultLines(ResultWidth w) {
  switch (w) {
    case ResultWidth::none: return "";
    // A is the high byte of the popped pair; the flags below it are dropped.
    case ResultWidth::w8: return " pop af\n ld (_result), a\n";
    case ResultWidth::w16: return " pop hl\n ld (_result), hl\n";
    // The low word is on top of the stack, because the emitters push DE before HL.
    case ResultWidth::w32: return " pop hl\n pop de\n ld (_result), hl\n ld (_result + 2), de\n";
    // For 0.1 the registers are A = 7Dh, DE = CC4Ch and BC = CCCCh, and the three stores give 7D
    // 4C CC CC CC.
    case ResultWidth::f40:
      return " pop af\n pop de\n pop bc\n ld (_result), a\n ld (_result + 1), de\n ld (_result + 3), bc\n";
  }
  return {};
}

using Quads = std::vector<std::vector<std::string>>;

// Lines of the quads; "=" rows are hand-written lines between them.
std::string emitLines(BackendContext& backend, const Quads& quads) {
  // These two are new for each call, whereas the backend gathers runtime labels over the three
  // calls that runCase makes.
  LabelContext labels;
  TextPool texts;
  std::string body;
  for (const auto& q : quads) {
    // Such a row can do what the quads of a case do not, for instance push the HL that fploadstr
    // leaves or read a probe's record.
    if (q[0] == "=") {
      body += " " + q[1] + "\n";
      continue;
    }
    // Views into the strings of q, which belong to the caller's quads and so outlive the emitter's
    // call.
    std::vector<std::string_view> ops(q.begin() + 1, q.end());
    Quad quad{q[0], ops};
    QuadEmitter e = lookupEmitter(quad.name, backend);
    // The failure is recorded here, and the empty text lets runCase go on; what it reports
    // afterwards follows from this.
    if (!e) {
      ADD_FAILURE() << "no emitter for " << q[0];
      return {};
    }
    auto lines = e(backend, labels, texts, quad);
    if (!lines) {
      ADD_FAILURE() << q[0] << ": " << errorName(lines.error());
      return {};
    }
    for (const auto& l : *lines)
      if (!l.starts_with("#pragma opt")) body += (l.ends_with(':') ? "" : " ") + l + "\n";
  }
  return body;
}

// One expected change of memory. runCase lays it over the image from before the quads, so a byte
// that the quads change but no entry lists makes the case fail.
struct Write {
  std::string where;  // a label, or "ix" for the frame
  int offset;         // from the label, or the frame offset as the quads write it (ix + 4 + n for n >= 0)
  // In memory order, so the word 1234h is written {0x34, 0x12}.
  std::vector<std::uint8_t> bytes;
  // The value of a label is known only after assembly, so runCase turns it into two bytes at that
  // point.
  std::string address = {};  // instead of bytes: the address of this label
};

// One program fragment and its expected effects. What is not listed under writes must stay as it
// was, so a case that only loads also proves that it stores nothing in the frame or the global
// data.
struct Case {
  // More than a title: the array tests skip the second round, with genericStaticArrays set, for
  // names that contain "descriptor", and FrameArrayStores does so for "parameter" too. Renaming a
  // case can change how often it runs.
  std::string name;
  // Run in order on one stack. Array quads expect the first index on top, the second below it and
  // a temporary value below both, so the cases load the value first and the first index last.
  Quads quads;
  // Has to match what the quads leave on the stack, or the check of _sp1 against _sp2 fails. With
  // none, the result is not looked at.
  ResultWidth width = ResultWidth::none;
  std::vector<std::uint8_t> result;
  std::vector<Write> writes;
  // Written as "label + n" with one space before the plus sign, which runCase cuts off together
  // with it.
  std::string resultAddress = {};  // instead of result: this label's address plus an optional "+ n"  // every byte that the quads change
  // Expected numbers of calls by full label. Probes that are not listed are not checked.
  std::vector<std::pair<std::string, int>> probeCounts = {};
};

struct Outcome {
  std::map<std::string, std::int64_t> labels;
  std::unique_ptr<zx::Machine> machine;
};

// Looks for the name as given and then with a dot in front, so callers can write "_gw" whichever
// of the two forms the assembler's table holds. An unknown name is a test failure and gives 0, so
// the caller carries on with address 0.
std::int64_t labelValue(const std::map<std::string, std::int64_t>& labels, const std::string& name) {
  for (const auto& key : {name, "." + name}) {
    auto it = labels.find(key);
    if (it != labels.end()) return it->second;
  }
  ADD_FAILURE() << "no label " << name;
  return 0;
}

// Works out the bytes that DEFW makes of the same words, for comparison with memory. A leading "_"
// means a label, a trailing "h" a hexadecimal number and anything else a decimal one. Numbers have
// to be well formed, as the parsed value is used without a check.
std::vector<std::uint8_t> wordBytes(const std::map<std::string, std::int64_t>& labels,
                                    const std::vector<std::string>& words) {
  std::vector<std::uint8_t> out;
  for (const auto& w : words) {
    std::int64_t v = 0;
    if (w.starts_with('_')) {
      v = labelValue(labels, w);
    } else if (w.ends_with('h')) {
      // The suffix is cut off before parsing: "02084h" gives 2084h, stored as 84h and 20h.
      v = *parseInteger<std::int64_t>(std::string_view(w).substr(0, w.size() - 1), 16);
    } else {
      v = *parseInteger<std::int64_t>(w);
    }
    // Low byte first, as the Z80 keeps words in memory; the cast drops the bits above.
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return out;
}

// Reports the first difference only, at position base + index, so that a local is named by its
// offset from IX. The program text follows the message, because the failing instructions cannot be
// seen otherwise.
void expectSameBytes(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want, std::string_view what,
                     int base, const std::string& text) {
  // A difference in size ends this function but not runCase, which goes on to the next block of
  // memory.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i]) {
      ADD_FAILURE() << what << " byte at " << base + static_cast<int>(i) << " is " << int(got[i]) << ", expected "
                    << int(want[i]) << "\n" << text;
      return;
    }
}

// Builds one program around the quads, runs it on a new machine and compares. The caller part
// pushes the parameters and calls _fn; the function makes its frame with the enter quad, copies in
// the locals, runs the quads, stores the result and ends with the leave quad. The checks then
// cover the SP and IX marks, the result, the locals, the parameters, the global data and the probe
// counts. A failed assembly or a run that does not return ends the case early.
void runCase(const Case& c, bool genericStaticArrays = false) {
  SCOPED_TRACE(c.name);
  BackendContext backend;
  // Set before the first emitLines, because the lookup and the emitters both receive this backend.
  backend.genericStaticArrays = genericStaticArrays;
  // HL' is kept because the ROM's BASIC relies on it across machine code. _sp0 is taken after
  // these pushes, so _sp3 has to equal it once the parameters are gone. Interrupts stay off
  // because the frame is read after it has been released, and an interrupt would push its return
  // address over it.
  std::string text = "org 32768\n di\n exx\n push hl\n exx\n push ix\n ld (_sp0), sp\n";
  auto params = paramWords();
  // The last word goes first, since the stack grows downwards: word 0 is pushed last and ends up
  // next to the return address.
  for (auto it = params.rbegin(); it != params.rend(); ++it) text += " ld hl, " + *it + "\n push hl\n";
  // _sp3 is taken as soon as the function is back, before anything else touches the stack. The
  // jump then skips the function's body, which follows in the text.
  text += " call _fn\n ld (_sp3), sp\n jp _done\n_fn:\n";
  // The frame comes from the compiler's own emitter, so IX and the parameter offsets are those of
  // a compiled function.
  text += emitLines(backend, {{"enter", std::to_string(kLocals)}});
  // The locals from their image, then the frame as the quads find it.
  text += " push ix\n pop hl\n ld de, " + std::to_string(-kLocals) +
          "\n add hl, de\n ex de, hl\n ld hl, _locals\n ld bc, " + std::to_string(kLocals) + "\n ldir\n";
  // The marks before the quads. SP is stored when the locals are in place, so what the quads push
  // lies below them.
  text += " ld (_sp1), sp\n push ix\n pop hl\n ld (_ix1), hl\n";
  text += emitLines(backend, c.quads);
  // The result is popped before _sp2 is taken. Equal marks therefore mean that the quads left just
  // the declared width on the stack.
  text += storeResultLines(c.width);
  text += " ld (_sp2), sp\n push ix\n pop hl\n ld (_ix2), hl\n";
  // The function removes its own parameters, so leave is given their size.
  text += emitLines(backend, {{"leave", std::to_string(kParamBytes)}});
  // Undoes the opening lines in reverse order. Nothing may be pushed between the function's exit
  // and this point, because the released frame below SP is still to be compared. The Z80 accepts
  // an interrupt only after the instruction that follows ei, so ret is carried out first.
  text += "_done:\n pop ix\n exx\n pop hl\n exx\n ei\n ret\n";
  // Has to come after the last emitLines: the runtime labels of the enter and leave quads are then
  // in the backend as well.
  text += runtimeText(backend);
  text += kAccessData;
  // The image of the locals, the result and the marks lie after _data_end, so writing them is not
  // taken for a change of the global data.
  text += "_locals:\n";
  // Here the assembler fills in the labels; later wordBytes works out the same bytes from the
  // label table.
  for (const auto& w : localWords()) text += " DEFW " + w + "\n";
  text += "_result: DEFS 8\n_sp0: DEFW 0\n_sp1: DEFW 0\n_sp2: DEFW 0\n_sp3: DEFW 0\n_ix1: DEFW 0\n_ix2: DEFW 0\n";

  test::AsmRun run;
  test::assembleText(text, run);
  // An empty image counts as a failure too, since nothing could be loaded and run.
  if (run.sink.hasErrors() || run.image.bytes.empty()) {
    ADD_FAILURE() << "assembly failed:\n" << join(formatDiagnostics("(stdin)", run.sink), "\n") << "\n" << text;
    return;
  }
  const auto& labels = run.image.labels;
  auto machine = zx::Machine::create(zx::Model::Spectrum48K);
  ASSERT_TRUE(machine);
  auto& m = **machine;
  m.boot();
  // Loaded at the image's own base, the address of the org line, because the code uses absolute
  // addresses.
  ASSERT_TRUE(m.loadBinary(static_cast<std::uint16_t>(run.image.base), run.image.bytes));
  m.callAt(static_cast<std::uint16_t>(run.image.base));
  // 50 frames are about one second of Spectrum time. Code that never returns stops here and fails
  // the next check instead of hanging the test.
  auto r = m.run({.maxFrames = 50});
  ASSERT_EQ(r.reason, zx::StopReason::Returned) << text;

  // Reads a two-byte mark, low byte first, from the machine's memory after the run.
  auto word = [&](const std::string& label) {
    auto b = m.readMemory(static_cast<std::uint16_t>(labelValue(labels, label)), 2);
    return b[0] | b[1] << 8;
  };
  // Equal values show that the function took its 130 bytes of parameters off the stack.
  EXPECT_EQ(word("_sp0"), word("_sp3")) << "stack not balanced\n" << text;
  EXPECT_EQ(word("_sp1"), word("_sp2")) << "frame stack not balanced\n" << text;
  // Some far accesses move IX for a moment, between "push ix" and "pop ix". A wrong restore shows
  // here, even when the value loaded was right.
  EXPECT_EQ(word("_ix1"), word("_ix2")) << "frame register moved\n" << text;
  std::vector<std::uint8_t> result = c.result;
  if (!c.resultAddress.empty()) {
    auto plus = c.resultAddress.find('+');
    // In "_arr.__DATA__ + 2" the plus sign is at position 14, and the 13 characters before the
    // space are the label. Without a plus sign npos serves as the length and takes the whole
    // string.
    std::int64_t v = labelValue(labels, c.resultAddress.substr(0, plus == std::string::npos ? plus : plus - 1));
    // stoi skips the space in front of the number.
    if (plus != std::string::npos) v += std::stoi(c.resultAddress.substr(plus + 1));
    result = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
  }
  if (c.width != ResultWidth::none) {
    // Whole vectors are compared, so a case that lists more or fewer bytes than its width has
    // fails as well.
    EXPECT_EQ(m.readMemory(static_cast<std::uint16_t>(labelValue(labels, "_result")), resultBytes(c.width)), result)
        << text;
  }

  // The frame and the global data: the image with the case's writes, nothing else.
  const int ix = word("_ix1");
  // The expected locals, built from the word list and not from the program's memory, so a faulty
  // copy into the frame would also be found.
  std::vector<std::uint8_t> frame = wordBytes(labels, localWords());
  std::vector<std::uint8_t> args = wordBytes(labels, paramWords());
  const auto start = labelValue(labels, "_data_start");
  const auto end = labelValue(labels, "_data_end");
  // The bytes as assembled, before the run, cut out of the image by their distance from its base.
  std::vector<std::uint8_t> data(run.image.bytes.begin() + (start - run.image.base),
                                 run.image.bytes.begin() + (end - run.image.base));
  // A copy, because the bytes of an entry with an address are filled in here while the case is
  // const.
  for (auto w : c.writes) {
    if (!w.address.empty()) {
      auto v = labelValue(labels, w.address);
      w.bytes = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    }
    for (std::size_t i = 0; i < w.bytes.size(); ++i) {
      if (w.where == "ix") {
        int at = w.offset + static_cast<int>(i);
        // Negative offsets count from the lowest local: -16 becomes index 144. Others index the
        // parameters, where 0 is IX + 4. An offset outside the frame makes at() throw instead of
        // writing past the vector.
        if (at < 0) frame.at(static_cast<std::size_t>(at + kLocals)) = w.bytes[i];
        else args.at(static_cast<std::size_t>(at)) = w.bytes[i];
      } else {
        // Turned into a distance from _data_start; a label outside the global data makes at()
        // throw.
        auto at = labelValue(labels, w.where) + w.offset + static_cast<std::int64_t>(i) - start;
        data.at(static_cast<std::size_t>(at)) = w.bytes[i];
      }
    }
  }
  // The function's exit puts the return address into the last parameter word.
  args.resize(kParamBytes - 2);
  // The function has returned, but its locals still lie in memory below SP. Positions in a message
  // count from -160, so they read as offsets from IX.
  expectSameBytes(m.readMemory(static_cast<std::uint16_t>(ix - kLocals), kLocals), frame, "local", -kLocals, text);
  // Parameter offsets start above the saved IX and the return address, two bytes each, hence IX +
  // 4.
  expectSameBytes(m.readMemory(static_cast<std::uint16_t>(ix + 4), args.size()), args, "parameter", 0, text);
  expectSameBytes(m.readMemory(static_cast<std::uint16_t>(start), data.size()), data, "data", 0, text);
  // The count is the first byte of the probe's record, so reading one byte at its label is enough.
  for (const auto& [label, count] : c.probeCounts)
    EXPECT_EQ(m.readMemory(static_cast<std::uint16_t>(labelValue(labels, probeName(label))), 1)[0], count)
        << label << "\n" << text;
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

using B = std::vector<std::uint8_t>;

// Loads from the frame: near and far, by value and by reference, then addresses taken with paddr.
// Taking an address is proved by loading through it, since the frame's place in memory has no
// label to compare with.
TEST(FrameAccessRun, ParameterAndLocalLoads) {
  // Expected values come from localWords and paramWords, low byte first: ploadu32 at 4 reads
  // 01020304h as 4, 3, 2, 1. The rows at -140, -150, -156, 124 and 126 lie where a displacement
  // cannot reach. The __LOADSTR probe returns the pointer it was given, so only its count tells a
  // copied string (1) from one held by reference with "$" (0).
  const std::vector<Case> cases = {
      {"ploadu16 local", {{"ploadu16", "t0", "-8"}}, ResultWidth::w16, {0x34, 0x12}, {}},
      {"ploadi16 parameter", {{"ploadi16", "t0", "0"}}, ResultWidth::w16, {0x21, 0x43}, {}},
      {"ploadu8 parameter", {{"ploadu8", "t0", "2"}}, ResultWidth::w8, {0x99}, {}},
      {"ploadi8 local", {{"ploadi8", "t0", "-14"}}, ResultWidth::w8, {0x7E}, {}},
      {"ploadu32 parameter", {{"ploadu32", "t0", "4"}}, ResultWidth::w32, {4, 3, 2, 1}, {}},
      {"ploadi32 local", {{"ploadi32", "t0", "-12"}}, ResultWidth::w32, {0xEF, 0xCD, 0xAB, 0x89}, {}},
      {"ploadf16 parameter", {{"ploadf16", "t0", "26"}}, ResultWidth::w32, {0, 0x80, 1, 0}, {}},
      {"ploadf local", {{"ploadf", "t0", "-6"}}, ResultWidth::f40, {0x84, 0x20, 0, 0, 0}, {}},
      {"ploadf parameter", {{"ploadf", "t0", "8"}}, ResultWidth::f40, {0x7D, 0x4C, 0xCC, 0xCC, 0xCC}, {}},
      {"ploadf far local", {{"ploadf", "t0", "-156"}}, ResultWidth::f40, {0x81, 0, 0, 0, 0}, {}},
      {"ploadu16 far local", {{"ploadu16", "t0", "-140"}}, ResultWidth::w16, {0xEF, 0xBE}, {}},
      {"ploadu16 far parameter", {{"ploadu16", "t0", "124"}}, ResultWidth::w16, {0xFE, 0xCA}, {}},
      {"ploadu8 far local", {{"ploadu8", "t0", "-150"}}, ResultWidth::w8, {0x3C}, {}},
      {"ploadu8 far parameter", {{"ploadu8", "t0", "126"}}, ResultWidth::w8, {0x77}, {}},
      {"ploadu16 by reference", {{"ploadu16", "t0", "*14"}}, ResultWidth::w16, {0x55, 0x55}, {}},
      {"ploadu8 by reference", {{"ploadu8", "t0", "*20"}}, ResultWidth::w8, {0x42}, {}},
      {"ploadu32 by reference", {{"ploadu32", "t0", "*18"}}, ResultWidth::w32, {0x11, 0x11, 0x22, 0x22}, {}},
      {"ploadf by reference", {{"ploadf", "t0", "*16"}}, ResultWidth::f40, {0x84, 0x20, 0, 0, 0}, {}},
      {"ploadstr copies", {{"ploadstr", "t0", "24"}}, ResultWidth::w16, {}, {}, "_str2", {{".core.__LOADSTR", 1}}},
      {"ploadstr held by reference is not copied", {{"ploadstr", "$t0", "24"}}, ResultWidth::w16, {}, {}, "_str2",
       {{".core.__LOADSTR", 0}}},
      {"ploadstr by reference", {{"ploadstr", "$t0", "*30"}}, ResultWidth::w16, {}, {}, "_str3"},
      {"fploadstr leaves the string in HL", {{"fploadstr", "t0", "-16"}, {"=", "push hl"}}, ResultWidth::w16, {}, {},
       "_str1", {{".core.__LOADSTR", 1}}},
      {"paddr of a local",
       {{"paddr", "-8", "t0"}, {"loadu16", "t1", "*t0"}}, ResultWidth::w16, {0x34, 0x12}, {}},
      {"paddr of a parameter", {{"paddr", "0", "t0"}, {"loadu16", "t1", "*t0"}}, ResultWidth::w16, {0x21, 0x43}, {}},
      {"paddr of a by-reference parameter", {{"paddr", "*14", "t0"}}, ResultWidth::w16, {}, {}, "_gw"},
      // The translator passes the offset of a byte or float parameter plus one.
      {"paddr of a float parameter", {{"paddr", "9", "t0"}, {"loadf", "t1", "*t0"}}, ResultWidth::f40,
       {0x7D, 0x4C, 0xCC, 0xCC, 0xCC}, {}},
      {"paddr of a byte parameter", {{"paddr", "3", "t0"}, {"loadu8", "t1", "*t0"}}, ResultWidth::w8, {0x99}, {}},
      // The data pointer of an array parameter: the second word of the caller's descriptor.
      {"data pointer of an array parameter",
       {{"ploadu16", "t1", "22"}, {"addu16", "t2", "t1", "2"}, {"loadu16", "t0", "*t2"}}, ResultWidth::w16, {}, {},
       "_arr.__DATA__"},
  };
  // Each case assembles its own program and starts its own machine, so what one case stores cannot
  // reach the next.
  for (const auto& c : cases) runCase(c);
}

// A block released or retained through a temporary reaches the routine in HL
// and leaves nothing behind on the stack.
TEST(FrameAccessRun, ReleaseCallsTakeTheirTemporary) {
  for (std::string routine : {".core.__MEM_FREE", ".core.__COW_FREE", ".core.__COW_RETAIN"}) {
    // _gs holds the address of _str3, which travels through t1 and the parameter quad into HL. The
    // probe keeps HL at record offset 1; the two handwritten rows load it from there and push it
    // as the result. The _sp1 and _sp2 marks then show that the temporary itself was taken off the
    // stack.
    const Case c{routine,
                 {{"loadu16", "t1", "_gs"}, {"fparamu16", "t1"}, {"call", routine, "0"},
                  {"=", "ld hl, (" + probeName(routine) + " + 1)"}, {"=", "push hl"}},
                 ResultWidth::w16, {}, {}, "_str3", {{routine, 1}}};
    runCase(c);
  }
}

// Loads that do not use the frame, in the operand forms of the quads. A bare label gives the
// variable's value, "#" its address, and "*" follows the pointer found there. A name like t1 is a
// value already on the stack, which the quad pops.
TEST(FrameAccessRun, GlobalLoads) {
  // "*_gp" reads _gp, finds the address of _gw and loads 5555h. The constant -1.5 is kept as FFFEh
  // with the fraction 8000h, that is -2 + 0.5, and gives 00 80 FE FF. For strings the counts
  // matter: a temporary is taken over without a copy, while a variable, a literal or a "$"
  // temporary is copied once.
  const std::vector<Case> cases = {
      {"loadu16 global", {{"loadu16", "t0", "_gx"}}, ResultWidth::w16, {0xDC, 0xFE}, {}},
      {"loadi16 constant", {{"loadi16", "t0", "-2"}}, ResultWidth::w16, {0xFE, 0xFF}, {}},
      {"loadu16 indirect", {{"loadu16", "t0", "*_gp"}}, ResultWidth::w16, {0x55, 0x55}, {}},
      {"loadu16 immediate", {{"loadu16", "t0", "#_gw"}}, ResultWidth::w16, {}, {}, "_gw"},
      {"loadi8 global", {{"loadi8", "t0", "_gc"}}, ResultWidth::w8, {0xA5}, {}},
      {"loadu8 zero", {{"loadu8", "t0", "0"}}, ResultWidth::w8, {0}, {}},
      {"loadu8 indirect temporary", {{"loadu16", "t1", "#_gb"}, {"loadu8", "t0", "*t1"}}, ResultWidth::w8, {0x42}, {}},
      {"loadu32 global", {{"loadu32", "t0", "_gl"}}, ResultWidth::w32, {0x78, 0x56, 0x34, 0x12}, {}},
      {"loadi32 indirect temporary", {{"loadu16", "t1", "#_gl"}, {"loadi32", "t0", "*t1"}}, ResultWidth::w32,
       {0x78, 0x56, 0x34, 0x12}, {}},
      {"loadf16 constant", {{"loadf16", "t0", "-1.5"}}, ResultWidth::w32, {0, 0x80, 0xFE, 0xFF}, {}},
      {"loadf16 global", {{"loadf16", "t0", "_gl"}}, ResultWidth::w32, {0x78, 0x56, 0x34, 0x12}, {}},
      {"loadf global", {{"loadf", "t0", "_gq"}}, ResultWidth::f40, {0xC0, 0x1A, 0xAB, 0xCD, 0xEF}, {}},
      {"loadf constant", {{"loadf", "t0", "0.1"}}, ResultWidth::f40, {0x7D, 0x4C, 0xCC, 0xCC, 0xCC}, {}},
      {"loadf indirect global", {{"loadf", "t0", "*_gpf"}}, ResultWidth::f40, {0xC0, 0x1A, 0xAB, 0xCD, 0xEF}, {}},
      {"loadf indirect temporary", {{"loadu16", "t1", "#_gq"}, {"loadf", "t0", "*t1"}}, ResultWidth::f40,
       {0xC0, 0x1A, 0xAB, 0xCD, 0xEF}, {}},
      {"loadstr global copies", {{"loadstr", "t0", "_gs"}}, ResultWidth::w16, {}, {}, "_str3", {{".core.__LOADSTR", 1}}},
      {"loadstr literal copies", {{"loadstr", "t0", "#_str1"}}, ResultWidth::w16, {}, {}, "_str1",
       {{".core.__LOADSTR", 1}}},
      {"loadstr temporary is taken over", {{"loadu16", "t1", "#_str4"}, {"loadstr", "t0", "t1"}}, ResultWidth::w16, {}, {},
       "_str4", {{".core.__LOADSTR", 0}}},
      {"loadstr held by reference copies", {{"loadu16", "t1", "#_str4"}, {"loadstr", "t0", "$t1"}}, ResultWidth::w16, {},
       {}, "_str4", {{".core.__LOADSTR", 1}}},
  };
  for (const auto& c : cases) runCase(c);
}

// Element loads and addresses for global arrays, frame arrays and array parameters. A shape with
// "$" lets the emitter work out the element in place or pick a static routine; a bare name or
// offset leaves the work to the descriptor, and both ways have to reach the same element.
TEST(FrameAccessRun, ArrayLoadsAndAddresses) {
  // For "$2:2:1:100:1:-28" with the indices 2 and 3 the distance is ((2 - 1) * 100 + (3 - 1)) * 2
  // = 204. For "$1:300:0:_big" and index 2 it is 600, an element size that does not fit the
  // one-byte register C of __STATIC_ARRAY1. Rows that expect only an address may point past the
  // array's data, as nothing is read there.
  const std::vector<Case> cases = {
      {"aloadu16 with lower bound 1", {{"loadu16", "t1", "3"}, {"aloadu16", "t0", "$1:2:1:_arr"}}, ResultWidth::w16,
       {0x03, 0x10}, {}},
      {"aloadu16 through the descriptor", {{"loadu16", "t1", "4"}, {"aloadu16", "t0", "_arr"}}, ResultWidth::w16,
       {0x04, 0x10}, {}},
      {"aloadi16 through an array variable", {{"loadu16", "t1", "2"}, {"aloadi16", "t0", "*_dynp"}}, ResultWidth::w16,
       {0x02, 0x10}, {}},
      {"aloadu8 two dimensions", {{"loadu16", "t2", "2"}, {"loadu16", "t1", "1"}, {"aloadu8", "t0", "$2:1:0:3:1:_bb"}},
       ResultWidth::w8, {0x22}, {}},
      {"aloadu8 two dimensions, descriptor", {{"loadu16", "t2", "3"}, {"loadu16", "t1", "2"}, {"aloadu8", "t0", "_bb"}},
       ResultWidth::w8, {0x33}, {}},
      {"aloadi32 two dimensions", {{"loadu16", "t2", "3"}, {"loadu16", "t1", "2"}, {"aloadi32", "t0", "$2:4:1:2:2:_cc"}},
       ResultWidth::w32, {0, 0, 0x22, 0x0A}, {}},
      {"aloadf16 two dimensions, descriptor",
       {{"loadu16", "t2", "2"}, {"loadu16", "t1", "2"}, {"aloadf16", "t0", "_cc"}}, ResultWidth::w32, {0, 0, 0x21, 0x0A}, {}},
      {"aloadf", {{"loadu16", "t1", "2"}, {"aloadf", "t0", "$1:5:0:_ff"}}, ResultWidth::f40, {0xC0, 0x1A, 0xAB, 0xCD, 0xEF},
       {}},
      {"aloadstr", {{"loadu16", "t1", "1"}, {"aloadstr", "t0", "$1:2:0:_ss"}}, ResultWidth::w16, {}, {}, "_str2",
       {{".core.__ILOADSTR", 1}}},
      {"aaddr", {{"loadu16", "t1", "2"}, {"aaddr", "t0", "$1:2:1:_arr"}}, ResultWidth::w16, {}, {}, "_arr.__DATA__ + 2"},
      {"elements of more than 255 bytes", {{"loadu16", "t1", "2"}, {"aaddr", "t0", "$1:300:0:_big"}}, ResultWidth::w16, {},
       {}, "_big.__DATA__ + 600"},
      {"elements of more than 255 bytes, two dimensions",
       {{"loadu16", "t2", "1"}, {"loadu16", "t1", "1"}, {"aaddr", "t0", "$2:300:0:2:0:_big"}}, ResultWidth::w16, {}, {},
       "_big.__DATA__ + 900"},
      {"a record field inside an array",
       {{"loadu16", "t1", "1"}, {"aaddr", "t2", "$1:6:0:_rr"}, {"addu16", "t3", "t2", "4"}, {"loadu16", "t0", "*t3"}},
       ResultWidth::w16, {11, 12}, {}},
      {"paloadu16 local with lower bound 1", {{"loadu16", "t1", "2"}, {"paloadu16", "t0", "$1:2:1:-22"}}, ResultWidth::w16,
       {0x02, 0x20}, {}},
      {"paloadu16 local descriptor", {{"loadu16", "t1", "3"}, {"paloadu16", "t0", "-22"}}, ResultWidth::w16, {0x03, 0x20},
       {}},
      {"paloadi16 array parameter", {{"loadu16", "t1", "3"}, {"paloadi16", "t0", "*22"}}, ResultWidth::w16, {0x03, 0x10},
       {}},
      {"paloadu32 array parameter", {{"loadu16", "t1", "1"}, {"paloadu32", "t0", "*22"}}, ResultWidth::w32,
       {0x01, 0x10, 0x02, 0x10}, {}},
      {"paloadu8 two dimensions", {{"loadu16", "t2", "1"}, {"loadu16", "t1", "2"}, {"paloadu8", "t0", "$2:1:1:3:0:-28"}},
       ResultWidth::w8, {0x35}, {}},
      {"paloadi8 two dimensions, descriptor", {{"loadu16", "t2", "2"}, {"loadu16", "t1", "2"}, {"paloadi8", "t0", "-28"}},
       ResultWidth::w8, {0x36}, {}},
      {"paloadi32 two dimensions, general",
       {{"loadu16", "t2", "3"}, {"loadu16", "t1", "2"}, {"paloadi32", "t0", "$2:4:1:2:2:-28"}}, ResultWidth::w32,
       {0x3D, 0x3E, 0x3F, 0x40}, {}},
      {"paloadu16 two dimensions, second lower bound 1",
       {{"loadu16", "t2", "2"}, {"loadu16", "t1", "1"}, {"paloadu16", "t0", "$2:2:0:2:1:-28"}}, ResultWidth::w16,
       {0x37, 0x38}, {}},
      {"paloadf", {{"loadu16", "t1", "1"}, {"paloadf", "t0", "$1:5:0:-28"}}, ResultWidth::f40, {0x36, 0x37, 0x38, 0x39, 0x3A},
       {}},
      {"paloadf16", {{"loadu16", "t1", "1"}, {"paloadf16", "t0", "$1:4:0:-28"}}, ResultWidth::w32, {0x35, 0x36, 0x37, 0x38},
       {}},
      {"paloadstr", {{"loadu16", "t1", "1"}, {"paloadstr", "t0", "$1:2:1:-22"}}, ResultWidth::w16, {0x01, 0x20}, {}, "",
       {{".core.__ILOADSTR", 1}}},
      {"paaddr", {{"loadu16", "t1", "3"}, {"paaddr", "t0", "$1:2:1:-22"}}, ResultWidth::w16, {}, {}, "_lad1 + 4"},
      {"paloadu16 local beyond a displacement's reach", {{"loadu16", "t1", "3"}, {"paloadu16", "t0", "$1:2:1:-134"}},
       ResultWidth::w16, {0x03, 0x20}, {}},
      {"paaddr of three-byte elements", {{"loadu16", "t1", "2"}, {"paaddr", "t0", "$1:3:0:-28"}}, ResultWidth::w16, {}, {},
       "_lad2 + 6"},
      {"paaddr two dimensions, rows of 100", {{"loadu16", "t2", "3"}, {"loadu16", "t1", "2"}, {"paaddr", "t0", "$2:2:1:100:1:-28"}},
       ResultWidth::w16, {}, {}, "_lad2 + 204"},
      {"a record field inside a local array",
       {{"loadu16", "t1", "1"}, {"paaddr", "t2", "$1:6:0:-28"}, {"addu16", "t3", "t2", "4"}, {"loadu16", "t0", "*t3"}},
       ResultWidth::w16, {0x3B, 0x3C}, {}},
      {"paaddr of an array parameter", {{"loadu16", "t1", "2"}, {"paaddr", "t0", "*22"}}, ResultWidth::w16, {}, {},
       "_arr.__DATA__ + 2"},
  };
  for (const auto& c : cases) runCase(c);
  // The general routine for every static array gives the same elements.
  for (const auto& c : cases) {
    // These cases give no shape, so a second round with genericStaticArrays would not test a
    // static array. The choice goes by the case's name.
    if (c.name.find("descriptor") != std::string::npos) continue;
    // The probe counts are left out of this round, so only values and memory are compared.
    runCase({c.name + " (general routine)", c.quads, c.width, c.result, c.writes, c.resultAddress}, true);
  }
}

// Stores to global variables. A temporary as destination holds the address to write to, and "*"
// before it means that this address holds a pointer to follow first. Each row lists the bytes it
// changes, so a store of the wrong width fails by the neighbour it touches or the byte it misses.
TEST(FrameAccessRun, GlobalStores) {
  // 70000 is 11170h and is stored as 70 11 01 00. In the row "*_gpp" the pointer leads to _gp,
  // which is overwritten with the address of _str2. A temporary string goes to __STORE_STR2 and
  // other string values to __STORE_STR; both probes write the same word, so only the counts tell
  // them apart.
  const std::vector<Case> cases = {
      {"storeu16 number", {{"storeu16", "_gx", "4660"}}, ResultWidth::none, {}, {{"_gx", 0, {0x34, 0x12}}}},
      {"storeu16 temporary", {{"loadu16", "t1", "_gy"}, {"storeu16", "_gx", "t1"}}, ResultWidth::none, {},
       {{"_gx", 0, {2, 0}}}},
      {"storeu16 indirect", {{"storeu16", "*_gp", "_gy"}}, ResultWidth::none, {}, {{"_gw", 0, {2, 0}}}},
      {"storei16 to an address in a temporary", {{"loadu16", "t1", "#_gx"}, {"storei16", "t1", "_gy"}}, ResultWidth::none,
       {}, {{"_gx", 0, {2, 0}}}},
      {"storei16 through a pointer in a temporary", {{"loadu16", "t1", "#_gp"}, {"storei16", "*t1", "_gy"}},
       ResultWidth::none, {}, {{"_gw", 0, {2, 0}}}},
      {"storeu16 immediate address", {{"storeu16", "#_gx", "_gy"}}, ResultWidth::none, {}, {{"_gx", 0, {2, 0}}}},
      {"storei8 global", {{"storei8", "_gc", "_gb"}}, ResultWidth::none, {}, {{"_gc", 0, {0x42}}}},
      {"storeu8 indirect", {{"storeu8", "*_gpb", "7"}}, ResultWidth::none, {}, {{"_gc", 0, {7}}}},
      {"storeu8 to the label itself", {{"storeu8", "*#_gc", "7"}}, ResultWidth::none, {}, {{"_gc", 0, {7}}}},
      {"storeu8 to an address in a temporary", {{"loadu16", "t1", "#_gc"}, {"storeu8", "t1", "9"}}, ResultWidth::none, {},
       {{"_gc", 0, {9}}}},
      {"storeu8 through a pointer in a temporary", {{"loadu16", "t1", "#_gpb"}, {"storeu8", "*t1", "9"}}, ResultWidth::none,
       {}, {{"_gc", 0, {9}}}},
      {"storeu8 temporaries", {{"loadu16", "t1", "#_gc"}, {"loadu8", "t2", "_gb"}, {"storeu8", "t1", "t2"}},
       ResultWidth::none, {}, {{"_gc", 0, {0x42}}}},
      {"storei32 number", {{"storei32", "_gl", "-2"}}, ResultWidth::none, {}, {{"_gl", 0, {0xFE, 0xFF, 0xFF, 0xFF}}}},
      {"storeu32 indirect", {{"storeu32", "*_gpd", "_gd"}}, ResultWidth::none, {}, {{"_gl", 0, {0x11, 0x11, 0x22, 0x22}}}},
      {"storeu32 to an address in a temporary", {{"loadu16", "t1", "#_gl"}, {"storeu32", "t1", "70000"}}, ResultWidth::none,
       {}, {{"_gl", 0, {0x70, 0x11, 0x01, 0x00}}}},
      {"storeu32 through a pointer in a temporary", {{"loadu16", "t1", "#_gpd"}, {"storeu32", "*t1", "70000"}},
       ResultWidth::none, {}, {{"_gl", 0, {0x70, 0x11, 0x01, 0x00}}}},
      {"storeu32 temporaries", {{"loadu16", "t1", "#_gl"}, {"loadu32", "t2", "_gd"}, {"storeu32", "t1", "t2"}},
       ResultWidth::none, {}, {{"_gl", 0, {0x11, 0x11, 0x22, 0x22}}}},
      {"storef16 constant", {{"storef16", "_gl", "-1.5"}}, ResultWidth::none, {}, {{"_gl", 0, {0, 0x80, 0xFE, 0xFF}}}},
      {"storef16 temporary", {{"loadf16", "t1", "1.5"}, {"storef16", "_gl", "t1"}}, ResultWidth::none, {},
       {{"_gl", 0, {0, 0x80, 1, 0}}}},
      {"storef global", {{"storef", "_gq", "_gf"}}, ResultWidth::none, {}, {{"_gq", 0, {0x84, 0x20, 0, 0, 0}}}},
      {"storef constant", {{"storef", "_gq", "0.1"}}, ResultWidth::none, {}, {{"_gq", 0, {0x7D, 0x4C, 0xCC, 0xCC, 0xCC}}}},
      {"storef indirect", {{"storef", "*_gpf", "_gf"}}, ResultWidth::none, {}, {{"_gq", 0, {0x84, 0x20, 0, 0, 0}}}},
      {"storef to an address in a temporary", {{"loadu16", "t1", "#_gq"}, {"storef", "t1", "_gf"}}, ResultWidth::none, {},
       {{"_gq", 0, {0x84, 0x20, 0, 0, 0}}}},
      {"storef through a pointer in a temporary", {{"loadu16", "t1", "#_gpf"}, {"storef", "*t1", "_gf"}}, ResultWidth::none,
       {}, {{"_gq", 0, {0x84, 0x20, 0, 0, 0}}}},
      {"storef temporary value", {{"loadf", "t1", "_gf"}, {"storef", "_gq", "t1"}}, ResultWidth::none, {},
       {{"_gq", 0, {0x84, 0x20, 0, 0, 0}}}},
      {"storestr temporary", {{"loadu16", "t1", "#_str4"}, {"storestr", "_gs", "t1"}}, ResultWidth::none, {},
       {{"_gs", 0, {}, "_str4"}}, "", {{".core.__STORE_STR2", 1}, {".core.__STORE_STR", 0}}},
      {"storestr global", {{"storestr", "_gs", "_gp"}}, ResultWidth::none, {}, {{"_gs", 0, {}, "_gw"}}, "",
       {{".core.__STORE_STR", 1}, {".core.__STORE_STR2", 0}}},
      {"storestr held by reference", {{"loadu16", "t1", "#_str1"}, {"storestr", "_gs", "$t1"}}, ResultWidth::none, {},
       {{"_gs", 0, {}, "_str1"}}, "", {{".core.__STORE_STR", 1}}},
      {"storestr through a pointer", {{"storestr", "*_gpp", "#_str2"}}, ResultWidth::none, {}, {{"_gp", 0, {}, "_str2"}},
       "", {{".core.__STORE_STR", 1}}},
      {"storestr to a label of more than 63 characters",
       {{"storestr", "_a_string_variable_whose_label_is_longer_than_sixty_three_characters_x", "#_str1"}}, ResultWidth::none,
       {}, {{"_a_string_variable_whose_label_is_longer_than_sixty_three_characters_x", 0, {}, "_str1"}}},
  };
  for (const auto& c : cases) runCase(c);
}

// Stores into global arrays. A temporary value is loaded before the indices and lies under them,
// so computing the address has to take off just the indices and leave the value for the store.
TEST(FrameAccessRun, ArrayStores) {
  // In "$2:1:0:3:1:_bb" the indices 2 and 3 give 2 * 3 + (3 - 1) = 8, the last byte of the array.
  // In "$2:4:1:2:2:_cc" the indices 2 and 2 give (1 * 2 + 0) * 4 = 8. The record field is at 2 * 6
  // + 4 = 16, and 48042 is BBAAh, stored as AA BB.
  const std::vector<Case> cases = {
      {"astoreu16 number", {{"loadu16", "t1", "2"}, {"astoreu16", "$1:2:1:_arr", "4660"}}, ResultWidth::none, {},
       {{"_arr.__DATA__", 2, {0x34, 0x12}}}},
      {"astoreu16 temporary", {{"loadu16", "t2", "_gy"}, {"loadu16", "t1", "2"}, {"astoreu16", "$1:2:1:_arr", "t2"}},
       ResultWidth::none, {}, {{"_arr.__DATA__", 2, {2, 0}}}},
      {"astorei16 global, descriptor", {{"loadu16", "t1", "3"}, {"astorei16", "_arr", "_gx"}}, ResultWidth::none, {},
       {{"_arr.__DATA__", 4, {0xDC, 0xFE}}}},
      {"astoreu16 indirect value", {{"loadu16", "t1", "1"}, {"astoreu16", "$1:2:1:_arr", "*_gp"}}, ResultWidth::none, {},
       {{"_arr.__DATA__", 0, {0x55, 0x55}}}},
      {"astoreu16 immediate value", {{"loadu16", "t1", "1"}, {"astoreu16", "$1:2:1:_arr", "#_gw"}}, ResultWidth::none, {},
       {{"_arr.__DATA__", 0, {}, "_gw"}}},
      {"astoreu8 two dimensions",
       {{"loadu8", "t3", "_gc"}, {"loadu16", "t2", "3"}, {"loadu16", "t1", "2"}, {"astoreu8", "$2:1:0:3:1:_bb", "t3"}},
       ResultWidth::none, {}, {{"_bb.__DATA__", 8, {0xA5}}}},
      {"astorei8 number", {{"loadu16", "t2", "1"}, {"loadu16", "t1", "0"}, {"astorei8", "$2:1:0:3:1:_bb", "-1"}},
       ResultWidth::none, {}, {{"_bb.__DATA__", 0, {0xFF}}}},
      {"astoreu8 indirect value, descriptor",
       {{"loadu16", "t2", "1"}, {"loadu16", "t1", "0"}, {"astoreu8", "_bb", "*_gpb"}}, ResultWidth::none, {},
       {{"_bb.__DATA__", 0, {0xA5}}}},
      {"astorei32 two dimensions", {{"loadu16", "t2", "2"}, {"loadu16", "t1", "1"}, {"astorei32", "$2:4:1:2:2:_cc", "-1"}},
       ResultWidth::none, {}, {{"_cc.__DATA__", 0, {0xFF, 0xFF, 0xFF, 0xFF}}}},
      {"astoreu32 temporary, descriptor",
       {{"loadu32", "t3", "_gl"}, {"loadu16", "t2", "3"}, {"loadu16", "t1", "2"}, {"astoreu32", "_cc", "t3"}},
       ResultWidth::none, {}, {{"_cc.__DATA__", 12, {0x78, 0x56, 0x34, 0x12}}}},
      {"astoreu32 indirect value",
       {{"loadu16", "t2", "2"}, {"loadu16", "t1", "1"}, {"astoreu32", "$2:4:1:2:2:_cc", "*_gpd"}}, ResultWidth::none, {},
       {{"_cc.__DATA__", 0, {0x78, 0x56, 0x34, 0x12}}}},
      {"astoref16 constant", {{"loadu16", "t2", "2"}, {"loadu16", "t1", "2"}, {"astoref16", "$2:4:1:2:2:_cc", "1.5"}},
       ResultWidth::none, {}, {{"_cc.__DATA__", 8, {0, 0x80, 1, 0}}}},
      {"astoref16 indirect value",
       {{"loadu16", "t2", "2"}, {"loadu16", "t1", "2"}, {"astoref16", "$2:4:1:2:2:_cc", "*_gpd"}}, ResultWidth::none, {},
       {{"_cc.__DATA__", 8, {0x78, 0x56, 0x34, 0x12}}}},
      {"astoref global", {{"loadu16", "t1", "0"}, {"astoref", "$1:5:0:_ff", "_gq"}}, ResultWidth::none, {},
       {{"_ff.__DATA__", 0, {0xC0, 0x1A, 0xAB, 0xCD, 0xEF}}}},
      {"astoref temporary", {{"loadf", "t2", "_gf"}, {"loadu16", "t1", "1"}, {"astoref", "$1:5:0:_ff", "t2"}},
       ResultWidth::none, {}, {{"_ff.__DATA__", 5, {0x84, 0x20, 0, 0, 0}}}},
      {"astoref constant", {{"loadu16", "t1", "1"}, {"astoref", "$1:5:0:_ff", "-2.5"}}, ResultWidth::none, {},
       {{"_ff.__DATA__", 5, {0x82, 0xA0, 0, 0, 0}}}},
      {"astoref indirect value", {{"loadu16", "t1", "0"}, {"astoref", "$1:5:0:_ff", "*_gpf"}}, ResultWidth::none, {},
       {{"_ff.__DATA__", 0, {0xC0, 0x1A, 0xAB, 0xCD, 0xEF}}}},
      {"astoref through a pointer in a temporary",
       {{"loadu16", "t2", "#_gq"}, {"loadu16", "t1", "0"}, {"astoref", "$1:5:0:_ff", "*t2"}}, ResultWidth::none, {},
       {{"_ff.__DATA__", 0, {0xC0, 0x1A, 0xAB, 0xCD, 0xEF}}}},
      {"astorestr temporary", {{"loadu16", "t2", "#_str4"}, {"loadu16", "t1", "2"}, {"astorestr", "$1:2:0:_ss", "t2"}},
       ResultWidth::none, {}, {{"_ss.__DATA__", 4, {}, "_str4"}}, "", {{".core.__STORE_STR2", 1}}},
      {"astorestr literal", {{"loadu16", "t1", "0"}, {"astorestr", "$1:2:0:_ss", "#_str4"}}, ResultWidth::none, {},
       {{"_ss.__DATA__", 0, {}, "_str4"}}, "", {{".core.__STORE_STR", 1}}},
      {"astorestr held by reference, descriptor",
       {{"loadu16", "t2", "#_str4"}, {"loadu16", "t1", "1"}, {"astorestr", "_ss", "$t2"}}, ResultWidth::none, {},
       {{"_ss.__DATA__", 2, {}, "_str4"}}, "", {{".core.__STORE_STR", 1}, {".core.__STORE_STR2", 0}}},
      {"a record field stored inside an array",
       {{"loadu16", "t1", "2"}, {"aaddr", "t2", "$1:6:0:_rr"}, {"addu16", "t3", "t2", "4"}, {"storeu16", "t3", "48042"}},
       ResultWidth::none, {}, {{"_rr.__DATA__", 16, {0xAA, 0xBB}}}},
  };
  for (const auto& c : cases) runCase(c);
  for (const auto& c : cases) {
    // Only shapes are run again; a case that goes through the descriptor has nothing for the
    // switch to change.
    if (c.name.find("descriptor") != std::string::npos) continue;
    // The probe counts are passed on here: however the element's address is found, the same string
    // store has to be called.
    runCase({c.name + " (general routine)", c.quads, c.width, c.result, c.writes, c.resultAddress, c.probeCounts},
            true);
  }
}

// Stores into the frame, checked against the whole frame image, so a store to the byte or word
// next to the right one fails.
TEST(FrameAccessRun, ParameterAndLocalStores) {
  // A byte parameter named 2 is expected at 3 and a float named 8 at 9, one higher than the quad
  // says, while locals keep their offset. The read-back rows store and load with the same offset,
  // which catches the two emitters disagreeing. With "*" the change appears in the global
  // variable, and the parameter word that holds its address must stay.
  const std::vector<Case> cases = {
      {"pstoreu16 local", {{"pstoreu16", "-8", "_gy"}}, ResultWidth::none, {}, {{"ix", -8, {2, 0}}}},
      {"pstoreu16 number to a parameter", {{"pstoreu16", "0", "4660"}}, ResultWidth::none, {}, {{"ix", 0, {0x34, 0x12}}}},
      {"pstorei16 far local", {{"pstorei16", "-140", "_gx"}}, ResultWidth::none, {}, {{"ix", -140, {0xDC, 0xFE}}}},
      {"pstorei16 number to a far parameter", {{"pstorei16", "124", "4660"}}, ResultWidth::none, {},
       {{"ix", 124, {0x34, 0x12}}}},
      {"pstoreu16 temporary", {{"loadu16", "t1", "_gx"}, {"pstoreu16", "-8", "t1"}}, ResultWidth::none, {},
       {{"ix", -8, {0xDC, 0xFE}}}},
      {"pstoreu16 by reference", {{"pstoreu16", "*14", "_gy"}}, ResultWidth::none, {}, {{"_gw", 0, {2, 0}}}},
      {"pstoreu16 number by reference", {{"pstoreu16", "*14", "4660"}}, ResultWidth::none, {}, {{"_gw", 0, {0x34, 0x12}}}},
      {"pstoreu8 local", {{"pstoreu8", "-14", "_gc"}}, ResultWidth::none, {}, {{"ix", -14, {0xA5}}}},
      {"pstoreu8 number to a parameter", {{"pstoreu8", "2", "5"}}, ResultWidth::none, {}, {{"ix", 3, {5}}}},
      {"pstoreu8 far local", {{"pstoreu8", "-150", "_gc"}}, ResultWidth::none, {}, {{"ix", -150, {0xA5}}}},
      {"pstorei8 far parameter", {{"pstorei8", "126", "6"}}, ResultWidth::none, {}, {{"ix", 127, {6}}}},
      {"pstoreu8 by reference", {{"pstoreu8", "*20", "6"}}, ResultWidth::none, {}, {{"_gb", 0, {6}}}},
      {"pstoreu8 temporary", {{"loadu8", "t1", "_gc"}, {"pstoreu8", "-14", "t1"}}, ResultWidth::none, {},
       {{"ix", -14, {0xA5}}}},
      {"pstorei8 read back", {{"pstorei8", "2", "-3"}, {"ploadi8", "t0", "2"}}, ResultWidth::w8, {0xFD}, {{"ix", 3, {0xFD}}}},
      {"pstorei32 local", {{"pstorei32", "-12", "-2"}}, ResultWidth::none, {}, {{"ix", -12, {0xFE, 0xFF, 0xFF, 0xFF}}}},
      {"pstoreu32 parameter", {{"pstoreu32", "4", "_gl"}}, ResultWidth::none, {}, {{"ix", 4, {0x78, 0x56, 0x34, 0x12}}}},
      {"pstoreu32 by reference", {{"pstoreu32", "*18", "_gl"}}, ResultWidth::none, {},
       {{"_gd", 0, {0x78, 0x56, 0x34, 0x12}}}},
      {"pstoref16 parameter", {{"pstoref16", "26", "-1.5"}}, ResultWidth::none, {}, {{"ix", 26, {0, 0x80, 0xFE, 0xFF}}}},
      {"pstoref local", {{"pstoref", "-6", "_gq"}}, ResultWidth::none, {}, {{"ix", -6, {0xC0, 0x1A, 0xAB, 0xCD, 0xEF}}}},
      // A float parameter is written where it is read: the byte under it stays.
      {"pstoref parameter read back", {{"pstoref", "8", "_gq"}, {"ploadf", "t0", "8"}}, ResultWidth::f40,
       {0xC0, 0x1A, 0xAB, 0xCD, 0xEF}, {{"ix", 9, {0xC0, 0x1A, 0xAB, 0xCD, 0xEF}}}},
      {"pstoref by reference", {{"pstoref", "*16", "_gq"}}, ResultWidth::none, {}, {{"_gf", 0, {0xC0, 0x1A, 0xAB, 0xCD, 0xEF}}}},
      {"pstoref temporary to a far local", {{"loadf", "t1", "_gq"}, {"pstoref", "-156", "t1"}}, ResultWidth::none, {},
       {{"ix", -156, {0xC0, 0x1A, 0xAB, 0xCD, 0xEF}}}},
      {"pstorestr temporary", {{"loadu16", "t1", "#_str4"}, {"pstorestr", "-16", "t1"}}, ResultWidth::none, {},
       {{"ix", -16, {}, "_str4"}}, "", {{".core.__PSTORE_STR2", 1}}},
      {"pstorestr held by reference", {{"loadu16", "t1", "#_str4"}, {"pstorestr", "24", "$t1"}}, ResultWidth::none, {},
       {{"ix", 24, {}, "_str4"}}, "", {{".core.__PSTORE_STR", 1}}},
      {"pstorestr by reference", {{"pstorestr", "*30", "#_str1"}}, ResultWidth::none, {}, {{"_gs", 0, {}, "_str1"}}, "",
       {{".core.__PISTORE_STR", 1}}},
      {"pstorestr temporary by reference", {{"loadu16", "t1", "#_str4"}, {"pstorestr", "*30", "t1"}}, ResultWidth::none, {},
       {{"_gs", 0, {}, "_str4"}}, "", {{".core.__PISTORE_STR2", 1}}},
      {"pstorestr indirect global", {{"pstorestr", "-16", "*_gpp"}}, ResultWidth::none, {}, {{"ix", -16, {}, "_gw"}}, "",
       {{".core.__PSTORE_STR", 1}}},
  };
  // One round is enough, as none of these quads names an array shape.
  for (const auto& c : cases) runCase(c);
}

// Stores into arrays whose descriptor is in the frame or belongs to the caller. The writes are
// expected in the global data, where the elements lie, while the descriptor words in the frame
// have to stay as they were.
TEST(FrameAccessRun, FrameArrayStores) {
  // Index 4 of the array parameter "*22" gives (4 - 1) * 2 = 6, with the lower bound 1 taken from
  // the caller's descriptor. The record field in "$1:6:0:-28" lies at 1 * 6 + 4 = 10. The constant
  // -2.5 is 82 A0 00 00 00: the sign is the top bit of the second byte, which would be 20h for
  // 2.5.
  const std::vector<Case> cases = {
      {"pastoreu16 number", {{"loadu16", "t1", "3"}, {"pastoreu16", "$1:2:1:-22", "4660"}}, ResultWidth::none, {},
       {{"_lad1", 4, {0x34, 0x12}}}},
      {"pastoreu16 temporary, descriptor", {{"loadu16", "t2", "_gy"}, {"loadu16", "t1", "1"}, {"pastoreu16", "-22", "t2"}},
       ResultWidth::none, {}, {{"_lad1", 0, {2, 0}}}},
      {"pastorei16 array parameter", {{"loadu16", "t1", "4"}, {"pastorei16", "*22", "_gx"}}, ResultWidth::none, {},
       {{"_arr.__DATA__", 6, {0xDC, 0xFE}}}},
      {"pastoreu16 the word at a label", {{"loadu16", "t1", "2"}, {"pastoreu16", "$1:2:1:-22", "*#_gx"}}, ResultWidth::none,
       {}, {{"_lad1", 2, {0xDC, 0xFE}}}},
      {"pastoreu8 two dimensions", {{"loadu16", "t2", "2"}, {"loadu16", "t1", "1"}, {"pastoreu8", "$2:1:1:3:0:-28", "_gc"}},
       ResultWidth::none, {}, {{"_lad2", 2, {0xA5}}}},
      {"pastorei8 number, descriptor", {{"loadu16", "t2", "0"}, {"loadu16", "t1", "2"}, {"pastorei8", "-28", "-2"}},
       ResultWidth::none, {}, {{"_lad2", 3, {0xFE}}}},
      {"pastoreu8 indirect value", {{"loadu16", "t1", "1"}, {"pastoreu8", "$1:1:0:-28", "*_gpb"}}, ResultWidth::none, {},
       {{"_lad2", 1, {0xA5}}}},
      {"pastoreu8 temporary", {{"loadu8", "t2", "_gb"}, {"loadu16", "t1", "1"}, {"pastoreu8", "$1:1:0:-28", "t2"}},
       ResultWidth::none, {}, {{"_lad2", 1, {0x42}}}},
      {"pastorei32 two dimensions, general",
       {{"loadu16", "t2", "2"}, {"loadu16", "t1", "1"}, {"pastorei32", "$2:4:1:2:2:-28", "_gl"}}, ResultWidth::none, {},
       {{"_lad2", 0, {0x78, 0x56, 0x34, 0x12}}}},
      {"pastoreu32 temporary", {{"loadu32", "t2", "_gd"}, {"loadu16", "t1", "1"}, {"pastoreu32", "$1:4:0:-28", "t2"}},
       ResultWidth::none, {}, {{"_lad2", 4, {0x11, 0x11, 0x22, 0x22}}}},
      {"pastoref16 constant", {{"loadu16", "t1", "1"}, {"pastoref16", "$1:4:0:-28", "-1.5"}}, ResultWidth::none, {},
       {{"_lad2", 4, {0, 0x80, 0xFE, 0xFF}}}},
      {"pastoref16 global", {{"loadu16", "t1", "2"}, {"pastoref16", "$1:4:0:-28", "_gl"}}, ResultWidth::none, {},
       {{"_lad2", 8, {0x78, 0x56, 0x34, 0x12}}}},
      // The float's five bytes keep their order.
      {"pastoref temporary", {{"loadf", "t2", "_gq"}, {"loadu16", "t1", "1"}, {"pastoref", "$1:5:0:-28", "t2"}},
       ResultWidth::none, {}, {{"_lad2", 5, {0xC0, 0x1A, 0xAB, 0xCD, 0xEF}}}},
      {"pastoref global", {{"loadu16", "t1", "0"}, {"pastoref", "$1:5:0:-28", "_gq"}}, ResultWidth::none, {},
       {{"_lad2", 0, {0xC0, 0x1A, 0xAB, 0xCD, 0xEF}}}},
      {"pastoref constant", {{"loadu16", "t1", "2"}, {"pastoref", "$1:5:0:-28", "-2.5"}}, ResultWidth::none, {},
       {{"_lad2", 10, {0x82, 0xA0, 0, 0, 0}}}},
      {"pastoref indirect global", {{"loadu16", "t1", "2"}, {"pastoref", "$1:5:0:-28", "*_gpf"}}, ResultWidth::none, {},
       {{"_lad2", 10, {0xC0, 0x1A, 0xAB, 0xCD, 0xEF}}}},
      {"pastorestr temporary", {{"loadu16", "t2", "#_str4"}, {"loadu16", "t1", "2"}, {"pastorestr", "$1:2:1:-22", "t2"}},
       ResultWidth::none, {}, {{"_lad1", 2, {}, "_str4"}}, "", {{".core.__STORE_STR2", 1}}},
      {"a record field stored inside a local array",
       {{"loadu16", "t1", "1"}, {"paaddr", "t2", "$1:6:0:-28"}, {"addu16", "t3", "t2", "4"}, {"storeu8", "t3", "_gb"}},
       ResultWidth::none, {}, {{"_lad2", 10, {0x42}}}},
      {"pastorestr literal, array parameter", {{"loadu16", "t1", "1"}, {"pastorestr", "*22", "#_str1"}}, ResultWidth::none,
       {}, {{"_arr.__DATA__", 0, {}, "_str1"}}, "", {{".core.__STORE_STR", 1}}},
  };
  for (const auto& c : cases) runCase(c);
  for (const auto& c : cases) {
    // Array parameters are left out as well as descriptor cases: "*22" carries no shape, so the
    // switch has nothing to act on.
    if (c.name.find("descriptor") != std::string::npos || c.name.find("parameter") != std::string::npos) continue;
    // Same quads and same expectations, with genericStaticArrays set; the suffix tells the two
    // rounds apart in a failure message.
    runCase({c.name + " (general routine)", c.quads, c.width, c.result, c.writes, c.resultAddress, c.probeCounts},
            true);
  }
}

}  // namespace
}  // namespace mvn
