#include <algorithm>
#include "common/text.h"
#include "optimizer/asm_line.h"
#include "optimizer/optimizer.h"

namespace mvn {
namespace {

constexpr std::string_view lineEndBlanks = " \t\r\n";

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The position of the colon of a leading "name:" (the name a letter or "_",
// then letters and digits), or npos.
std::size_t labelColon(std::string_view line) {
  std::size_t p = 0;
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
  if (p >= line.size() || !(isAsciiLetter(line[p]) || line[p] == '_')) return std::string_view::npos;
  ++p;
  while (p < line.size() && (isAsciiLetter(line[p]) || isAsciiDigit(line[p]))) ++p;
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
  return p < line.size() && line[p] == ':' ? p : std::string_view::npos;
}

void splitLabelLines(std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t colon = labelColon(lines[i]);
    if (colon == std::string_view::npos) continue;
    std::string_view line = lines[i];
    if (colon + 1 >= line.find_last_not_of(lineEndBlanks) + 1) continue;  // the label stands alone
    std::string label = std::string(trim(line.substr(0, colon), lineEndBlanks)) + ":";
    std::string rest(trim(line.substr(colon + 1), lineEndBlanks));
    lines[i] = std::move(rest);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), std::move(label));
    // The instruction line is looked at next; it may start with a label too.
  }
}

bool isOptPragma(std::string_view line) {
  if (!line.starts_with('#')) return false;
  line.remove_prefix(1);
  if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.remove_prefix(1);
  if (!line.starts_with("pragma")) return false;
  line.remove_prefix(6);
  if (line.empty() || (line[0] != ' ' && line[0] != '\t')) return false;
  line.remove_prefix(1);
  if (!line.starts_with("opt")) return false;
  line.remove_prefix(3);
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}


const std::vector<std::string> allNames = {"a", "b", "c", "d", "e", "f", "h", "l",
                                           "ixh", "ixl", "iyh", "iyl", "r", "i", "sp"};

struct PseudoRow {
  std::string_view key, name;
  std::vector<std::string> readSet;
};

const std::vector<PseudoRow> pseudoBlocks = [] {
  std::vector<PseudoRow> rows;
  rows.push_back({"*START*", "*START*", allNames});
  rows.push_back({"*__END_PROGRAM*", "__END_PROGRAM", {"b", "c"}});
  for (std::string_view k : {"__ADDF", "__SUBF", "__DIVF", "__MULF", "__GEF", "__GTF", "__EQF"})
    rows.push_back({k, k, {"a", "e", "d", "b", "c"}});
  rows.push_back({"__STOREF", "__STOREF", {"h", "l", "a", "e", "d", "b", "c"}});
  for (std::string_view k : {"PRINT_AT", "INK", "INK_TMP", "PAPER", "PAPER_TMP"}) rows.push_back({k, k, {"a"}});
  for (std::string_view k : {"RND", "INKEY"}) rows.push_back({k, k, {}});
  rows.push_back({"PLOT", "PLOT", {"a"}});
  rows.push_back({"DRAW", "DRAW", {"h", "l"}});
  rows.push_back({"DRAW3", "DRAW3", {"a", "b", "c", "d", "e"}});
  rows.push_back({"__ARRAY", "__ARRAY", {"h", "l"}});
  rows.push_back({"__MEMCPY", "__MEMCPY", {"b", "c", "d", "e", "h", "l"}});
  for (std::string_view k : {"__PLOADF", "__PSTOREF"}) rows.push_back({k, k, allNames});
  return rows;
}();

