// Emitter dispatch: the opcode table, the architecture records, the walk over
// the quads (the fusions offered at each position, then one emitter per quad,
// the lines through the peephole window), the label merge and the include lines.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "codegen/emit_access.h"
#include "codegen/emit_common.h"
#include "codegen/fusions.h"
#include "common/text.h"
#ifdef MVN_CODEGEN_HAS_OPTIMIZER
#include "optimizer/asm_line.h"
#include "optimizer/optimizer.h"
#endif

namespace mvn {

// Sorted by key length, then by key.
const std::array<QuadEmitterEntry, kQuadEmitterCount> QuadEmitterMap = {{
    {"in", emitIn, 1},
    {"end", emitEnd, 1},
    {"eqf", emitCompare, 3},
    {"gef", emitCompare, 3},
    {"gtf", emitCompare, 3},
    {"lef", emitCompare, 3},
    {"ltf", emitCompare, 3},
    {"nef", emitCompare, 3},
    {"nop", emitNop, 0},
    {"orf", emitOr, 3},
    {"org", emitOrg, 1},
    {"out", emitOut, 2},
    {"ret", emitRet, 1},
    {"var", emitVar, 2},
    {"absf", emitAbs, 2},
    {"addf", emitAdd, 3},
    {"andf", emitAnd, 3},
    {"call", emitCall, 2},
    {"cast", emitCast, 4},
    {"data", emitData, 2},
    {"divf", emitDiv, 3},
    {"eqi8", emitCompare, 3},
    {"equ8", emitCompare, 3},
    {"gei8", emitCompare, 3},
    {"geu8", emitCompare, 3},
    {"gti8", emitCompare, 3},
    {"gtu8", emitCompare, 3},
    {"jump", emitJump, 1},
    {"lei8", emitCompare, 3},
    {"leu8", emitCompare, 3},
    {"lti8", emitCompare, 3},
    {"ltu8", emitCompare, 3},
    {"modf", emitDiv, 3},
    {"mulf", emitMul, 3},
    {"negf", emitNeg, 2},
    {"nei8", emitCompare, 3},
    {"neu8", emitCompare, 3},
    {"notf", emitNot, 2},
    {"ori8", emitOr, 3},
    {"oru8", emitOr, 3},
    {"powf", emitDiv, 3},
    {"retf", emitRet, 2},
    {"subf", emitSub, 3},
    {"vard", emitVard, 2},
    {"varx", emitVarx, 3},
    {"xorf", emitXor, 3},
    {"aaddr", emitArrayAddress, 2},
    {"absi8", emitAbs, 2},
    {"addi8", emitAdd, 3},
    {"addu8", emitAdd, 3},
    {"andi8", emitAnd, 3},
    {"andu8", emitAnd, 3},
    {"bori8", emitBitwise, 3},
    {"boru8", emitBitwise, 3},
    {"divi8", emitDiv, 3},
    {"divu8", emitDiv, 3},
    {"enter", emitEnter, 1},
    {"eqf16", emitCompare, 3},
    {"eqi16", emitCompare, 3},
    {"eqi32", emitCompare, 3},
    {"eqstr", emitCompare, 3},
    {"equ16", emitCompare, 3},
    {"equ32", emitCompare, 3},
    {"exchg", emitExchange, 0},
    {"gef16", emitCompare, 3},
    {"gei16", emitCompare, 3},
    {"gei32", emitCompare, 3},
    {"gestr", emitCompare, 3},
    {"geu16", emitCompare, 3},
    {"geu32", emitCompare, 3},
    {"gtf16", emitCompare, 3},
    {"gti16", emitCompare, 3},
    {"gti32", emitCompare, 3},
    {"gtstr", emitCompare, 3},
    {"gtu16", emitCompare, 3},
    {"gtu32", emitCompare, 3},
    {"jumps", emitJumps, 1},
    {"label", emitLabel, 1},
    {"larrd", emitLocalArray, 5},
    {"leave", emitLeave, 1},
    {"lef16", emitCompare, 3},
    {"lei16", emitCompare, 3},
    {"lei32", emitCompare, 3},
    {"lestr", emitCompare, 3},
    {"leu16", emitCompare, 3},
    {"leu32", emitCompare, 3},
    {"loadf", emitLoad, 2},
    {"ltf16", emitCompare, 3},
    {"lti16", emitCompare, 3},
    {"lti32", emitCompare, 3},
    {"ltstr", emitCompare, 3},
    {"ltu16", emitCompare, 3},
    {"ltu32", emitCompare, 3},
    {"lvard", emitLocalVard, 2},
    {"lvarx", emitLocalVarx, 3},
    {"modi8", emitDiv, 3},
    {"modu8", emitDiv, 3},
    {"muli8", emitMul, 3},
    {"mulu8", emitMul, 3},
    {"nef16", emitCompare, 3},
    {"negi8", emitNeg, 2},
    {"negu8", emitNeg, 2},
    {"nei16", emitCompare, 3},
    {"nei32", emitCompare, 3},
    {"nestr", emitCompare, 3},
    {"neu16", emitCompare, 3},
    {"neu32", emitCompare, 3},
    {"noti8", emitNot, 2},
    {"notu8", emitNot, 2},
    {"orf16", emitOr, 3},
    {"ori16", emitOr, 3},
    {"ori32", emitOr, 3},
    {"oru16", emitOr, 3},
    {"oru32", emitOr, 3},
    {"paddr", emitParamAddress, 2},
    {"reti8", emitRet, 2},
    {"retu8", emitRet, 2},
    {"shli8", emitShift, 3},
    {"shlu8", emitShift, 3},
    {"shri8", emitShift, 3},
    {"shru8", emitShift, 3},
    {"subi8", emitSub, 3},
    {"subu8", emitSub, 3},
    {"xori8", emitXor, 3},
    {"xoru8", emitXor, 3},
    {"absf16", emitAbs, 2},
    {"absi16", emitAbs, 2},
    {"absi32", emitAbs, 2},
    {"addf16", emitAdd, 3},
    {"addi16", emitAdd, 3},
    {"addi32", emitAdd, 3},
    {"addstr", emitAdd, 3},
    {"addu16", emitAdd, 3},
    {"addu32", emitAdd, 3},
    {"aloadf", emitArrayLoad, 2},
    {"andf16", emitAnd, 3},
    {"andi16", emitAnd, 3},
    {"andi32", emitAnd, 3},
    {"andu16", emitAnd, 3},
    {"andu32", emitAnd, 3},
    {"bandi8", emitBitwise, 3},
    {"bandu8", emitBitwise, 3},
    {"bnoti8", emitBitwise, 2},
    {"bnotu8", emitBitwise, 2},
    {"bori16", emitBitwise, 3},
    {"bori32", emitBitwise, 3},
    {"boru16", emitBitwise, 3},
    {"boru32", emitBitwise, 3},
    {"bxori8", emitBitwise, 3},
    {"bxoru8", emitBitwise, 3},
    {"divf16", emitDiv, 3},
    {"divi16", emitDiv, 3},
    {"divi32", emitDiv, 3},
    {"divu16", emitDiv, 3},
    {"divu32", emitDiv, 3},
    {"dynmul", emitDynMul, 3},
    {"fentry", emitFastcallEntry, 1},
    {"inline", emitInline, 1},
    {"jzerof", emitJzero, 2},
    {"lenstr", emitLenstr, 2},
    {"loadi8", emitLoad, 2},
    {"loadu8", emitLoad, 2},
    {"modf16", emitDiv, 3},
    {"modi16", emitDiv, 3},
    {"modi32", emitDiv, 3},
    {"modu16", emitDiv, 3},
    {"modu32", emitDiv, 3},
    {"mulf16", emitMul, 3},
    {"muli16", emitMul, 3},
    {"muli32", emitMul, 3},
    {"mulu16", emitMul, 3},
    {"mulu32", emitMul, 3},
    {"negf16", emitNeg, 2},
    {"negi16", emitNeg, 2},
    {"negi32", emitNeg, 2},
    {"negu16", emitNeg, 2},
    {"negu32", emitNeg, 2},
    {"notf16", emitNot, 2},
    {"noti16", emitNot, 2},
    {"noti32", emitNot, 2},
    {"notu16", emitNot, 2},
    {"notu32", emitNot, 2},
    {"paaddr", emitParamArrayAddress, 2},
    {"paramf", emitParam, 1},
    {"ploadf", emitParamLoad, 2},
    {"retf16", emitRet, 2},
    {"reti16", emitRet, 2},
    {"reti32", emitRet, 2},
    {"retstr", emitRet, 2},
    {"retu16", emitRet, 2},
    {"retu32", emitRet, 2},
    {"shli16", emitShift, 3},
    {"shli32", emitShift, 3},
    {"shlu16", emitShift, 3},
    {"shlu32", emitShift, 3},
    {"shri16", emitShift, 3},
    {"shri32", emitShift, 3},
    {"shru16", emitShift, 3},
    {"shru32", emitShift, 3},
    {"storef", emitStore, 2},
    {"subf16", emitSub, 3},
    {"subi16", emitSub, 3},
    {"subi32", emitSub, 3},
    {"subu16", emitSub, 3},
    {"subu32", emitSub, 3},
    {"xorf16", emitXor, 3},
    {"xori16", emitXor, 3},
    {"xori32", emitXor, 3},
    {"xoru16", emitXor, 3},
    {"xoru32", emitXor, 3},
    {"aloadi8", emitArrayLoad, 2},
    {"aloadu8", emitArrayLoad, 2},
    {"astoref", emitArrayStore, 2},
    {"bandi16", emitBitwise, 3},
    {"bandi32", emitBitwise, 3},
    {"bandu16", emitBitwise, 3},
    {"bandu32", emitBitwise, 3},
    {"bnoti16", emitBitwise, 2},
    {"bnoti32", emitBitwise, 2},
    {"bnotu16", emitBitwise, 2},
    {"bnotu32", emitBitwise, 2},
    {"bxori16", emitBitwise, 3},
    {"bxori32", emitBitwise, 3},
    {"bxoru16", emitBitwise, 3},
    {"bxoru32", emitBitwise, 3},
    {"dyncopy", emitDynCopy, 3},
    {"dynfree", emitDynFree, 2},
    {"dynload", emitDynLoad, 3},
    {"fparamf", emitFparam, 1},
    {"jnzerof", emitJnzero, 2},
    {"jzerofs", emitJzero, 2},
    {"jzeroi8", emitJzero, 2},
    {"jzerou8", emitJzero, 2},
    {"loadf16", emitLoad, 2},
    {"loadi16", emitLoad, 2},
    {"loadi32", emitLoad, 2},
    {"loadstr", emitLoad, 2},
    {"loadu16", emitLoad, 2},
    {"loadu32", emitLoad, 2},
    {"memcopy", emitMemcopy, 3},
    {"memzero", emitMemzero, 2},
    {"paloadf", emitParamArrayLoad, 2},
    {"parami8", emitParam, 1},
    {"paramu8", emitParam, 1},
    {"ploadi8", emitParamLoad, 2},
    {"ploadu8", emitParamLoad, 2},
    {"pstoref", emitParamStore, 2},
    {"storei8", emitStore, 2},
    {"storeu8", emitStore, 2},
    {"aloadf16", emitArrayLoad, 2},
    {"aloadi16", emitArrayLoad, 2},
    {"aloadi32", emitArrayLoad, 2},
    {"aloadstr", emitArrayLoad, 2},
    {"aloadu16", emitArrayLoad, 2},
    {"aloadu32", emitArrayLoad, 2},
    {"astorei8", emitArrayStore, 2},
    {"astoreu8", emitArrayStore, 2},
    {"deflabel", emitDeflabel, 2},
    {"dynalloc", emitDynAlloc, 3},
    {"dyncount", emitDynCount, 3},
    {"dynstore", emitDynStore, 3},
    {"fparami8", emitFparam, 1},
    {"fparamu8", emitFparam, 1},
    {"jgezerof", emitJgezero, 2},
    {"jnzerofs", emitJnzero, 2},
    {"jnzeroi8", emitJnzero, 2},
    {"jnzerou8", emitJnzero, 2},
    {"jzerof16", emitJzero, 2},
    {"jzeroi16", emitJzero, 2},
    {"jzeroi32", emitJzero, 2},
    {"jzeroi8s", emitJzero, 2},
    {"jzerostr", emitJzero, 2},
    {"jzerou16", emitJzero, 2},
    {"jzerou32", emitJzero, 2},
    {"jzerou8s", emitJzero, 2},
    {"paloadi8", emitParamArrayLoad, 2},
    {"paloadu8", emitParamArrayLoad, 2},
    {"paramf16", emitParam, 1},
    {"parami16", emitParam, 1},
    {"parami32", emitParam, 1},
    {"paramstr", emitParam, 1},
    {"paramu16", emitParam, 1},
    {"paramu32", emitParam, 1},
    {"pastoref", emitParamArrayStore, 2},
    {"ploadf16", emitParamLoad, 2},
    {"ploadi16", emitParamLoad, 2},
    {"ploadi32", emitParamLoad, 2},
    {"ploadstr", emitParamLoad, 2},
    {"ploadu16", emitParamLoad, 2},
    {"ploadu32", emitParamLoad, 2},
    {"pstorei8", emitParamStore, 2},
    {"pstoreu8", emitParamStore, 2},
    {"storef16", emitStore, 2},
    {"storei16", emitStore, 2},
    {"storei32", emitStore, 2},
    {"storestr", emitStore, 2},
    {"storeu16", emitStore, 2},
    {"storeu32", emitStore, 2},
    {"astoref16", emitArrayStore, 2},
    {"astorei16", emitArrayStore, 2},
    {"astorei32", emitArrayStore, 2},
    {"astorestr", emitArrayStore, 2},
    {"astoreu16", emitArrayStore, 2},
    {"astoreu32", emitArrayStore, 2},
    {"cowcalloc", emitCowCalloc, 2},
    {"dynderive", emitDynDerive, 3},
    {"dynstoreb", emitDynStoreByte, 3},
    {"fparamf16", emitFparam, 1},
    {"fparami16", emitFparam, 1},
    {"fparami32", emitFparam, 1},
    {"fparamstr", emitFparam, 1},
    {"fparamu16", emitFparam, 1},
    {"fparamu32", emitFparam, 1},
    {"fploadstr", emitFastParamStringLoad, 2},
    {"jgezeroi8", emitJgezero, 2},
    {"jgezerou8", emitJgezero, 2},
    {"jnzerof16", emitJnzero, 2},
    {"jnzeroi16", emitJnzero, 2},
    {"jnzeroi32", emitJnzero, 2},
    {"jnzeroi8s", emitJnzero, 2},
    {"jnzerostr", emitJnzero, 2},
    {"jnzerou16", emitJnzero, 2},
    {"jnzerou32", emitJnzero, 2},
    {"jnzerou8s", emitJnzero, 2},
    {"jzerof16s", emitJzero, 2},
    {"jzeroi16s", emitJzero, 2},
    {"jzeroi32s", emitJzero, 2},
    {"jzerou16s", emitJzero, 2},
    {"jzerou32s", emitJzero, 2},
    {"paloadf16", emitParamArrayLoad, 2},
    {"paloadi16", emitParamArrayLoad, 2},
    {"paloadi32", emitParamArrayLoad, 2},
    {"paloadstr", emitParamArrayLoad, 2},
    {"paloadu16", emitParamArrayLoad, 2},
    {"paloadu32", emitParamArrayLoad, 2},
    {"pastorei8", emitParamArrayStore, 2},
    {"pastoreu8", emitParamArrayStore, 2},
    {"pstoref16", emitParamStore, 2},
    {"pstorei16", emitParamStore, 2},
    {"pstorei32", emitParamStore, 2},
    {"pstorestr", emitParamStore, 2},
    {"pstoreu16", emitParamStore, 2},
    {"pstoreu32", emitParamStore, 2},
    {"retrecord", emitRet, 2},
    {"dynallocnd", emitDynAllocND, 6},
    {"dynminsize", emitDynMinSize, 3},
    {"jgezerof16", emitJgezero, 2},
    {"jgezeroi16", emitJgezero, 2},
    {"jgezeroi32", emitJgezero, 2},
    {"jgezerou16", emitJgezero, 2},
    {"jgezerou32", emitJgezero, 2},
    {"jnzerof16s", emitJnzero, 2},
    {"jnzeroi16s", emitJnzero, 2},
    {"jnzeroi32s", emitJnzero, 2},
    {"jnzerou16s", emitJnzero, 2},
    {"jnzerou32s", emitJnzero, 2},
    {"pastoref16", emitParamArrayStore, 2},
    {"pastorei16", emitParamArrayStore, 2},
    {"pastorei32", emitParamArrayStore, 2},
    {"pastorestr", emitParamArrayStore, 2},
    {"pastoreu16", emitParamArrayStore, 2},
    {"pastoreu32", emitParamArrayStore, 2},
    {"recordinit", emitRecordInit, 2},
    {"lrecordinit", emitLocalRecordInit, 2},
    {"ploadrecord", emitParamLoad, 2},
}};

// Indexed by key length, 0 to 11: entry 3 is 1 because "in" is the one key of length 2, and entry
// 4 is 14 because thirteen keys of length 3 follow it. lookupEmitter starts its scan here, so the
// numbers must move with the map: one more key of length 4 raises entries 5 to 11 by one. Entries
// 0 to 2 are all 0, and lookupEmitter does not use the first two.
const std::array<std::uint32_t, 12> QuadEmitterFirstIndex = {0, 0, 0, 1, 14, 46, 125, 210, 249, 298, 344, 363};

namespace {

// Shared by the zx81sd and zx128k records, and the fallback of patternDirectoriesOf for a target
// without a record.
constexpr std::string_view kZ80Patterns[] = {"arch/z80/peephole/opts"};
// The Z80 directory comes first here too, so zxnext adds its own directory to the common one
// instead of replacing it.
constexpr std::string_view kNextPatterns[] = {"arch/z80/peephole/opts", "arch/zxnext/peephole/opts"};

// Names listed here win over QuadEmitterMap, because lookupEmitter reads the overrides first. On
// zxnext "muli8" therefore goes to emitMul8Next, while "muli16" is not listed and still reaches
// the map's emitMul.
constexpr EmitterOverride kNextOverrides[] = {
    {"muli8", emitMul8Next, 3}, {"mulu8", emitMul8Next, 3}, {"end", emitEndNext, 1}};
// Each architecture replaces "end", as its closing code has to match the frame its own start-up
// emitter opened.
constexpr EmitterOverride kZx81Overrides[] = {{"end", emitEndZx81sd, 1}};
constexpr EmitterOverride kZx128Overrides[] = {{"end", emitEnd128k, 1}};

// The fields are filled by position, in the order of ArchRecord: name, overrides, start-up
// emitter, pattern directories, default heap size, default heap address, flags0, flags1. Only
// zx81sd sets heap defaults, and only zxnext has bit 0 of flags1 set. The records have static
// storage, so a pointer from findArchRecord stays valid for the whole run.
const ArchRecord kArchRecords[] = {
    {"zxnext", kNextOverrides, emitStartNext, kNextPatterns, std::nullopt, std::nullopt, 1, 1},
    {"zx81sd", kZx81Overrides, emitStartZx81sd, kZ80Patterns, 16127, 0x8100, 0, 0},
    {"zx128k", kZx128Overrides, emitStart128k, kZ80Patterns, std::nullopt, std::nullopt, 0, 0},
};

}  // namespace

const ArchRecord* findArchRecord(std::string_view name) {
  // The match is exact and case-sensitive. Callers have to accept null as an ordinary answer:
  // zx48k gets it, and so does a misspelt name.
  for (const auto& r : kArchRecords)
    if (r.name == name) return &r;
  return nullptr;
}

std::span<const std::string_view> patternDirectoriesOf(const ArchRecord* arch) {
  // The span points at one of the static arrays above, so the caller may keep it without owning
  // anything.
  if (arch) return arch->patternDirectories;
  return kZ80Patterns;
}

QuadEmitter lookupEmitter(std::string_view name, const BackendContext& backend) {
  // A null arch means no overrides at all, and the search goes straight to the common map.
  if (backend.arch)
    for (const auto& o : backend.arch->overrides)
      if (o.name == name) return o.emitter;
  // Keys have 2 to 11 characters. This test also keeps the subscript below inside the 12 entries
  // of QuadEmitterFirstIndex, so a longer key needs a change here as well as a longer index.
  if (name.size() < 2 || name.size() > 11) return nullptr;
  // Scans one length group only. For "xor" it reads entries 1 to 13, stops at "absf" in entry 14
  // because the length changes, and gives null. The bound on i is needed for the last group: no
  // longer key follows the names of length 11 to end the scan.
  for (std::size_t i = QuadEmitterFirstIndex[name.size()];
       i < QuadEmitterMap.size() && QuadEmitterMap[i].name.size() == name.size(); ++i)
    if (QuadEmitterMap[i].name == name) return QuadEmitterMap[i].emitter;
  return nullptr;
}

namespace {

// Adds one chunk to the listing. With the optimizer built in and a pattern set given, the lines go
// through the peephole window, which also gets the applyPatterns flag; in all other cases they are
// appended as they are.
Status appendWithPatterns(BackendContext& backend, AsmLines& out, AsmLines&& lines, const PatternSet* patterns,
                          bool applyPatterns) {
#ifdef MVN_CODEGEN_HAS_OPTIMIZER
  // The lines are copied: an emitter's strings may have spare room, a copy
  // holds only the text, and the listing keeps them to the end.
  if (patterns) return appendLinesWithPeephole(backend.optLevel, out, lines, *patterns, applyPatterns);
#else
  (void)patterns;
  (void)applyPatterns;
#endif
  (void)backend;
  // Plain append: the strings are moved, so the caller's lines hold no usable text afterwards.
  // emitChunk passes an expiring vector for this reason.
  return guardStatus([&] {
    for (auto& l : lines) out.push_back(std::move(l));
  });
}

// The operand texts a line reads, as the label merge needs them.
std::vector<std::string> operandsOf(std::string_view line) {
#ifdef MVN_CODEGEN_HAS_OPTIMIZER
  // With the optimizer present its own parser decides what counts as an operand. mayNameLabel is a
  // quick test in front of this call and must not reject a line in which the parser would find a
  // defined label.
  return parseAsmInstruction(line);
#else
  // Plain splitting for builds without the optimizer: "ld a, foo" gives "a" and "foo". The results
  // are owned strings, so they outlive later changes to the line.
  std::vector<std::string> out;
  std::size_t blank = line.find(' ');
  // A line without a blank, such as "ret" or a bare label definition, has no operands.
  if (blank == std::string_view::npos) return out;
  std::string_view rest = line.substr(blank + 1);
  while (!rest.empty()) {
    // Commas split the text wherever they stand, with no regard to quotes or brackets. For the
    // last piece find gives npos, and substr then takes all that is left.
    std::size_t comma = rest.find(',');
    std::string_view part = rest.substr(0, comma);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    out.emplace_back(part);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
#endif
}

using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// Whether one of a line's operands, as operandsOf reads them, can be a label
// of `defined`. The operands are the line's comma-separated pieces after its
// mnemonic, less some, plus register names and lower-cased "(hl)" forms;
// `registerLike` says a label is spelled like one of those, and then every
// line is read.
bool mayNameLabel(std::string_view line, const TextSet& defined, bool registerLike) {
#ifdef MVN_CODEGEN_HAS_OPTIMIZER
  // A label spelled like a register or a bracketed form could match text that the parser makes up
  // and that is not a piece of the line. The quick test cannot see such text, so it lets every
  // line through.
  if (registerLike) return true;
  std::string_view t = trim(line, " \t\n");
  std::size_t space = t.find(' ');
  // A first word of more than 16 characters ends the test with false, and the merge then neither
  // counts nor rewrites names in that line.
  if (t.substr(0, space).size() > 16) return false;
  std::string_view rest = space == std::string_view::npos ? std::string_view() : t.substr(space + 1);
  // Walks the pieces between commas without building strings, since this runs for nearly every
  // line of the listing. The last piece has no comma after it and is still tested before the loop
  // gives up.
  for (std::size_t start = 0;;) {
    std::size_t comma = rest.find(',', start);
    std::string_view piece = rest.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Whole pieces are compared, not parts of them: with "foo" defined, "jp foo" passes and "ld
    // hl, foo+1" does not. The set hashes string views directly, so no temporary string is made.
    if (defined.contains(trim(piece, " \t\r\n"))) return true;
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
#else
  (void)line;
  (void)defined;
  (void)registerLike;
  return true;
#endif
}

bool isRegisterLike(std::string_view label) {
  // Exact, lower-case spellings. One such label makes mergeAdjacentLabels parse every line, which
  // costs time but changes no result by itself.
  constexpr std::string_view names[] = {"a", "b", "c", "d", "e", "f", "h", "l", "hl", "de", "bc", "sp", "*"};
  return label.starts_with('(') || std::find(std::begin(names), std::end(names), label) != std::end(names);
}

bool isQualifiedLabelChar(char c) {
  // The dot counts as part of a name, so looking for "loop" does not hit the tail of "main.loop".
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// Copies the line and puts `with` in place of `word` where the name stands alone: no label
// character before it, and the end of the line, a blank or a control character from tab to
// carriage return after it. Looking for "L1" in "jp L12" leaves the line unchanged, because "2"
// follows.
std::string replaceWholeWord(const std::string& line, std::string_view word, std::string_view with) {
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t at = line.find(word, i);
    if (at == std::string::npos) break;
    bool before = at == 0 || !isQualifiedLabelChar(line[at - 1]);
    std::size_t end = at + word.size();
    bool after = end == line.size() || line[end] == ' ' || (line[end] >= 9 && line[end] <= 13);
    if (before && after) {
      out.append(line, i, at - i);
      out += with;
      i = end;
    } else {
      // Not a whole word: copy up to and including the first character of the hit and search again
      // from the next one, so that a hit overlapping this one is still found.
      out.append(line, i, at + 1 - i);
      i = at + 1;
    }
  }
  // Adds what follows the last hit, or the whole line when there was none.
  out.append(line, i, std::string::npos);
  return out;
}

}  // namespace

// Works in three sweeps: the first collects the defined labels and links those on adjacent lines,
// the second redirects operands to the label that stays and notes which generated labels are
// unused, the third closes the gaps. Labels that are not generated are never dropped, only
// bypassed.
Status mergeAdjacentLabels(AsmLines& lines, const LabelContext& labels) {
  return guardStatus([&] {
    // A label line is one that ends in a colon. The returned view points into the line, so it must
    // be copied before the line is changed or moved.
    auto labelOf = [](const std::string& l) -> std::optional<std::string_view> {
      if (l.empty() || l.back() != ':') return std::nullopt;
      return std::string_view(l).substr(0, l.size() - 1);
    };
    auto generated = [&](std::string_view l) { return labels.isGenerated(l); };
    TextSet defined;
    std::unordered_map<std::string, std::string> alias;
    // The label on the line directly above, if that line is one. Any other line clears it, because
    // labels with something between them may stand for different addresses.
    std::optional<std::string> prev;
    for (const auto& line : lines) {
      auto cur = labelOf(line);
      if (!cur) {
        prev.reset();
        continue;
      }
      defined.emplace(*cur);
      if (prev) {
        // A generated label below one that is not generated points up to it, so the lasting name
        // wins. With A, g1, g2 in a row (A not generated): g1 goes to A, then g2 goes to g1
        // because g1 already has an alias, and g2 ends at A. With g1, g2, g3, all generated, each
        // points down to the next and g3 stays.
        if (!generated(*prev) && generated(*cur)) alias[std::string(*cur)] = *prev;
        else if (alias.contains(*prev)) alias[std::string(*cur)] = *prev;
        else alias[*prev] = std::string(*cur);
      }
      prev = std::string(*cur);
    }
    // Decided once for the whole listing, as a single such label is enough to make the quick test
    // unreliable.
    const bool registerLike = std::any_of(defined.begin(), defined.end(), [](const std::string& l) { return isRegisterLike(l); });
    // References may come before or after the definition, and one sweep handles both. A name used
    // earlier is found in `referenced` when its definition is reached; a name used later is taken
    // out of `unreferenced` at that point. What remains there at the end are generated labels
    // without a use, with the line index of their definition.
    std::unordered_set<std::string> referenced;
    std::unordered_map<std::string, std::size_t> unreferenced;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (auto l = labelOf(lines[i]); l && generated(*l)) {
        std::string key(*l);
        if (referenced.contains(key)) unreferenced.erase(key);
        else unreferenced[key] = i;
        continue;
      }
      // Skips the costly parse for lines that cannot name a defined label.
      if (defined.empty() || !mayNameLabel(lines[i], defined, registerLike)) continue;
      auto ops = operandsOf(lines[i]);
      if (ops.empty()) continue;
      for (const auto& op : ops) {
        if (!defined.contains(op)) continue;
        std::string resolved = op;
        // The alias chains come from runs of adjacent labels: bounded by the
        // number of labels, and a visited set stops any cycle.
        std::unordered_set<std::string> seen{resolved};
        // Follows the links to the label that stays, for example from g2 over g1 to A. A repeated
        // name ends the walk at the last name reached.
        for (auto it = alias.find(resolved); it != alias.end(); it = alias.find(resolved)) {
          if (!seen.insert(it->second).second) break;
          resolved = it->second;
        }
        // Only the end of the chain counts as used. After "jp g1" has become "jp g2", nothing
        // keeps g1 alive and its definition is dropped. The operands are copies, so rewriting the
        // line does not disturb this loop.
        referenced.insert(resolved);
        unreferenced.erase(resolved);
        if (resolved != op) lines[i] = replaceWholeWord(lines[i], op, resolved);
      }
    }
    // One compacting sweep: erasing the lines one by one would move the tail
    // once per dropped label.
    std::vector<bool> drop(lines.size());
    // Line indexes are still valid here because the sweep above rewrites lines in place and
    // neither adds nor removes any.
    for (const auto& [label, index] : unreferenced) drop[index] = true;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (!drop[i]) {
        // A string must not be moved onto itself, hence the test: until the first dropped line,
        // kept and i are equal.
        if (kept != i) lines[kept] = std::move(lines[i]);
        ++kept;
      }
    lines.resize(kept);
  });
}

namespace {

// Room for a listing of `quads` quads when the system grants it; none is
// asked otherwise.
void reserveIfGranted(AsmLines& out, std::size_t quads) {
  constexpr std::size_t kLinesPerQuad = 4;
  // Dividing instead of multiplying keeps the check itself from overflowing. Counts whose listing
  // would need about half the address space or more leave without asking.
  if (quads > SIZE_MAX / sizeof(std::string) / kLinesPerQuad / 2) return;
  try {
    // 1000 quads ask for room for 4064 lines. If the allocation fails the vector is unchanged, and
    // emission goes on with ordinary growth.
    out.reserve(quads * kLinesPerQuad + 64);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

Result<AsmLines> emitQuads(BackendContext& backend, TextPool& texts, LabelContext& labels,
                           const PatternSet* patterns, bool applyPatterns, bool releaseQuads) {
  try {
    AsmLines out;
    // Refers to the list held by the backend, so neither it nor anything built on it may be read
    // once backend.quads has been released further down.
    const auto& quads = backend.quads.quads();
    QuadFacts facts = collectQuadFacts(quads, applyPatterns);
    const FusionContext fusions{backend, labels, texts, quads, facts, applyPatterns};
    // Held reloads need the same conditions as the final pass over the listing: patterns applied
    // and optimization level 2 or higher.
    HeldReload reloads(applyPatterns && backend.optLevel >= 2);
    // The listing is the largest thing alive here, and a late regrowth would
    // hold its old and new handles at once. Its room is reserved up front for
    // more lines a quad than programs need: pages never written are never
    // resident, so the spare room costs address space only. Where that cannot
    // be had the listing starts small. A program that outgrows the room, once
    // a part of the quads is done, grows to the size the lines so far foretell
    // for all of them rather than doubling.
    reserveIfGranted(out, quads.size());
    std::size_t done = 0;
    // Acts only when the next chunk no longer fits and at least 1/64 of the quads is done, as a
    // smaller sample foretells little. The test for zero is still needed: below 64 quads the 1/64
    // share is 0, and the projection divides by `done`.
    auto makeRoom = [&](std::size_t adding) {
      const std::size_t need = out.size() + adding;
      if (need <= out.capacity() || done < quads.size() / 64 || done == 0) return;
      // Lines per quad so far, scaled to all quads. With 1000 quads, 400 done and 5000 lines
      // needed: 12 * 1000 plus 200 * 1000 / 400 gives 12500, and the extra 1/32 makes 12890.
      // Splitting quotient and remainder keeps the products smaller than need * quads.size() would
      // be.
      std::size_t projected = need / done * quads.size() + need % done * quads.size() / done;
      out.reserve(std::max(need, projected + projected / 32));
    };
    // The one way into the listing for fused and single quads alike. The order matters: the reload
    // filter has to see a chunk before the peephole window joins it to the lines already there.
    auto emitChunk = [&](AsmLines&& lines, const Quad* label, bool inlineCode) -> Status {
      makeRoom(lines.size());
      reloads.filter(lines, label, inlineCode, facts);
      return appendWithPatterns(backend, out, std::move(lines), patterns, applyPatterns);
    };
    // Each position is offered to the fusions first (fusions.cpp); the quads
    // a fusion takes are done, any other quad goes through its own emitter.
    for (std::size_t i = 0; i < quads.size(); ++i) {
      done = i;
      const Quad& quad = quads[i];
      facts.reach(quad);
      // Two layers: an empty optional means no fusion fits here and the quad takes the normal
      // path, while a fusion that was chosen but failed ends the whole emission with its error.
      if (auto fused = tryQuadFusions(fusions, i)) {
        if (!*fused) return fail(fused->error());
        if (auto ok = emitChunk(std::move((*fused)->lines), nullptr, false); !ok) return fail(ok.error());
        // The loop adds the last step itself: a fusion that took 3 quads at position 10 sets i to
        // 12, and the next turn starts at 13.
        i += (*fused)->taken - 1;
        continue;
      }
      QuadEmitter emitter = lookupEmitter(quad.name, backend);
      // A quad name in neither the overrides nor the map stops code generation; no line is left
      // out silently.
      if (!emitter) return fail(ErrorCode::NotImplemented);
      auto lines = emitter(backend, labels, texts, quad);
      if (!lines) return fail(lines.error());
      bool isLabel = quad.name == "label";
      // The filter is told about labels and inline code, since control can arrive from elsewhere
      // at a label and inline text comes from the program, not from an emitter.
      if (auto ok = emitChunk(std::move(*lines), isLabel ? &quad : nullptr, quad.name == "inline"); !ok)
        return fail(ok.error());
      if (isLabel) reloads.afterLabel(fusions, i);
    }
    // Only the listing is read from here on.
    if (releaseQuads) {
      // The facts were collected from the quads and are no longer needed, so both are freed before
      // the last pass, which may need much memory.
      facts = QuadFacts();
      backend.quads.release();
    }
    if (applyPatterns && backend.optLevel >= 2) {
      // Merging comes before the last peephole pass, so that pass sees the listing with the unused
      // generated labels already gone and can match across the places where they stood.
      if (auto ok = mergeAdjacentLabels(out, labels); !ok) return fail(ok.error());
#ifdef MVN_CODEGEN_HAS_OPTIMIZER
      // The whole listing is taken over by the pass, not copied.
      if (patterns) {
        AsmLines all = std::move(out);
        // A moved-from vector has no promised content, and the pass appends to `out`, so it must
        // be made empty explicitly.
        out.clear();
        if (auto ok = appendLinesWithPeephole(backend.optLevel, out, std::move(all), *patterns, true); !ok)
          return fail(ok.error());
      }
#endif
    }
    // A peephole rule may call a runtime routine that no emitter asked for.
    for (std::string_view line : out)
      for (std::string_view head : {"call .core.", "jp .core."})
        if (line.starts_with(head)) {
          // ".core." has 6 characters, so stepping back by 6 keeps the prefix in the label: "call
          // .core.FOO" gives ".core.FOO". This is the spelling compared with the table.
          std::string_view label = line.substr(head.size() - 6);
          label = label.substr(0, label.find_first_of(" \t;"));
          // A label already recorded is skipped, so its library file is not counted again for each
          // call in the listing.
          if (backend.usedRuntimeLabels.contains(label)) continue;
          // The table's own text: the line may change after this.
          for (const auto& entry : RuntimeLabelFiles)
            if (entry.label == label)
              if (auto ok = requireRuntime(backend, entry.label); !ok) return fail(ok.error());
        }
    if (backend.emitRuntimeIncludes) {
      // Exactly the room the lines need: doubling the listing here would be
      // the largest allocation of the compile.
      std::size_t includes = 0;
      // A file can be in the map with a count of 0; such an entry gets no include line and is not
      // given room either.
      for (const auto& entry : backend.requiredFiles)
        if (entry.second > 0) ++includes;
      if (out.size() + includes > out.capacity()) out.reserve(out.size() + includes);
      // std::map keeps the paths in ascending byte order.
      for (const auto& [file, count] : backend.requiredFiles)
        if (count > 0) out.push_back("#include once <" + std::string(file) + ">");
    }
    return out;
  } catch (const std::bad_alloc&) {
    // Covers the allocations made directly in this function; the listing built so far is discarded
    // with it.
    return fail(ErrorCode::OutOfMemory);
  }
}

}  // namespace mvn
