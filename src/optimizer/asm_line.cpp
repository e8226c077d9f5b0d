/*
 * Turns one line of Z80 assembly into a ParsedInstruction and answers what that line reads, writes
 * and branches to. buildParsedInstruction normalises the mnemonic, lists the operands together
 * with registers the instruction uses implicitly, and notes the condition. registersRead,
 * registersWritten and branchTarget work from that result on first request and keep their answers
 * in the line, so its text and operands must not change after the first query. Register sets are
 * lists without duplicates in which a pair such as "hl" appears as its halves, which lets sets
 * from different lines be compared name by name.
 */
#include "optimizer/asm_line.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "assembler/z80_table.h"
#include "common/text.h"
#include "optimizer/asm_values.h"

namespace mvn {
namespace {


// F is absent because registerNamesOf admits it, like SP, by a test of its own. R is absent too,
// so an operand "r" yields no register name.
constexpr std::array<std::string_view, 12> eightBitRegisters = {"a", "b", "c", "d", "e", "i",
                                                                "h", "l", "ixh", "ixl", "iyh", "iyl"};
constexpr std::array<std::string_view, 8> sixteenBitRegisters = {"af", "bc", "de", "hl", "ix", "iy", "sp", "af'"};

// SP has no row, as its halves have no names. The shadow pair splits into primed names, so "af'"
// is never confused with A and F.
constexpr std::array<RegisterPair, 7> splitPairs = {{{"af", "a", "f"},
                                                  {"bc", "b", "c"},
                                                  {"de", "d", "e"},
                                                  {"hl", "h", "l"},
                                                  {"ix", "ixh", "ixl"},
                                                  {"iy", "iyh", "iyl"},
                                                  {"af'", "a'", "f'"}}};

// isBranchLine skips names outside two to four characters before it searches here, so a longer
// mnemonic added to this list also needs a change there.
constexpr std::array<std::string_view, 9> branchMnemonics = {"jr",  "jp",   "jps",  "ret", "rst",
                                                             "call", "reti", "retn", "djnz"};

// This order is not alphabetical. computeWritten sorts its copy, whereas computeRead returns the
// list in this order.
const std::vector<std::string> allRegisters = {"a", "b",   "c",   "d",   "e", "f", "h", "l",
                                               "ixh", "ixl", "iyh", "iyl", "r", "i", "sp"};


// Blanks may follow the opening bracket but not the register: "( C)" matches, "(c )" does not.
bool isPortC(std::string_view text) {
  auto t = trim(text, " \t");
  if (t.empty() || t[0] != '(') return false;
  t = trim(t.substr(1), " \t");
  return t.size() >= 2 && (t[0] == 'c' || t[0] == 'C') && t[1] == ')';
}

// "(hl)" or "(de)" with blanks and any case inside.
bool isHlDeIndirect(std::string_view entry) {
  auto t = trim(entry, " \t");
  if (t.empty() || t[0] != '(') return false;
  t = trim(t.substr(1), " \t");
  if (t.size() < 2) return false;
  auto pair = asciiLower(t.substr(0, 2));
  if (pair != "hl" && pair != "de") return false;
  t = trim(t.substr(2), " \t");
  return t == ")";
}

// "hl" gives h and l, while a bracketed operand such as "(hl)" gives nothing. Address registers
// therefore have to be picked up separately, as computeRead does.
std::vector<std::string> expand(const std::string& text) { return registerNamesOf({text}); }

void appendAll(std::vector<std::string>& to, const std::vector<std::string>& names) {
  for (const auto& n : names) addUniqueName(to, n);
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Lines listed in this set count as reading and writing all registers. The lookup needs the exact
// normalised text, and a null pointer means there is no such set.
bool readsAllRegisters(const ParsedInstruction& line) {
  return line.readAllLines != nullptr && line.readAllLines->contains(line.text);
}

// F counts as written only by instructions that set every flag: a partial
// write (inc, scf, bit, add hl, the rotations of A, ldi...) leaves flags that a
// later line may still read.
std::vector<std::string> computeWritten(const ParsedInstruction& line) {
  const std::string name = lineName(line);
  const auto& e = line.operands;
  auto entry = [&](std::size_t i) { return i < e.size() ? expand(e[i]) : std::vector<std::string>{}; };
  std::vector<std::string> out;
  auto add = [&](std::initializer_list<std::string_view> names) {
    for (auto n : names) addUniqueName(out, n);
  };
  if (line.z80n && line.isLabel) return out;
  if (line.z80n && name == "mul") {
    add({"d", "e"});
  } else if (readsAllRegisters(line)) {
    out = allRegisters;
  } else if (isOneOf(name, {"push", "ret", "call", "rst", "reti", "retn"})) {
    // Only the stack pointer is reported, even for a call: what the called routine changes is not
    // part of this answer.
    add({"sp"});
  } else if (name == "pop") {
    add({"sp"});
    appendAll(out, entry(0));
  } else if (isBlockLoad(name)) {
    add({"b", "c", "d", "e", "h", "l"});
  } else if (isOneOf(name, {"otir", "otdr", "inir", "indr", "ini", "ind", "oti", "otd"})) {
    add({"h", "l", "b"});
  } else if (isBlockCompare(name)) {
    add({"h", "l", "b", "c"});
  } else if (name == "ld" || name == "in") {
    // A store such as "ld (hl),a" writes no register, because the bracketed destination expands to
    // nothing.
    appendAll(out, entry(0));
  } else if (name == "inc" || name == "dec") {
    appendAll(out, entry(0));
  } else if (name == "exx") {
    add({"b", "c", "d", "e", "h", "l"});
  } else if (name == "ex") {
    // Both sides change: "ex de,hl" gives d, e, h and l, and "ex (sp),hl" gives h and l, since
    // "(sp)" expands to nothing.
    appendAll(out, entry(0));
    appendAll(out, entry(1));
  } else if (name == "cp") {
    add({"f"});
  } else if (isOrAnd(name)) {
    add({"f"});
    // parseAsmInstruction appends "a" to the operands, so "or b" arrives as b, a and writes A. "or
    // a" arrives as a, a and leaves A unchanged, so only F counts.
    if (e.empty() || e[0] != "a") add({"a"});
  } else if (name == "xor") {
    add({"a", "f"});
  } else if (isOneOf(name, {"add", "adc", "sub", "sbc"})) {
    if (e.size() <= 1) {
      add({"a", "f"});
    } else {
      appendAll(out, entry(0));
      // "add hl,de" leaves the sign, zero and parity flags alone, so F is not reported for it;
      // "sbc hl,de" and 8-bit additions set them and do report F.
      if (name != "add" || is8BitRegister(e[0])) add({"f"});
    }
  } else if (isOneOf(name, {"neg", "daa"})) {
    add({"a", "f"});
  } else if (isOneOf(name, {"cpl", "rra", "rla", "rrca", "rlca", "rrd", "rld"})) {
    add({"a"});
  } else if (name == "djnz") {
    add({"b"});
  } else if (isOneOf(name, {"rr", "rl", "rrc", "rlc", "srl", "sra", "sll", "sla"})) {
    appendAll(out, entry(0));
    add({"f"});
  } else if (isSetRes(name)) {
    // Operand 0 is the bit number; the register comes second.
    appendAll(out, entry(1));
  }
  return sorted(std::move(out));
}

bool isRegisterLike(std::string_view entry) {
  return !entry.empty() && entry[0] != '(' && !isNumberText(entry);
}

void addPragmaRequirements(const ParsedInstruction& line, std::vector<std::string>& out) {
  auto words = splitWords(line.text, " \t");
  if (words.size() < 3 || words[1] != "opt" || words[2] != "require") return;
  for (std::size_t w = 3; w < words.size(); ++w)
    for (const auto& piece : split(words[w], ','))
      if (auto t = trim(piece, " \t\r"); !t.empty()) appendAll(out, expand(std::string(t)));
}

std::vector<std::string> computeRead(const ParsedInstruction& line) {
  const std::string name = lineName(line);
  std::vector<std::string> out;
  auto add = [&](std::initializer_list<std::string_view> names) {
    for (auto n : names) addUniqueName(out, n);
  };
  if (line.z80n && name == "mul") {
    add({"d", "e"});
    return sorted(std::move(out));
  }
  if (readsAllRegisters(line)) return allRegisters;
  if (name == "#pragma") {
    addPragmaRequirements(line, out);
    return sorted(std::move(out));
  }
  std::vector<std::string> e;
  for (const auto& op : line.operands) e.push_back(asciiLower(op));
  auto allEntries = [&] {
    for (const auto& x : e) appendAll(out, expand(x));
  };
  if (isOneOf(name, {"ret", "pop", "push"})) add({"sp"});
  // buildParsedInstruction gives djnz the condition "nz", so djnz is reported as reading F as well
  // as B.
  if (line.condition || isAdcSbc(name)) add({"f"});
  // An address register is read whether the memory operand is source or destination, so "ld
  // (hl),a" reads h and l. The index tests leave the bracket open because a displacement may
  // follow, as in "(ix+5)".
  for (const auto& x : e) {
    if (x.find("(hl)") != std::string::npos) add({"h", "l"});
    if (x.find("(de)") != std::string::npos) add({"d", "e"});
    if (x.find("(bc)") != std::string::npos) add({"b", "c"});
    if (x.find("(sp)") != std::string::npos) add({"sp"});
    if (x.find("(ix") != std::string::npos) add({"ixh", "ixl"});
    if (x.find("(iy") != std::string::npos) add({"iyh", "iyl"});
  }
  if (name == "ccf") {
    add({"f"});
  } else if (isOneOf(name, {"rra", "rla", "rrca", "rlca"})) {
    add({"a", "f"});
  } else if (name == "xor" || name == "cp") {
    // "xor a" and "cp a" give the same result whatever A holds, so they read nothing. Treating
    // them as reads would keep earlier loads of A alive for no gain.
    if (e.empty() || e[0] != "a") {
      add({"a"});
      if (!e.empty() && isRegisterLike(e[0])) allEntries();
    }
  } else if (isOrAnd(name)) {
    // Unlike "xor a", "or a" keeps A and sets the flags from it, so A is read in every case.
    add({"a"});
    if (!e.empty() && isRegisterLike(e[0])) allEntries();
  } else if (isOneOf(name, {"adc", "sbc", "add", "sub"})) {
    bool subtracts = name == "sub" || name == "sbc";
    if (e.size() == 1) {
      if (!(subtracts && e[0] == "a")) add({"a"});
      if (isRegisterLike(e[0])) appendAll(out, expand(e[0]));
    } else if (!(subtracts && e.size() >= 2 && e[0] == e[1])) {
      allEntries();
    }
    if (isAdcSbc(name)) add({"f"});
  } else if (isOneOf(name, {"daa", "rld", "rrd", "neg", "cpl"})) {
    add({"a"});
    if (name == "daa") add({"f"});  // the adjustment follows H, N and C
  } else if (isOneOf(name, {"rl", "rr", "rlc", "rrc"})) {
    allEntries();
    add({"f"});
  } else if (isOneOf(name, {"sla", "sll", "sra", "srl", "inc", "dec"})) {
    allEntries();
  } else if (name == "djnz") {
    add({"b"});
  } else if (isBlockLoad(name)) {
    add({"b", "c", "d", "e", "h", "l"});
  } else if (isBlockCompare(name)) {
    add({"a", "b", "c", "h", "l"});
  } else if (name == "ld") {
    // Only the source counts here; registers that form the destination address were added by the
    // loop over the operands.
    if (e.size() >= 2 && !isNumberText(e[1])) appendAll(out, expand(e[1]));
  } else if (name == "ex") {
    if (!e.empty() && e[0] == "de") {
      add({"d", "e", "h", "l"});
    } else if (e.size() >= 2 && (e[0] == "(sp)" || e[1] == "(sp)")) {
      // For "ex (sp),hl" this adds h and l; SP itself came from the operand loop. Forms with
      // neither de first nor "(sp)" are taken as the exchange of AF with its shadow.
      appendAll(out, expand(e[0] == "(sp)" ? e[1] : e[0]));
    } else {
      add({"a", "f", "a'", "f'"});
    }
  } else if (name == "exx") {
    add({"b", "c", "d", "e", "h", "l"});
  } else if (name == "push") {
    allEntries();
  } else if (isOneOf(name, {"bit", "set", "res"})) {
    if (e.size() >= 2) appendAll(out, expand(e[1]));
  } else if (name == "out") {
    // parseAsmInstruction has reduced "out (254),a" to a alone and "out (c),d" to c, d, so the
    // last entry is the value sent.
    if (!e.empty()) appendAll(out, expand(e.back()));
    // The "(c)" form puts the whole of BC on the address bus, so B is read along with C.
    if (e.size() == 2 && e[0] == "c") add({"b", "c"});
  } else if (name == "in") {
    if (e.size() >= 2 && e[1] == "c") add({"b", "c"});
  } else if (name == "im") {
    add({"i"});
  }
  return sorted(std::move(out));
}

}  // namespace

// Runs of separators, also at either end, produce no empty words, unlike a split at each
// separator.
std::vector<std::string> splitWords(std::string_view text, std::string_view separators) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && separators.find(text[i]) != std::string_view::npos) ++i;
    std::size_t start = i;
    while (i < text.size() && separators.find(text[i]) == std::string_view::npos) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// The list is built once, on the first call, from the first word of each table row, with
// duplicates dropped. The views refer to the table's own text.
const std::vector<std::string_view>& z80Mnemonics() {
  static const std::vector<std::string_view> words = [] {
    std::vector<std::string_view> out;
    for (const auto& row : Z80InstructionTable) {
      auto word = row.shape.substr(0, row.shape.find(' '));
      if (std::find(out.begin(), out.end(), word) == out.end()) out.push_back(word);
    }
    return out;
  }();
  return words;
}

// The result is the written operands plus registers the instruction uses implicitly, and for some
// mnemonics it replaces or reorders the written ones. computeRead and computeWritten index into
// these layouts, so a change to a branch here must be matched there.
std::vector<std::string> parseAsmInstruction(std::string_view line) {
  auto t = trim(line, " \t\n");
  auto space = t.find(' ');
  std::string_view mnemonicText = t.substr(0, space);
  std::string_view rest = space == std::string_view::npos ? std::string_view{} : t.substr(space + 1);
  if (mnemonicText.size() > 16) return {};
  const std::string m = asciiLower(mnemonicText);

  std::vector<std::string> list;
  for (const auto& piece : split(rest, ',')) list.emplace_back(trim(piece, " \t\r\n"));
  // Splitting an empty text still yields one empty piece, so n is 1 even for a line without
  // operands. The access to list[0] for "out" relies on this.
  const std::size_t n = list.size();

  // "jp nz,loop" becomes loop, f: the condition is replaced by the flag register it tests. An
  // unconditional "call loop" goes on to a later branch and becomes loop, sp.
  if (isOneOf(m, {"call", "jp", "jr", "jps"}) && n >= 2) {
    list.erase(list.begin());
    list.emplace_back("f");
  } else if (m == "djnz") {
    list.emplace_back("b");
  } else if (isOneOf(m, {"push", "pop", "call"})) {
    list.emplace_back("sp");
  } else if (isOneOf(m, {"or", "and", "xor", "neg", "cpl", "rrca", "rlca"})) {
    list.emplace_back("a");
  } else if (m == "rra" || m == "rla") {
    list.emplace_back("a");
    list.emplace_back("f");
  } else if (isRrRl(m)) {
    list.emplace_back("f");
  } else if (isAdcSbc(m)) {
    // "adc b" becomes a, f, b, while the two-operand form stays as written. Either way the
    // destination is entry 0.
    if (n == 1) list.insert(list.begin(), {"a", "f"});
  } else if (isAddSub(m)) {
    if (n == 1) list.insert(list.begin(), "a");
  } else if (isBlockLoad(m)) {
    list = {"hl", "de", "bc"};
  } else if (isBlockCompare(m)) {
    list = {"a", "hl", "bc"};
  } else if (m == "exx") {
    list = {"*", "bc", "de", "hl", "b", "c", "d", "e", "h", "l"};
  } else if (isReturn(m)) {
    list.emplace_back("sp");
  } else if (m == "out") {
    // The port is kept only when it is in C, written without its brackets; a numeric port names no
    // register and is dropped.
    if (isPortC(list[0]))
      list[0] = "c";
    else
      list.erase(list.begin());
  } else if (m == "in" && n >= 2) {
    if (isPortC(list[1]))
      list[1] = "c";
    else
      list.erase(list.begin() + 1);
  }

  // "( HL )" becomes "(hl)", so later code can compare these operands as plain text. Other
  // operands keep their spelling.
  for (auto& entry : list) {
    if (!isHlDeIndirect(entry)) continue;
    auto inner = trim(trim(entry, " \t\r\n"), " \t\r\n");
    inner = trim(inner.substr(1, inner.size() - 2), " \t\r\n");
    entry = "(" + asciiLower(inner) + ")";
  }
  return list;
}

// A known mnemonic comes back in lower case; other words, such as labels and directives, keep
// their case. Only a blank ends the word, not a tab.
std::string lookupMnemonic(std::string_view line) {
  auto t = trim(line, " \t\n");
  auto word = t.substr(0, t.find(' '));
  if (word.empty()) return std::string(word);
  for (auto m : z80Mnemonics())
    if (equalsIgnoreCase(m, word)) return asciiLower(word);
  return std::string(word);
}

ParsedInstruction buildParsedInstruction(std::string_view line) {
  ParsedInstruction r;
  auto t = trim(line, " \t\r\n");
  r.mnemonic = lookupMnemonic(t);
  r.operands = parseAsmInstruction(t);
  if (auto space = t.find(' '); space != std::string_view::npos)
    r.text = std::string(trim(r.mnemonic + " " + std::string(t.substr(space + 1)), " \t"));
  else
    r.text = r.mnemonic;

  const std::string& m = r.mnemonic;
  if (m == "ret") {
    auto words = splitWords(t, " ");
    if (words.size() >= 2) r.condition = asciiLower(trim(words[1], "\t\r\n"));
  } else if (m == "djnz") {
    r.condition = "nz";
  } else if (isOneOf(m, {"call", "jp", "jr", "jps"})) {
    // Only the text before the first comma is looked at, so "jp nz,loop" yields nz. In "jp loop"
    // the second word is the target, which the list below rejects.
    auto words = splitWords(t.substr(0, t.find(',')), " \t\r\n");
    if (words.size() >= 2) {
      auto c = asciiLower(words[1]);
      if (isOneOf(c, {"nz", "z", "nc", "c", "po", "pe", "p", "m"})) r.condition = c;
    }
  }

  const auto& ops = r.operands;
  auto op = [&](std::size_t i) { return i < ops.size() ? expand(ops[i]) : std::vector<std::string>{}; };
  // This set is built by other rules than registersWritten: "inc b" gives b and f here but only b
  // there, because here a partial change of the flags counts. The two are not interchangeable.
  auto& w = r.written;
  auto writeF = [&] { w.emplace_back("f"); };
  if (isOrAnd(m) && ops.size() == 2 && ops[0] == "a") {
    writeF();
  } else if (isOneOf(m, {"xor", "or", "and", "neg", "cpl", "daa", "rld", "rrd", "rra", "rla", "rrca", "rlca"})) {
    w = {"a", "f"};
  } else if (isOneOf(m, {"bit", "cp", "scf", "ccf"})) {
    writeF();
  } else if (isOneOf(m, {"sub", "add", "sbc", "adc"})) {
    w = op(0);
    writeF();
  } else if (m == "djnz") {
    w = {"b", "f"};
  } else if (isBlockLoad(m)) {
    w = {"f", "b", "c", "d", "e", "h", "l"};
  } else if (isBlockCompare(m)) {
    w = {"f", "b", "c", "h", "l"};
  } else if (isPopLd(m)) {
    w = op(0);
  } else if (isOneOf(m, {"inc", "dec", "rr", "rl", "rrc", "rlc"})) {
    w = op(0);
    writeF();
  } else if (isSetRes(m)) {
    w = op(1);
  }
  // The colon must be the last character of the first word, so the test works on the mnemonic and
  // not on the whole text.
  r.isLabel = !m.empty() && m.back() == ':';
  return r;
}

// {"hl", "a"} gives a, h, l, and texts that name no register are dropped. An 8-bit name is kept in
// the case it was given, while the halves of a pair come out in lower case, so pass lower-case
// text where names will be compared.
std::vector<std::string> registerNamesOf(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& text : texts) {
    auto lower = registerCandidate(text);
    if (!lower) continue;
    if (*lower == "f" || *lower == "sp" || is8BitRegister(text)) {
      addUniqueName(out, text);
    } else if (const RegisterPair* p = findSplitPair(*lower)) {
      addUniqueName(out, p->low);
      addUniqueName(out, p->high);
    }
  }
  return sorted(std::move(out));
}