// The registers that the runtime routines called by generated code read, as
// each routine's file gives them (registers in, flags in). Every row also
// keeps IX, IY, I, R and SP: a routine may use the frame, the ROM's system
// variables through IY, the interrupt vector and its arguments on the stack.
// A routine that is not listed, and any other target outside the text, reads
// every register.
struct RoutineInputs {
  std::string_view label;
  std::string_view registers;  // blank-separated
  std::string_view written = "";  // registers that every return leaves with a value of the routine's own
};
constexpr RoutineInputs runtimeRoutineInputs[] = {
    {".core.COPY_ATTR", "", "a f h l"},
    {".core.__PRINT_STRING", "h l", "a f"},
    {".core.PRINT_EOL", ""},
    {".core.__PRINTSTR", "a h l"},
    {".core.__PRINTI16", "h l"},
    {".core.__PRINTU16", "h l"},
    {".core.__PRINTI8", "a"},
    {".core.__PRINTU8", "a"},
    {".core.__PRINTF", "a e d c b"},
    {".core.__MUL16_FAST", "h l d e"},
    {".core.__MUL8_FAST", "a h"},
    {".core.__DIVU16", "h l d e"},
    {".core.__DIVI16", "h l d e"},
    {".core.__MODU16", "h l d e"},
    {".core.__MODI16", "h l d e"},
    {".core.__EQ16", "h l d e"},
    {".core.__LTI16", "h l d e"},
    {".core.__LTI8", "a h"},
    {".core.__STATIC_ARRAY1", "c d e h l"},
    {".core.__STATIC_ARRAY1_B2", "d e h l"},
    {".core.__STOREF", "a e d c b h l"},
    {".core.__ADDF", "a e d c b"},
    {".core.__SUBF", "a e d c b"},
    {".core.__MULF", "a e d c b"},
    {".core.__DIVF", "a e d c b"},
    {".core.__LTF", "a e d c b"},
    {".core.__GTF", "a e d c b"},
    {".core.__FP_PUSH_REV", "h l"},
    {".core.__U8TOFREG", "a"},
    {".core.__FTOU32REG", "a e d c b"},
    {".core.__MEM_FREE", "h l"},
    {".core.__LOADSTR", "h l"},
    {".core.RND", ""},
};

std::vector<std::string> routineReadSet(std::string_view target) {
  for (const auto& row : runtimeRoutineInputs) {
    if (row.label != target) continue;
    std::vector<std::string> reads;
    for (const auto& name : split(row.registers, ' '))
      if (!name.empty()) reads.emplace_back(name);
    for (std::string_view kept : {"ixh", "ixl", "iyh", "iyl", "r", "i", "sp"}) reads.emplace_back(kept);
    return reads;
  }
  return allNames;
}

std::vector<std::string> routineWriteSet(std::string_view target) {
  std::vector<std::string> writes;
  for (const auto& row : runtimeRoutineInputs)
    if (row.label == target)
      for (const auto& name : split(row.written, ' '))
        if (!name.empty()) writes.emplace_back(name);
  return writes;
}

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

void rebuildLine(ParsedInstruction& line, std::string_view text) {
  ParsedInstruction fresh = buildParsedInstruction(text);
  fresh.index = line.index;
  fresh.readAllLines = line.readAllLines;
  fresh.z80n = line.z80n;
  line = std::move(fresh);
}

// The records of the whole listing before it is cut into blocks, held in
// chunks: a chunk is let go as soon as its records have moved on, so that the
// listing's records are never held twice.
class ListingRecords {
 public:
  void push_back(ParsedInstruction record) {
    if (chunks_.empty() || chunks_.back().size() == chunkSize) {
      chunks_.emplace_back();
      chunks_.back().reserve(chunkSize);
    }
    chunks_.back().push_back(std::move(record));
    ++size_;
  }
  std::size_t size() const { return size_; }
  ParsedInstruction& operator[](std::size_t i) { return chunks_[i / chunkSize][i % chunkSize]; }
  const ParsedInstruction& operator[](std::size_t i) const { return chunks_[i / chunkSize][i % chunkSize]; }
  // Called with rising positions as the records are moved out: the chunk that
  // holds the record before `position` is done with once `position` starts
  // the next one.
  void releaseBefore(std::size_t position) {
    if (position % chunkSize == 0 && position > 0)
      std::vector<ParsedInstruction>().swap(chunks_[position / chunkSize - 1]);
  }
  void releaseAll() { std::vector<std::vector<ParsedInstruction>>().swap(chunks_); }

