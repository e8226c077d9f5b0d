// Basic blocks: their lines, register liveness over the block graph, the pattern
// callbacks and the rewriting of one block.
#include <algorithm>
#include <charconv>

#include "common/text.h"
#include "optimizer/asm_line.h"
#include "optimizer/optimizer.h"

namespace mvn {
namespace {

constexpr std::string_view lineBlanks = " \t\r\n";

bool contains(const std::vector<BasicBlock*>& list, const BasicBlock* b) {
  return std::find(list.begin(), list.end(), b) != list.end();
}

bool isReturnLine(const ParsedInstruction& line) { return isReturn(lineName(line)); }

std::vector<std::string> lowerRegisterSet(const std::vector<std::string>& names) {
  std::vector<std::string> lower;
  for (const auto& n : names) lower.push_back(asciiLower(n));
  return registerNamesOf(lower);
}

bool intersects(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (const auto& x : a)
    if (std::find(b.begin(), b.end(), x) != b.end()) return true;
  return false;
}

bool isIndirectThroughRegister(std::string_view entry) {
  const std::string e = asciiLower(entry);
  return e.find("(hl)") != std::string::npos || e.find("(de)") != std::string::npos ||
         e.find("(bc)") != std::string::npos || e.find("(sp)") != std::string::npos ||
         e.find("(ix") != std::string::npos || e.find("(iy") != std::string::npos;
}

// Lines that touch memory the scan cannot follow by their operand texts.
bool touchesUnseenMemory(const ParsedInstruction& line) {
  const std::string name = lineName(line);
  if (isBranchLine(line) || registersRead(line).size() >= 15) return true;
  return isOneOf(name, {"ldi", "ldir", "ldd", "lddr", "cpi", "cpir", "cpd", "cpdr", "ini", "inir", "ind", "indr",
                        "outi", "otir", "outd", "otdr", "push", "pop", "ex", "rld", "rrd"});
}

// `stop` is left one past the last line read when the answer came from
// within the block.
bool memoryNeededScan(BasicBlock& block, const std::string& name, std::size_t start, std::size_t& stop) {
  const std::string inner = std::string(trim(std::string_view(name).substr(1, name.size() - 2), lineBlanks));
  std::vector<std::string> addressRegisters;
  if (is16BitRegister(inner)) addressRegisters = lowerRegisterSet({inner});
  if (auto idx = splitIndexOperand(inner)) {
    addUniqueName(addressRegisters, idx->base + "h");
    addUniqueName(addressRegisters, idx->base + "l");
  }
  const bool throughRegister = !addressRegisters.empty();
  std::vector<std::string> words;
  if (!throughRegister) words = tokenizeWords(name);
  const bool numericAddress = !throughRegister && numericValue(inner).has_value();
  for (std::size_t i = start; i < block.lines.size(); ++i) {
    stop = i + 1;
    const ParsedInstruction& line = block.lines[i];
    const auto& e = line.operands;
    const std::string m = lineName(line);
    // An overwrite hides the old bytes only when it surely covers all of them:
    // a store through a register is one byte, an absolute store of a pair two.
    if (m == "ld" && !e.empty() && e[0] == name &&
        (throughRegister || (e.size() >= 2 && is16BitRegister(e[1]) && asciiLower(e[1]) != "sp")))
      return false;
    if ((isOrAnd(m) || m == "xor") && !e.empty() && e[0] == name) return true;
    if (!e.empty() && e.back() == name) return true;
    if (throughRegister && intersects(addressRegisters, registersWritten(line))) return true;
    if (!words.empty() && !e.empty()) {
      for (const auto& w : tokenizeWords(e.back()))
        if (std::find(words.begin(), words.end(), w) != words.end()) return true;
    }
    if (touchesUnseenMemory(line)) return true;
    for (const auto& entry : e) {
      if (entry == name) continue;
      if (isIndirectThroughRegister(entry)) return true;  // may point at the same byte
      if (numericAddress && entry.starts_with('(') && numericValue(std::string_view(entry).substr(1, entry.size() - 2)))
        return true;
      if (!throughRegister && !words.empty() && entry.starts_with('('))
        for (const auto& w : tokenizeWords(entry))
          if (std::find(words.begin(), words.end(), w) != words.end()) return true;
    }
    if (throughRegister)
      for (const auto& entry : e)
        if (entry != name && entry.starts_with('(')) return true;  // another address may alias
  }
  stop = SIZE_MAX;
  return true;
}

bool memoryNeeded(BasicBlock& block, const std::string& name, std::size_t start, std::size_t depth) {
  std::size_t stop = SIZE_MAX;
  const bool needed = memoryNeededScan(block, name, start, stop);
  if (depth == 0) block.run->livenessReach = stop;
  return needed;
}

}  // namespace

void addEdge(BasicBlock* from, BasicBlock* to) {
  if (!contains(from->successors, to)) from->successors.push_back(to);
  if (!contains(to->predecessors, from)) to->predecessors.push_back(from);
}

void removeEdge(BasicBlock* from, BasicBlock* to) {
  std::erase(from->successors, to);
  std::erase(to->predecessors, from);
}

std::string foldOperand(std::string_view operand) {
  const std::string_view t = trim(operand, lineBlanks);
  ExprCursor cursor{t, 0};
  auto value = evalIntExpr(cursor);
  if (!value || !trim(t.substr(std::min(cursor.position, t.size())), " \t").empty()) return std::string(t);
  std::string text;
  if (value->isFloat) {
    char buffer[400];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value->real, std::chars_format::fixed);
    if (r.ec != std::errc()) return std::string(t);
    text.assign(buffer, r.ptr);
    if (text.find('.') == std::string::npos && text.find('e') == std::string::npos) text += ".0";
  } else {
    text = std::to_string(value->integer);
  }
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') return "(" + text + ")";
  return text;
}