void addUniqueName(std::vector<std::string>& names, std::string_view name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

bool is8BitRegister(std::string_view text) {
  auto lower = registerCandidate(text);
  return lower && std::find(eightBitRegisters.begin(), eightBitRegisters.end(), *lower) != eightBitRegisters.end();
}

bool is16BitRegister(std::string_view text) {
  auto lower = registerCandidate(text);
  return lower &&
         std::find(sixteenBitRegisters.begin(), sixteenBitRegisters.end(), *lower) != sixteenBitRegisters.end();
}

// For a label the last character of the whole text is cut off, which gives the name only when the
// label stands alone on its line.
std::string lineName(const ParsedInstruction& line) {
  return line.isLabel ? line.text.substr(0, line.text.size() - 1) : line.mnemonic;
}

bool isBranchLine(const ParsedInstruction& line) {
  auto name = lineName(line);
  return name.size() >= 2 && name.size() <= 4 &&
         std::find(branchMnemonics.begin(), branchMnemonics.end(), name) != branchMnemonics.end();
}

std::optional<std::string> branchTarget(const ParsedInstruction& line) {
  // The start field has three states: not read yet, no target, or a position in the text. Storing
  // a position and a length avoids a second copy of the target in each line.
  if (line.branchTargetStart == ParsedInstruction::targetUnread) {
    // The last word of the line.
    std::size_t start = ParsedInstruction::targetNone, length = 0;
    // Returns are left out because they name no target. For "jp loop" the last blank is at 2, so
    // start is 3 and length 4.
    if (isOneOf(line.mnemonic, {"jr", "jp", "jps", "call", "rst", "djnz"})) {
      const std::string_view text = line.text;
      if (auto last = text.find_last_not_of(" \t"); last != std::string_view::npos) {
        auto before = text.find_last_of(" \t", last);
        start = before == std::string_view::npos ? 0 : before + 1;
        length = last + 1 - start;
      }
    }
    // A text too long for the cache is read again on each request.
    if (start != ParsedInstruction::targetNone && start + length >= ParsedInstruction::targetNone)
      return line.text.substr(start, length);
    line.branchTargetStart = static_cast<std::uint32_t>(start);
    line.branchTargetLength = static_cast<std::uint32_t>(length);
  }
  if (line.branchTargetStart == ParsedInstruction::targetNone) return std::nullopt;
  return line.text.substr(line.branchTargetStart, line.branchTargetLength);
}

// The reference points into the line itself, so it is valid only while that line exists at the
// same place.
const std::vector<std::string>& registersWritten(const ParsedInstruction& line) {
  if (!line.registersWrittenKnown) {
    line.registersWrittenCache = computeWritten(line);
    line.registersWrittenKnown = true;
  }
  return line.registersWrittenCache;
}

const std::vector<std::string>& registersRead(const ParsedInstruction& line) {
  if (!line.registersReadKnown) {
    line.registersReadCache = computeRead(line);
    line.registersReadKnown = true;
  }
  return line.registersReadCache;
}

bool isOrAnd(std::string_view m) { return isOneOf(m, {"or", "and"}); }
// Narrower than isBranchLine, which also accepts djnz, reti and retn.
bool isJumpCallRet(std::string_view m) { return isOneOf(m, {"jp", "jr", "jps", "ret", "rst", "call"}); }
bool isSetRes(std::string_view m) { return isOneOf(m, {"set", "res"}); }
bool isCarryRotateIncDec(std::string_view m) { return isOneOf(m, {"inc", "dec", "sbc", "rr", "rl", "rrc", "rlc"}); }
bool isPopLd(std::string_view m) { return isOneOf(m, {"pop", "ld"}); }
bool isReturn(std::string_view m) { return isOneOf(m, {"ret", "reti", "retn"}); }
bool isBlockCompare(std::string_view m) { return isOneOf(m, {"cpd", "cpi", "cpdr", "cpir"}); }
bool isBlockLoad(std::string_view m) { return isOneOf(m, {"ldd", "ldi", "lddr", "ldir"}); }
bool isAddSub(std::string_view m) { return isOneOf(m, {"add", "sub"}); }
bool isAdcSbc(std::string_view m) { return isOneOf(m, {"adc", "sbc"}); }
bool isRrRl(std::string_view m) { return isOneOf(m, {"rr", "rl"}); }

const std::array<RegisterPair, 7>& splitRegisterPairs() { return splitPairs; }

// Expects lower-case text and returns null for single registers and for SP. The pointer refers to
// a constant table, so it stays valid for the whole run.
const RegisterPair* findSplitPair(std::string_view lower) {
  for (const auto& p : splitPairs)
    if (p.pair == lower) return &p;
  return nullptr;
}

// Register lookups take candidates of at most four bytes only.
std::optional<std::string> registerCandidate(std::string_view text) {
  // The longest register name here has three characters, so most labels and expressions are turned
  // away before a lower-case copy is made. Blanks are not trimmed, and " hl" therefore matches no
  // register.
  if (text.size() > 4) return std::nullopt;
  return asciiLower(text);
}

}  // namespace mvn