 private:
  static constexpr std::size_t chunkSize = 4096;
  std::vector<std::vector<ParsedInstruction>> chunks_;
  std::size_t size_ = 0;
};

// The listing's records without the comment lines, renumbered.
ListingRecords withoutComments(ListingRecords&& records) {
  ListingRecords kept;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!records[i].text.starts_with(';')) {
      records[i].index = kept.size();
      kept.push_back(std::move(records[i]));
    }
    records.releaseBefore(i + 1);
  }
  records.releaseAll();
  return kept;
}

struct Scope {
  std::map<std::string, std::string, std::less<>> locals;
  std::uint64_t number = 0;
};

void resolveProcScopes(AsmOptimizer& run, ListingRecords& records) {
  std::vector<Scope> scopes(1);
  scopes[0].number = run.procCounter;
  for (std::size_t i = 0; i < records.size(); ++i) {
    ParsedInstruction& record = records[i];
    const std::string n = asciiLower(lineName(record));
    if (n == "proc") {
      scopes.push_back({{}, run.procCounter});
      ++run.procCounter;
    } else if (n == "endp") {
      if (scopes.size() > 1) scopes.pop_back();
    } else if (record.text.size() >= 5 && startsWithIgnoreCase(record.text, "local")) {
      Scope& inner = scopes.back();
      for (const auto& piece : split(std::string_view(record.text).substr(5), ',')) {
        std::string name(trim(piece, lineEndBlanks));
        if (inner.locals.contains(name)) continue;
        inner.locals.emplace(name, "PROC" + std::to_string(inner.number) + "." + name);
      }
      rebuildLine(record, ";" + record.text);
    } else if (record.isLabel) {
      const std::string name = lineName(record);
      for (auto s = scopes.rbegin(); s != scopes.rend(); ++s)
        if (auto it = s->locals.find(name); it != s->locals.end()) {
          rebuildLine(record, it->second + ":");
          break;
        }
    }
  }
}

bool endsBlock(const AsmOptimizer& run, const ParsedInstruction& line) {
  return isBranchLine(line) || run.readAllTexts.contains(line.text);
}

bool isLabelChar(char c) {
  return isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '.';
}

// Adds every label of the program that `text` names.
void addNamedLabels(const AsmOptimizer& run, std::string_view text, std::set<std::string, std::less<>>& named) {
  for (std::size_t p = 0; p < text.size();) {
    if (!isLabelChar(text[p])) {
      ++p;
      continue;
    }
    std::size_t q = p;
    while (q < text.size() && isLabelChar(text[q])) ++q;
    std::string_view word = text.substr(p, q - p);
    if (auto it = run.labelMap.find(word); it != run.labelMap.end() && !it->second.block->isPseudo)
      named.insert(std::string(word));
    p = q;
  }
}

// Labels whose address a line other than a branch names, here or in held-out
// inline assembly: control may reach them from places that the block graph
// does not show.
std::set<std::string, std::less<>> addressTakenLabels(const AsmOptimizer& run, const ListingRecords& lines) {
  std::set<std::string, std::less<>> taken;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ParsedInstruction& line = lines[i];
    if (line.isLabel) continue;
    std::string_view text = line.text;
    if (isBranchLine(line)) {
      if (auto target = branchTarget(line)) {
        auto at = text.rfind(*target);
        if (at != std::string_view::npos) text = text.substr(0, at);
      }
    }
    auto space = text.find(' ');
    if (space == std::string_view::npos) continue;
    addNamedLabels(run, text.substr(space + 1), taken);
  }
  if (run.readAllLines)
    for (const auto& [placeholder, held] : *run.readAllLines)
      for (const auto& text : held) addNamedLabels(run, text, taken);
  return taken;
}

// A BASIC line label that no line names is entered only by falling into it:
// it does not start a block. Every other label may be a way in from code
// outside this text (the program frame, the runtime, other units).
bool mayBeEntered(const AsmOptimizer& run, const std::set<std::string, std::less<>>& taken,
                  const ParsedInstruction& label) {
  const std::string name = lineName(label);
  if (!name.starts_with(".LABEL.")) return true;
  return run.referencedLabels.contains(name) || taken.contains(name);
}