ParsedInstruction makeBlockRecord(const AsmOptimizer& run, std::string l, std::size_t index) {
  if (run.normalizeOperands) {
    if (auto space = l.find(' '); space != std::string::npos) {
      const std::string mnemonic = l.substr(0, space), rest = l.substr(space + 1);
      if (auto comma = rest.find(','); comma != std::string::npos)
        l = mnemonic + " " + foldOperand(rest.substr(0, comma)) + ", " + foldOperand(rest.substr(comma + 1));
      else
        l = mnemonic + " " + foldOperand(rest);
    }
  }
  ParsedInstruction record = buildParsedInstruction(l);
  record.index = index;
  record.readAllLines = &run.readAllTexts;
  record.z80n = run.z80n;
  return record;
}

namespace {

// The records of a rewritten window are made anew; the others are the records
// the same texts would give, so they stay, renumbered.
void replaceBlockRecords(BasicBlock& block, std::size_t at, std::size_t oldCount,
                         const std::vector<std::string>& lines, std::size_t newCount) {
  std::vector<ParsedInstruction> fresh;
  for (std::size_t i = 0; i < newCount; ++i) fresh.push_back(makeBlockRecord(*block.run, lines[at + i], at + i));
  auto first = block.lines.begin() + static_cast<std::ptrdiff_t>(at);
  block.lines.erase(first, first + static_cast<std::ptrdiff_t>(oldCount));
  block.lines.insert(block.lines.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(fresh.begin()),
                     std::make_move_iterator(fresh.end()));
  for (std::size_t i = at + newCount; i < block.lines.size(); ++i) block.lines[i].index = i;
}

}  // namespace

void normalizeInstructionOperands(BasicBlock& block, const std::vector<std::string>& lines) {
  block.lines.clear();
  block.lines.reserve(lines.size());
  for (const auto& l : lines) {
    if (trim(l, lineBlanks).empty()) continue;  // an empty line has no record
    block.lines.push_back(makeBlockRecord(*block.run, l, block.lines.size()));
  }
}

std::vector<std::string> tokenizeWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t p = 0;
  auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  while (p < text.size()) {
    std::size_t q = p;
    if (isDigit(text[p])) {
      while (q < text.size() && isDigit(text[q])) ++q;
    } else if (isLetter(text[p])) {
      while (q < text.size() && (isLetter(text[q]) || isDigit(text[q]))) ++q;
    } else {
      ++p;
      continue;
    }
    words.emplace_back(text.substr(p, q - p));
    p = q;
  }
  return words;
}