// The offset of the first "$" that stands for the line's own address ("$+22",
// "$-5", "$"; not "$FF"): nullopt without one, 128 when the offset is not a
// plain number.
std::optional<std::int64_t> hereOffset(std::string_view text) {
  for (std::size_t p = text.find('$'); p != std::string_view::npos; p = text.find('$', p + 1)) {
    if (p + 1 < text.size() && (isLabelChar(text[p + 1]) && text[p + 1] != '.')) continue;
    std::string_view rest = trim(text.substr(p + 1), lineEndBlanks);
    if (rest.empty() || rest[0] == ')' || rest[0] == ',') return 0;
    if (rest[0] != '+' && rest[0] != '-') return 128;
    auto end = rest.find_first_of("),");
    auto n = numericValue(trim(rest.substr(1, end == std::string_view::npos ? end : end - 1), lineEndBlanks));
    if (!n || *n > 128) return 128;
    return rest[0] == '-' ? -*n : *n;
  }
  return std::nullopt;
}

// Lines that a jump relative to "$" may land on or jump over: every line with
// at most as many instructions between it and the jump as the offset has
// bytes (each instruction takes at least one). Inline assembly held out of the
// text may jump anywhere near its placeholder.
std::vector<bool> relativeJumpSpans(const AsmOptimizer& run, const ListingRecords& lines) {
  std::vector<bool> frozen(lines.size(), false);
  auto mark = [&](std::size_t from, std::int64_t reach) {
    frozen[from] = true;
    const int step = reach < 0 ? -1 : 1;
    std::int64_t left = reach < 0 ? -reach : reach;
    for (std::size_t i = from; left > 0;) {
      if (step < 0 ? i == 0 : i + 1 >= lines.size()) break;
      i = step < 0 ? i - 1 : i + 1;
      frozen[i] = true;
      if (!lines[i].isLabel) --left;
    }
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].isLabel) continue;
    std::optional<std::int64_t> reach = hereOffset(lines[i].text);
    if (run.readAllLines)
      if (auto held = run.readAllLines->find(lines[i].text); held != run.readAllLines->end())
        for (const auto& text : held->second)
          if (hereOffset(text)) reach = 128;
    if (!reach) continue;
    if (*reach == 128) mark(i, -128);
    mark(i, *reach < 0 ? *reach : std::max<std::int64_t>(*reach, 1));
  }
  return frozen;
}

// Cuts the main block where a block ends, in one pass: the cut after a cut is
// found by the same rule on the rest of the lines. The lines that relative
// jumps reach form blocks of their own.
void splitBasicBlocks(AsmOptimizer& run, BasicBlock* main, ListingRecords&& all, std::vector<BasicBlock*>& blocks,
                      const std::set<std::string, std::less<>>& taken) {
  main->lines.clear();
  const std::size_t n = all.size();
  const std::vector<bool> frozen = relativeJumpSpans(run, all);
  std::vector<std::size_t> starts = {0};
  for (std::size_t s = 0; n - s > 1;) {
    std::size_t at = 0;
    if (endsBlock(run, all[s])) {
      at = s + 1;
    } else {
      for (std::size_t k = s + 1; k < n && at == 0; ++k) {
        if ((all[k].isLabel && mayBeEntered(run, taken, all[k])) || frozen[k] != frozen[k - 1])
          at = k;
        else if (endsBlock(run, all[k]) && k < n - 1)
          at = k + 1;
      }
    }
    if (at == 0) break;
    starts.push_back(at);
    s = at;
  }
  starts.push_back(n);
  BasicBlock* previous = nullptr;
  for (std::size_t b = 0; b + 1 < starts.size(); ++b) {
    BasicBlock* block = b == 0 ? main : newBasicBlock(run, {});
    if (!run.keepBlockStates) releaseCpuState(block->state);
    block->frozen = starts[b] < n && frozen[starts[b]];
    block->lines.reserve(starts[b + 1] - starts[b]);
    for (std::size_t i = starts[b]; i < starts[b + 1]; ++i) {
      all[i].index = i - starts[b];
      block->lines.push_back(std::move(all[i]));
      all.releaseBefore(i + 1);
      const auto& line = block->lines.back();
      if (line.isLabel)
        if (auto it = run.labelMap.find(lineName(line)); it != run.labelMap.end() && it->second.block == main) {
          it->second.block = block;
          it->second.position = line.index;
        }
    }
    if (previous) {
      previous->next = block;
      const auto& last = previous->lines.back();
      if (!(isBranchLine(last) && !last.condition)) addEdge(previous, block);
    }
    blocks.push_back(block);
    previous = block;
  }
  all.releaseAll();
  if (blocks.empty()) blocks.push_back(main);
}

void addReturnEdges(AsmOptimizer& run) {
  using Pair = std::pair<BasicBlock*, BasicBlock*>;
  std::vector<Pair> work;
  for (BasicBlock* c : run.blocks) {
    if (c->lines.empty() || lineName(c->lines.back()) != "call") continue;
    auto target = branchTarget(c->lines.back());
    if (!target) continue;
    if (auto it = run.labelMap.find(*target); it != run.labelMap.end() && it->second.block)
      work.emplace_back(c, it->second.block);
  }
  std::reverse(work.begin(), work.end());
  std::set<Pair> handled;
  while (!work.empty()) {
    auto [caller, current] = work.back();
    work.pop_back();
    if (!handled.insert({caller, current}).second) continue;
    if (!current || current->lines.empty()) continue;
    const auto& last = current->lines.back();
    const std::string name = lineName(last);
    if (!isBranchLine(last)) {
      work.emplace_back(caller, current->next);
    } else if (isReturn(name)) {
      if (last.condition) work.emplace_back(caller, current->next);
      if (caller->next) addEdge(current, caller->next);
    } else if ((name == "call" || name == "rst") && last.condition) {
      work.emplace_back(caller, current->next);
    }
  }
}

// "jp L1" with "L1: jp L2" becomes "jp L2". Only jumps of a known reach are
// redirected: a relative jump or djnz may not reach the new target, an rst has a
// fixed address, and an indirect target cannot take a condition or a call.
void threadJumps(AsmOptimizer& run) {
  // Long chains would move every source along every link; the redirections
  // stop after a number that no real program needs.
  std::size_t budget = 1024 + 8 * run.blocks.size();
  for (const std::string& l : run.referencedLabels) {
    auto it = run.labelMap.find(l);
    if (it == run.labelMap.end() || !it->second.block || it->second.block->isPseudo) continue;
    BasicBlock* d = it->second.block;
    const ParsedInstruction* found = nullptr;
    BasicBlock* scan = d;
    for (std::size_t guard = 0; scan && guard <= run.blocks.size(); ++guard) {
      for (const auto& line : scan->lines)
        if (!line.isLabel) {
          found = &line;
          break;
        }
      if (found || scan->successors.size() != 1) break;
      scan = scan->successors[0];
    }
    if (!found) continue;
    const std::string jump = lineName(*found);
    if (jump != "jp" && jump != "jr") continue;
    if (found->operands.empty()) continue;
    const std::string x = found->operands[0];
    if (x.empty() || x == l || x.starts_with('(')) continue;
    const std::optional<std::string> c = found->condition;
    for (BasicBlock* s : std::vector<BasicBlock*>(it->second.jumpSources)) {
      ParsedInstruction& j = s->lines.back();
      const std::string sourceName = lineName(j);
      if (sourceName != "jp" && sourceName != "jps" && sourceName != "call") continue;
      if (c && (!j.condition || *j.condition != *c)) continue;
      auto target = branchTarget(j);
      if (!target || *target != l) continue;
      if (budget == 0) return;
      --budget;
      rebuildLine(j, j.text.substr(0, j.text.size() - l.size()) + x);
      // A conditional source also falls through into D when D follows it.
      if (!(s->next == d && j.condition)) removeEdge(s, d);
      std::erase(it->second.jumpSources, s);
      if (auto xt = run.labelMap.find(x); xt != run.labelMap.end()) {
        if (std::find(xt->second.jumpSources.begin(), xt->second.jumpSources.end(), s) ==
            xt->second.jumpSources.end())
          xt->second.jumpSources.push_back(s);
        if (xt->second.block) addEdge(s, xt->second.block);
      } else {
        // The new target is outside the text: it may read every register.
        BasicBlock* pseudo = newRoutineBlock(run, allNames);
        run.labelMap.emplace(x, BlockLabel{x, pseudo, 0, {s}});
        addEdge(s, pseudo);
      }
    }
  }
}