namespace {

// Chains of blocks deeper than this are not followed: the registers count as
// needed, which is always safe.
constexpr std::size_t maxScanDepth = 1000;
constexpr std::size_t maxScanSteps = 20000;

bool neededFrom(BasicBlock& block, const std::vector<std::string>& names, std::size_t start, std::size_t depth);

// The block that ends the program: it leads to the exit's routine block, which
// reads the exit code.
bool isProgramExit(const BasicBlock& block) {
  auto it = block.run->labelMap.find("*__END_PROGRAM*");
  return it != block.run->labelMap.end() && it->second.block && contains(block.successors, it->second.block);
}

bool anySuccessorNeedsAt(BasicBlock& block, const std::vector<std::string>& names, std::size_t depth) {
  for (BasicBlock* s : block.successors)
    if (neededFrom(*s, names, 0, depth + 1)) return true;
  return false;
}

// Successor walk with a visiting mark on the blocks of the current path.
bool successorsNeed(BasicBlock& block, const std::vector<std::string>& names, std::size_t depth) {
  block.visiting = true;
  const bool needed = anySuccessorNeedsAt(block, names, depth);
  block.visiting = false;
  return needed;
}

// The two flag groups that a question may name instead of F.
constexpr std::string_view carryFlag = "fc", otherFlags = "fnc";

std::vector<std::string> pendingNames(const std::vector<std::string>& names) {
  std::vector<std::string> pending = lowerRegisterSet(names);
  for (const auto& n : names) {
    const std::string lower = asciiLower(n);
    if (lower == carryFlag || lower == otherFlags) addUniqueName(pending, lower);
  }
  return pending;
}

bool hasName(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A line that reads F: a branch on the carry reads no other flag, a branch on
// zero, sign or parity not the carry; every other reader reads both groups.
bool readsPendingFlags(const std::vector<std::string>& pending, const ParsedInstruction& line) {
  const bool carry = hasName(pending, carryFlag), others = hasName(pending, otherFlags);
  if ((!carry && !others) || !hasName(registersRead(line), "f")) return false;
  if (isBranchLine(line) && line.condition) {
    const std::string c = asciiLower(*line.condition);
    if (c == "c" || c == "nc") return carry;
    if (isOneOf(c, {"z", "nz", "p", "m", "pe", "po"})) return others;
  }
  return true;
}

// Lines that set the carry whatever it was and leave the other flags alone.
bool writesCarryOnly(const ParsedInstruction& line) {
  const std::string m = lineName(line);
  if (isOneOf(m, {"scf", "rla", "rra", "rlca", "rrca"})) return true;
  return m == "add" && line.operands.size() == 2 && is16BitRegister(line.operands[0]);
}

void killWritten(std::vector<std::string>& pending, const std::vector<std::string>& written) {
  for (const auto& w : written) {
    std::erase(pending, w);
    if (w == "f") {
      std::erase(pending, carryFlag);
      std::erase(pending, otherFlags);
    }
  }
}

// "exx": the pending names of BC, DE and HL change places with those that an
// earlier "exx" put aside.
void swapExchangedNames(std::vector<std::string>& pending, std::vector<std::string>& exchanged) {
  std::vector<std::string> moved;
  for (std::string_view r : {"b", "c", "d", "e", "h", "l"})
    if (hasName(pending, r)) {
      std::erase(pending, r);
      moved.emplace_back(r);
    }
  for (auto& r : exchanged) addUniqueName(pending, r);
  exchanged = std::move(moved);
}

bool neededFrom(BasicBlock& block, const std::vector<std::string>& names, std::size_t start, std::size_t depth) {
  // Paths through branchy code multiply; past a budget the answer is "needed".
  if (depth > maxScanDepth || block.run->livenessSteps == 0) return true;
  --block.run->livenessSteps;
  if (names.empty()) return false;
  const bool memory = names[0].size() >= 2 && names[0].front() == '(' && names[0].back() == ')';
  if (block.visiting && memory) return true;
  if (memory) {
    if (block.isPseudo) return true;
    return memoryNeeded(block, names[0], start, depth);
  }
  std::vector<std::string> pending = pendingNames(names);
  if (block.isPseudo) {
    if (intersects(pending, block.readSet)) return true;
    if (hasName(block.readSet, "f") && (hasName(pending, carryFlag) || hasName(pending, otherFlags))) return true;
    if (pending.empty()) return false;
    // The routine returns: after a call to the code that follows the call, after
    // a jump to it to callers that the text does not show.
    for (BasicBlock* p : block.predecessors) {
      if (p->lines.empty() || !isBranchLine(p->lines.back()) || lineName(p->lines.back()) == "call") continue;
      if (auto target = branchTarget(p->lines.back()))
        if (auto it = block.run->labelMap.find(*target); it != block.run->labelMap.end() && it->second.block == &block)
          return true;
    }
    killWritten(pending, block.writeSet);
    if (pending.empty()) return false;
    // Met again on the same path: what is still pending was pending when the
    // routine was first met, and every way on from it is being followed.
    if (block.visiting) return false;
    return successorsNeed(block, pending, depth);
  }
  if (pending.empty()) return false;
  // The registers asked about that an "exx" has moved to the other set.
  std::vector<std::string> exchanged;
  for (std::size_t i = start; i < block.lines.size(); ++i) {
    if (depth == 0) block.run->livenessReach = i + 1;
    const ParsedInstruction& line = block.lines[i];
    if (lineName(line) == "exx") {
      swapExchangedNames(pending, exchanged);
      if (pending.empty() && exchanged.empty()) return false;
      continue;
    }
    if (intersects(pending, registersRead(line)) || readsPendingFlags(pending, line)) return true;
    // A branch that a rewrite put inside the block leads where the graph does not show.
    if (i + 1 < block.lines.size() && (isBranchLine(line) || registersRead(line).size() >= 15)) return true;
    killWritten(pending, registersWritten(line));
    if (writesCarryOnly(line)) std::erase(pending, carryFlag);
    if (pending.empty() && exchanged.empty()) return false;
  }
  if (depth == 0) block.run->livenessReach = SIZE_MAX;
  // Values left in the other set are not followed further.
  if (!exchanged.empty()) return true;
  // Back in a block whose successors are being asked: the registers still
  // pending are among those asked about there, so every way on from here is
  // already being followed.
  if (block.visiting) return false;
  // A return goes back to callers that this text may not show (far calls,
  // addresses taken, the system), and so does code that runs off the end;
  // only the program's exit hands over no more than its exit code.
  if (block.successors.empty() ||
      (!block.lines.empty() && isReturnLine(block.lines.back()) && !isProgramExit(block) && !block.returnsKnown))
    return true;
  return successorsNeed(block, pending, depth);
}

}  // namespace

bool anySuccessorNeeds(BasicBlock& block, const std::vector<std::string>& names) {
  block.run->livenessSteps = maxScanSteps;
  return anySuccessorNeedsAt(block, names, 0);
}

bool isRegisterNeeded(BasicBlock& block, const std::vector<std::string>& names, std::size_t start) {
  block.run->livenessSteps = maxScanSteps;
  block.run->livenessReach = SIZE_MAX;
  return neededFrom(block, names, start, 0);
}

void keepAgreedValues(ValueMap& a, const ValueMap& b) {
  auto other = b.begin();
  const ValueKeyLess less;
  for (auto it = a.begin(); it != a.end();) {
    while (other != b.end() && less(other->first, it->first)) ++other;
    if (other != b.end() && other->first == it->first && other->second == it->second)
      ++it;
    else
      it = a.erase(it);
  }
}

ValueMap intersectValueMaps(const ValueMap& a, const ValueMap& b) {
  ValueMap out = a;
  keepAgreedValues(out, b);
  return out;
}

Result<bool> isRequiredCallback(void* context, PatternEnvironment& /*env*/, std::string_view name) {
  auto& c = *static_cast<BlockMatchContext*>(context);
  const bool needed = isRegisterNeeded(*c.block, {std::string(trim(name, lineBlanks))}, c.position + c.length);
  c.reach = std::max(c.reach, c.block->run->livenessReach);
  return needed;
}

Result<std::string> flagValueCallback(void* context, PatternEnvironment& env, std::string_view name) {
  auto& c = *static_cast<BlockMatchContext*>(context);
  const std::string lower = name.size() <= 4 ? asciiLower(name) : std::string(name);
  const FlagCell* cell = lower == "c" ? &c.block->state.carry : lower == "z" ? &c.block->state.zero : nullptr;
  if (cell && cell->known) return std::string(cell->value ? "1" : "0");
  return newUnknownValue(env.unknownCounter);
}

Result<std::string> operandValueCallback(void* context, PatternEnvironment& /*env*/, std::string_view text) {
  auto& c = *static_cast<BlockMatchContext*>(context);
  return getOperandValue(c.block->state, text).value_or("");
}

namespace {

constexpr std::string_view byteRegisters[] = {"a", "b", "c", "d", "e", "h", "l", "ixh", "ixl", "iyh", "iyl"};

// Bytes (registers and memory) that every predecessor leaves equal to each
// other, though with different values (a counter kept in L and stored at _k
// on both ways into a loop), share one fresh unknown on entry, so that the
// block still sees them as equal. Bytes already agreed on keep their value.
void shareAgreedBytes(BasicBlock& block, ValueMap& registers, ValueMap& memory) {
  struct Key {
    bool isMemory;
    std::string name;
  };
  std::vector<Key> keys;
  for (auto r : byteRegisters)
    if (!registers.contains(r)) keys.push_back({false, std::string(r)});
  for (const auto& [address, value] : block.predecessors[0]->state.memory) {
    if (memory.contains(address)) continue;
    bool everywhere = true;
    for (const BasicBlock* p : block.predecessors) everywhere = everywhere && p->state.memory.contains(address);
    if (everywhere) keys.push_back({true, address});
  }
  auto valueIn = [](const BasicBlock* p, const Key& k) -> const std::string& {
    return k.isMemory ? p->state.memory.at(k.name) : p->state.registers.at(k.name);
  };
  // Classes of keys with equal values, refined predecessor by predecessor.
  std::vector<std::vector<std::size_t>> classes(1);
  for (std::size_t i = 0; i < keys.size(); ++i) classes[0].push_back(i);
  for (const BasicBlock* p : block.predecessors) {
    std::vector<std::vector<std::size_t>> refined;
    for (const auto& members : classes) {
      std::map<std::string, std::vector<std::size_t>> byValue;
      for (std::size_t i : members) byValue[valueIn(p, keys[i])].push_back(i);
      for (auto& [value, group] : byValue)
        if (group.size() >= 2) refined.push_back(std::move(group));
    }
    classes = std::move(refined);
  }
  std::set<std::string, std::less<>> shared;
  for (const auto& members : classes) {
    const std::string value = block.state.fresh();
    for (std::size_t i : members) {
      (keys[i].isMemory ? memory : registers)[keys[i].name] = value;
      if (!keys[i].isMemory) shared.insert(keys[i].name);
    }
  }
  // Pairs follow their halves; a half that nothing was known of gets a fresh value.
  for (const auto& [pair, high, low] : splitRegisterPairs()) {
    // F is not carried over: af keeps the text that the reset gives it.
    if (low.starts_with('f') || (!shared.contains(high) && !shared.contains(low))) continue;
    for (auto half : {high, low})
      if (!registers.contains(half)) registers[std::string(half)] = block.state.fresh();
    registers[std::string(pair)] = joinPairValue(registers[std::string(high)], registers[std::string(low)]);
  }
}

}  // namespace

namespace {

// Lines after which a return may not go back to the caller that the stack held
// on entry, or that leave for code that the text does not show.
bool movesStackOrLeaves(const AsmOptimizer& run, const ParsedInstruction& line) {
  if (run.readAllTexts.contains(line.text)) return true;
  const std::string m = lineName(line);
  if (isOneOf(m, {"push", "pop", "reti", "retn", "rst", "halt"})) return true;
  // The operands as written ("ret" and "call" list SP among theirs).
  const std::string text = asciiLower(line.text);
  const auto space = text.find_first_of(" \t");
  if (space == std::string::npos) return false;
  const std::string written = text.substr(space + 1);
  if (isOneOf(m, {"jp", "jr", "jps"}) && written.find('(') != std::string::npos) return true;
  const auto words = tokenizeWords(written);
  if (std::find(words.begin(), words.end(), "sp") == words.end()) return false;
  // Reading SP into HL, IX or IY leaves it alone; every other use moves it.
  return !(isOneOf(m, {"add", "adc", "sbc"}) && written.find("(sp)") == std::string::npos);
}

const BasicBlock* callTarget(const AsmOptimizer& run, const BasicBlock& b) {
  if (b.lines.empty() || lineName(b.lines.back()) != "call") return nullptr;
  auto target = branchTarget(b.lines.back());
  if (!target) return nullptr;
  auto it = run.labelMap.find(*target);
  return it == run.labelMap.end() ? nullptr : it->second.block;
}

constexpr std::size_t maxSubroutineBlocks = 512;

struct SubroutineScan {
  const AsmOptimizer& run;
  std::map<const BasicBlock*, int> clean;  // 1 clean, 0 not, -1 being scanned
  std::map<const BasicBlock*, std::vector<BasicBlock*>> returns;
  std::vector<const BasicBlock*> foundClean;  // in the order found