// The texts of the lines of every part, less the optimizer's pragmas, one a
// line. The text of a whole program: reserved at its size, and one more for
// the end of line a caller may add, since growing it by doubling would hold
// two buffers at once.
template <class Parts, class LinesOf, class TextOf>
std::string joinDroppingOptPragmas(const Parts& parts, LinesOf linesOf, TextOf textOf) {
  std::size_t size = 1;
  for (const auto& part : parts)
    for (const auto& line : linesOf(part)) size += textOf(line).size() + 1;
  std::string out;
  out.reserve(size);
  bool first = true;
  for (const auto& part : parts)
    for (const auto& line : linesOf(part)) {
      const std::string& text = textOf(line);
      if (isOptPragma(text)) continue;
      if (!first) out += '\n';
      out += text;
      first = false;
    }
  return out;
}

Result<std::string> optimizeBlocks(AsmOptimizer& run, std::vector<std::string>& lines, unsigned level) {
  run.normalizeOperands = level != 3;
  run.keepBlockStates = level >= 4;
  run.readAllTexts.clear();
  if (run.readAllLines)
    for (const auto& [text, kept] : *run.readAllLines) run.readAllTexts.insert(text);
  BasicBlock* main = newBasicBlock(run, {});
  // The records of the listing are large: they are made once and moved on,
  // never copied.
  ListingRecords records;
  for (const auto& l : lines)
    if (!trim(l, lineEndBlanks).empty()) records.push_back(makeBlockRecord(run, l, records.size()));
  resolveProcScopes(run, records);
  records = withoutComments(std::move(records));

  if (auto s = resetAsmOptimizer(run); !s) return fail(s.error());
  for (std::size_t i = 0; i < records.size(); ++i)
    if (records[i].isLabel)
      if (auto s = registerLabel(run.labelMap, lineName(records[i]), {lineName(records[i]), main, i, {}}); !s)
        return fail(s.error());

  for (std::size_t i = 0; i < records.size(); ++i) {
    const ParsedInstruction& line = records[i];
    if (!isBranchLine(line)) continue;
    auto target = branchTarget(line);
    if (!target) continue;
    run.referencedLabels.insert(*target);
    if (!run.labelMap.contains(*target)) {
      BasicBlock* pseudo = newRoutineBlock(run, routineReadSet(*target));
      pseudo->writeSet = routineWriteSet(*target);
      run.labelMap.emplace(*target, BlockLabel{*target, pseudo, 0, {}});
    }
  }
  const auto taken = addressTakenLabels(run, records);

  std::vector<BasicBlock*> blocks;
  splitBasicBlocks(run, main, std::move(records), blocks, taken);
  run.blocks = blocks;
  // Entry values are only known where every way in is an edge of the graph: not
  // at labels that are loaded as addresses or that no branch names, and not
  // after calls, whose callee may return through a jump to other code.
  for (BasicBlock* b : run.blocks) {
    for (const auto& line : b->lines) {
      if (!line.isLabel) break;
      if (mayBeEntered(run, taken, line) &&
          (taken.contains(lineName(line)) || !run.referencedLabels.contains(lineName(line))))
        b->entryUnknown = b->enteredFromOutside = true;
    }
    if (!b->lines.empty() && b->next && isOneOf(lineName(b->lines.back()), {"call", "rst"}))
      b->next->entryUnknown = true;
  }

  for (BasicBlock* b : run.blocks) {
    if (b->lines.empty() || !isBranchLine(b->lines.back())) continue;
    auto target = branchTarget(b->lines.back());
    if (!target) continue;
    if (auto it = run.labelMap.find(*target); it != run.labelMap.end())
      if (std::find(it->second.jumpSources.begin(), it->second.jumpSources.end(), b) == it->second.jumpSources.end())
        it->second.jumpSources.push_back(b);
  }
  for (const auto& l : run.referencedLabels) {
    auto it = run.labelMap.find(l);
    if (it == run.labelMap.end() || !it->second.block) continue;
    for (BasicBlock* s : it->second.jumpSources) addEdge(s, it->second.block);
  }
  addReturnEdges(run);
  if (auto it = run.labelMap.find("*START*"); it != run.labelMap.end() && it->second.block)
    addEdge(it->second.block, run.blocks.front());
  for (std::string_view exit : {"__END_PROGRAM", ".core.__END_PROGRAM"})
    if (auto it = run.labelMap.find(exit); it != run.labelMap.end() && it->second.block)
      if (auto end = run.labelMap.find("*__END_PROGRAM*"); end != run.labelMap.end() && end->second.block)
        addEdge(it->second.block, end->second.block);
  threadJumps(run);
  findKnownReturns(run);

  std::vector<const PeepholePattern*> selected;
  for (const auto& pattern : run.patterns)
    if (pattern.level >= 3 && pattern.level <= static_cast<std::int64_t>(level)) selected.push_back(&pattern);
  if (auto s = optimizeAllBlocks(run, selected, level); !s) return fail(s.error());

  // Joined straight from the blocks: a list of the lines' copies would be as
  // large as the listing again.
  return joinDroppingOptPragmas(run.blocks, [](const BasicBlock* b) -> const auto& { return b->lines; },
                                [](const ParsedInstruction& line) -> const std::string& { return line.text; });
}

}  // namespace