  // Whether every way from `entry` (over jumps and falls, past the calls it
  // makes) ends in a return with the stack as it was on entry.
  bool isClean(const BasicBlock* entry) {
    if (auto it = clean.find(entry); it != clean.end()) return it->second != 0;
    clean[entry] = -1;
    const std::size_t mark = foundClean.size();
    std::vector<BasicBlock*> work{const_cast<BasicBlock*>(entry)}, rets;
    std::set<const BasicBlock*> seen{entry};
    bool ok = true;
    while (ok && !work.empty()) {
      BasicBlock* b = work.back();
      work.pop_back();
      if (b->isPseudo || b->frozen || b->lines.empty() || seen.size() > maxSubroutineBlocks) {
        ok = false;
        break;
      }
      for (const auto& line : b->lines)
        if (movesStackOrLeaves(run, line)) ok = false;
      if (!ok) break;
      const ParsedInstruction& last = b->lines.back();
      std::vector<BasicBlock*> next;
      if (isReturnLine(last)) {
        rets.push_back(b);
        if (last.condition) {
          if (!b->next) ok = false;
          else next.push_back(b->next);
        }
      } else if (lineName(last) == "call") {
        const BasicBlock* callee = callTarget(run, *b);
        if (!callee || !b->next || (!callee->isPseudo && !isClean(callee))) ok = false;
        else next.push_back(b->next);
      } else {
        if (b->successors.empty()) ok = false;
        for (BasicBlock* s : b->successors) {
          if (s->isPseudo) ok = false;
          next.push_back(s);
        }
      }
      for (BasicBlock* s : next)
        if (seen.insert(s).second) work.push_back(s);
    }
    if (!ok) {
      // What was found clean while this one was taken to be clean is not
      // known to be.
      for (std::size_t k = mark; k < foundClean.size(); ++k) {
        clean[foundClean[k]] = 0;
        returns.erase(foundClean[k]);
      }
      foundClean.resize(mark);
      clean[entry] = 0;
      return false;
    }
    clean[entry] = 1;
    returns[entry] = std::move(rets);
    foundClean.push_back(entry);
    return true;
  }
};

}  // namespace

void findKnownReturns(AsmOptimizer& run) {
  SubroutineScan scan{run, {}, {}, {}};
  std::map<const BasicBlock*, const BasicBlock*> callBefore;  // the block after a call -> the call's block
  for (BasicBlock* c : run.blocks) {
    const BasicBlock* target = callTarget(run, *c);
    if (!target || !c->next) continue;
    callBefore[c->next] = c;
    if (target->isPseudo || !scan.isClean(target)) continue;
    for (BasicBlock* r : scan.returns[target]) addEdge(r, c->next);
  }
  // A return is known when every way back from it, not through calls, leads
  // to entries of clean subroutines that only calls enter.
  for (BasicBlock* b : run.blocks) {
    if (b->lines.empty() || !isReturnLine(b->lines.back())) continue;
    std::vector<const BasicBlock*> work{b};
    std::set<const BasicBlock*> seen{b};
    bool ok = true;
    while (ok && !work.empty()) {
      const BasicBlock* x = work.back();
      work.pop_back();
      const auto after = callBefore.find(x);
      if (x->enteredFromOutside || x->frozen || seen.size() > maxSubroutineBlocks) ok = false;
      for (const BasicBlock* p : x->predecessors) {
        if (!ok) break;
        if (callTarget(run, *p) == x) {
          // Entered by a call: the entry of a subroutine.
          if (!scan.isClean(x)) ok = false;
          continue;
        }
        // Back from the routine that a call before x made: x continues the
        // calling block, which is walked below.
        if (after != callBefore.end() && p != after->second &&
            (p->isPseudo || (!p->lines.empty() && isReturnLine(p->lines.back()))))
          continue;
        if (p->isPseudo) {
          ok = false;
          break;
        }
        if (seen.insert(p).second) work.push_back(p);
      }
      if (ok && after != callBefore.end() && seen.insert(after->second).second) work.push_back(after->second);
    }
    b->returnsKnown = ok;
  }
}

void blockEntryState(BasicBlock& block, ValueMap& entryRegisters, ValueMap& entryMemory) {
  entryRegisters.clear();
  entryMemory.clear();
  if (block.predecessors.empty() || block.entryUnknown) return;
  for (const BasicBlock* p : block.predecessors)
    if (p->staleState) return;
  // Copying into the maps reuses their entries; the others are met in place.
  entryRegisters = block.predecessors[0]->state.registers;
  entryMemory = block.predecessors[0]->state.memory;
  for (std::size_t i = 1; i < block.predecessors.size(); ++i) {
    keepAgreedValues(entryRegisters, block.predecessors[i]->state.registers);
    keepAgreedValues(entryMemory, block.predecessors[i]->state.memory);
  }
  // Calls and returns move the stack pointer on the way in.
  entryRegisters.erase("sp");
  shareAgreedBytes(block, entryRegisters, entryMemory);
}

void propagateBlockStates(AsmOptimizer& run, unsigned rounds) {
  for (BasicBlock* b : run.blocks) {
    b->staleState = false;
    resetCpuState(b->state);
    if (!b->frozen)
      for (const auto& line : b->lines) simulateInstruction(b->state, line.text);
    if (!run.keepBlockStates) releaseCpuState(b->state);
  }
  ValueMap entryRegisters, entryMemory;
  for (unsigned round = 0; round < rounds; ++round)
    for (BasicBlock* b : run.blocks) {
      if (b->frozen) continue;
      blockEntryState(*b, entryRegisters, entryMemory);
      resetCpuState(b->state, &entryRegisters, &entryMemory);
      for (const auto& line : b->lines) simulateInstruction(b->state, line.text);
    }
}

namespace {

// Marks the states of the blocks reachable from `changed` stale: they were
// worked out from what `changed` held before its rewrite.
void markStatesStale(BasicBlock& changed) {
  std::vector<BasicBlock*> work(changed.successors.begin(), changed.successors.end());
  std::set<const BasicBlock*> seen{&changed};
  while (!work.empty()) {
    BasicBlock* b = work.back();
    work.pop_back();
    if (b->isPseudo || !seen.insert(b).second) continue;
    b->staleState = true;
    for (BasicBlock* s : b->successors) work.push_back(s);
  }
}

bool sameTexts(const std::vector<ParsedInstruction>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].text != b[i]) return false;
  return true;
}

// Whether a block itself, a predecessor or a predecessor's predecessor was
// rewritten in the pass before `pass` or (predecessors) in `pass` itself: only
// then can the states carried to it hold more than when it was last walked.
bool mayGainFromRewrites(const BasicBlock& block, unsigned pass) {
  auto recent = [&](const BasicBlock& b) { return b.rewrittenInPass + 1 >= pass; };
  if (recent(block)) return true;
  for (const BasicBlock* p : block.predecessors) {
    if (recent(*p)) return true;
    for (const BasicBlock* q : p->predecessors)
      if (recent(*q)) return true;
  }
  return false;
}

// What a walk over a block's lines learnt before a rewrite: a rewrite at
// line p changes neither the state before any line up to p nor the outcome of
// a pattern tried at q whose window and liveness questions ended before p, so
// the walk takes up again from the first position that could now match, as
// if it had started over from the first line.
constexpr std::size_t walkSnapshotSpacing = 16;
struct WalkMemo {
  std::vector<CpuState> snapshots;  // the state before every walkSnapshotSpacing-th line
  // For each position passed: the furthest line that the liveness questions
  // asked at it or before it read (one past it).
  std::vector<std::size_t> reachBefore;
};

// The first position whose outcome a rewrite at `p` may change; the memo
// forgets what it held past it.
std::size_t restartPosition(WalkMemo& memo, std::size_t p, std::size_t longestWindow) {
  std::size_t r = p + 1 >= longestWindow ? p + 1 - longestWindow : 0;
  r = std::min(r, memo.reachBefore.size());
  // reachBefore never falls, so the first position that read line p is a search.
  const auto first = std::upper_bound(memo.reachBefore.begin(), memo.reachBefore.begin() + static_cast<std::ptrdiff_t>(r), p);
  r = static_cast<std::size_t>(first - memo.reachBefore.begin());
  memo.reachBefore.resize(r);
  memo.snapshots.resize(r / walkSnapshotSpacing + 1);
  return r;
}