BasicBlock* newBasicBlock(AsmOptimizer& run, const std::vector<std::string>& lines) {
  auto block = std::make_unique<BasicBlock>();
  block->run = &run;
  block->state.unknownCounter = &run.unknownCounter;
  resetCpuState(block->state);
  block->state.z80n = run.z80n;
  normalizeInstructionOperands(*block, lines);
  run.ownedBlocks.push_back(std::move(block));
  return run.ownedBlocks.back().get();
}

BasicBlock* newRoutineBlock(AsmOptimizer& run, const std::vector<std::string>& readSet) {
  BasicBlock* block = newBasicBlock(run, {"ret"});
  block->isPseudo = true;
  block->readSet = readSet;
  return block;
}

Status registerLabel(std::map<std::string, BlockLabel, std::less<>>& map, std::string_view key,
                     const BlockLabel& label) {
  if (map.contains(key)) return fail(ErrorCode::DuplicatedLabel);
  map.emplace(std::string(key), label);
  return {};
}

Status resetAsmOptimizer(AsmOptimizer& run) {
  run.unknownCounter = 0;
  run.referencedLabels.clear();
  run.blocks.clear();
  run.labelMap.clear();
  run.readAllTexts.clear();
  if (run.readAllLines)
    for (const auto& [text, kept] : *run.readAllLines) run.readAllTexts.insert(text);
  for (const auto& row : pseudoBlocks) {
    BasicBlock* block = newRoutineBlock(run, row.readSet);
    if (auto s = registerLabel(run.labelMap, row.key, {std::string(row.name), block, 0, {}}); !s) return s;
  }
  return {};
}

Result<std::string> asmOptimize(AsmOptimizer& run, std::vector<std::string>& lines, unsigned level) {
  run.procCounter = 0;
  splitLabelLines(lines);
  if (level < 3) return joinAsmLinesDroppingOptPragmas(lines);
  return optimizeBlocks(run, lines, level);
}

std::string joinAsmLinesDroppingOptPragmas(std::span<const std::string> lines) {
  std::span<const std::string> all[] = {lines};
  return joinDroppingOptPragmas(all, [](std::span<const std::string> part) { return part; },
                                [](const std::string& line) -> const std::string& { return line; });
}

}  // namespace mvn