// Passes over the whole program; each rewrite can let later passes see more.
constexpr unsigned maxBlockPasses = 2;
// Rounds of state propagation before a pass: enough for a value stored in a
// loop body to reach the loop head through the test block after the body.
constexpr unsigned propagationRounds = 2;

}  // namespace

Status optimizeAllBlocks(AsmOptimizer& run, const std::vector<const PeepholePattern*>& patterns, unsigned level) {
  // The first pass starts from what each block computes by itself, which no
  // rewrite elsewhere can change; later passes start from states carried
  // through the graph, which a rewrite upstream makes stale.
  propagateBlockStates(run, 0);
  const unsigned passes = level >= 4 ? maxBlockPasses : 1;
  for (unsigned pass = 0; pass < passes; ++pass) {
    if (pass > 0) propagateBlockStates(run, propagationRounds);
    bool changed = false;
    for (BasicBlock* b : run.blocks) {
      // A later pass walks only blocks that a rewrite of the last or this pass
      // could have given more to start from.
      if (pass > 0 && !mayGainFromRewrites(*b, pass + 1)) continue;
      std::vector<std::string> before;
      for (const auto& l : b->lines) before.push_back(l.text);
      if (auto s = optimizeBlock(run, *b, patterns, level); !s) return s;
      if (!run.keepBlockStates) releaseCpuState(b->state);
      b->staleState = false;
      if (!sameTexts(b->lines, before)) {
        changed = true;
        b->rewrittenInPass = pass + 1;
        if (pass > 0) markStatesStale(*b);
      }
    }
    if (!changed || patterns.empty()) break;
  }
  return {};
}

Status optimizeBlock(AsmOptimizer& run, BasicBlock& block, const std::vector<const PeepholePattern*>& patterns,
                     unsigned level) {
  if (block.frozen) {
    resetCpuState(block.state);
    return {};
  }
  std::vector<std::string> lines;
  for (const auto& l : block.lines) lines.push_back(l.text);

  ValueMap entryRegisters, entryMemory;
  // Level 3 starts every block from nothing known; from level 4 on a block
  // starts with what all its predecessors agree on.
  if (level >= 4) blockEntryState(block, entryRegisters, entryMemory);
  auto reset = [&] { resetCpuState(block.state, &entryRegisters, &entryMemory); };
  reset();
  if (patterns.empty()) {
    for (const auto& l : lines) simulateInstruction(block.state, l);
    return {};
  }

  BlockMatchContext context{&block, 0, 0};
  PatternEnvironment env{run.unknownCounter, &context, operandValueCallback, flagValueCallback, isRequiredCallback};
  // Each rewrite restarts the walk; patterns that undo each other stop here.
  std::size_t rewriteBudget = std::min<std::size_t>(64 + 16 * lines.size(), 4096);
  std::size_t longestWindow = 1;
  for (const PeepholePattern* pattern : patterns) longestWindow = std::max(longestWindow, pattern->replace.size());
  WalkMemo memo;
  memo.snapshots.push_back(block.state);
  std::vector<std::string> window;
  std::size_t p = 0;
  while (p < lines.size()) {
    bool rewritten = false;
    context.reach = 0;
    // The lines as they were before any pattern tried here, for the longest
    // window; the buffer keeps its strings from position to position.
    window.assign(lines.begin() + static_cast<std::ptrdiff_t>(p),
                  lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), p + longestWindow)));
    for (const PeepholePattern* pattern : patterns) {
      const std::size_t length = pattern->replace.size();
      if (length > lines.size() - p) continue;
      context.position = p;
      context.length = length;
      auto r = tryPatternAt(*pattern, lines, p, env);
      if (!r) return fail(r.error());
      if (!*r) continue;
      // A rewrite into the same lines is no rewrite.
      if (**r == length && std::equal(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(length),
                                      lines.begin() + static_cast<std::ptrdiff_t>(p)))
        continue;
      if (block.lines.size() == lines.size() - **r + length)
        replaceBlockRecords(block, p, length, lines, **r);
      else
        normalizeInstructionOperands(block, lines);
      rewritten = true;
      break;
    }
    if (rewritten) {
      if (--rewriteBudget == 0) {
        reset();
        p = 0;
        break;
      }
      // Records and lines out of step (blank lines): the positions that the
      // liveness questions read cannot be told, so the walk starts over.
      const bool inStep = block.lines.size() == lines.size();
      p = restartPosition(memo, inStep ? p : 0, longestWindow);
      block.state = memo.snapshots[p / walkSnapshotSpacing];
      for (std::size_t i = p / walkSnapshotSpacing * walkSnapshotSpacing; i < p; ++i)
        simulateInstruction(block.state, lines[i]);
      continue;
    }
    memo.reachBefore.push_back(std::max(memo.reachBefore.empty() ? 0 : memo.reachBefore.back(), context.reach));
    simulateInstruction(block.state, lines[p]);
    ++p;
    if (p % walkSnapshotSpacing == 0) memo.snapshots.push_back(block.state);
  }
  if (p < lines.size()) {
    // Out of budget: finish the state over the lines as they stand.
    for (; p < lines.size(); ++p) simulateInstruction(block.state, lines[p]);
  }
  return {};
}

}  // namespace mvn
