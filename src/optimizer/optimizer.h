#pragma once
// The assembly optimizer: peephole pattern files, their condition language, and
// the rewriting of emitted assembly lines with them.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "optimizer/cpu_state.h"

namespace mvn {

// ---- Condition language -------------------------------------------------------

// A parse item: a word, or a list of items. Quoted words are literal texts and
// never name an operator.
struct ConditionItem {
  bool isWord = false;
  bool quoted = false;
  std::string word;
  std::vector<ConditionItem> items;
  std::uint32_t depth = 0;  // nesting of lists below this item; bounded by the parser
};

struct ConditionNode {
  enum class Kind : std::uint8_t { value, unary, binary, list };
  Kind kind = Kind::value;
  bool constantTrue = false;  // value node: the constant true instead of `word`
  std::string word;
  int op = -1;  // unary and binary nodes: the operator id
  std::vector<ConditionNode> children;
};

struct PatternValue {
  enum class Kind : std::uint8_t { text, truth, list };
  Kind kind = Kind::text;
  std::string text;
  bool truth = false;
  std::vector<PatternValue> list;

  static PatternValue ofText(std::string t) { return {Kind::text, std::move(t), false, {}}; }
  static PatternValue ofTruth(bool b) { return {Kind::truth, {}, b, {}}; }
  bool operator==(const PatternValue&) const = default;
};

using PatternBindings = std::map<std::string, std::string, std::less<>>;

struct PatternEnvironment;
using PatternTextCallback = Result<std::string> (*)(void* context, PatternEnvironment& env, std::string_view arg);
using PatternTruthCallback = Result<bool> (*)(void* context, PatternEnvironment& env, std::string_view arg);

struct PatternEnvironment {
  std::uint32_t& unknownCounter;
  void* callbackContext = nullptr;
  PatternTextCallback gval = nullptr;
  PatternTextCallback flagval = nullptr;
  PatternTruthCallback isRequired = nullptr;
};

struct ParsedCondition {
  ConditionItem item;
  bool wellFormed = false;
};

// Operator ids as the table gives them ("!" 0 ... "OP2" 30); none for other names.
std::optional<int> lookupPatternOperator(std::string_view name);
ParsedCondition parsePatternCondition(std::string_view text);
ConditionItem flattenConditionList(const ConditionItem& item);
// Fails with InvalidOperator or Invalid.
Result<ConditionNode> buildConditionTree(const ConditionItem& item);
// Fails with UnboundVar, Invalid, InvalidOperator or a callback's error.
Result<PatternValue> evalPatternCondition(const ConditionNode& node, PatternEnvironment& env,
                                          const PatternBindings& bindings);
bool isTrue(const PatternValue& value);

// ---- Pattern files ------------------------------------------------------------

struct TemplateItem {
  enum class Tag : std::uint8_t { blank, literal, variable, repeat };
  Tag tag = Tag::blank;
  std::string text;        // literal
  std::size_t index = 0;   // variable and repeat: index into the line's variables
};

struct TemplateLine {
  std::string text;
  std::vector<std::string> pieces;
  std::vector<std::string> variables;
  std::vector<TemplateItem> items;
};

struct TemplateToken {
  enum class Kind : std::uint8_t { blank, quoted, text };
  Kind kind;
  std::string_view text;
};

struct PatternDefine {
  std::string name;
  ConditionNode expression;
};

struct PeepholePattern {
  std::int64_t level = 0;
  std::int64_t order = 0;
  std::vector<TemplateLine> replace;
  std::vector<std::string> replaceVariables;
  ConditionNode condition;
  std::vector<TemplateLine> with;
  std::vector<PatternDefine> defines;
};

// Which patterns can begin at a line, found by the line's opening word (its
// text up to the first blank) so that a line tries only those.
struct PatternStartIndex {
  struct Candidate {
    std::uint32_t pattern;    // index into the indexed patterns
    std::uint32_t firstLine;  // patterns with equal first template lines share this number
    std::size_t length;       // its lines
    std::int64_t level;
  };
  struct Word {
    std::string text;
    std::vector<Candidate> candidates;  // in pattern order: those opening with `text`, and the open ones
    std::size_t longest = 0;            // lines in the longest of them
    // longer[n]: the candidates of more than n lines, in the same order; a
    // position n lines before the lines not yet tried needs only those.
    std::vector<std::vector<Candidate>> longer;
  };
  const PeepholePattern* indexed = nullptr;  // the patterns described, to tell a stale index
  std::size_t count = 0;
  std::int64_t lowestLevel = INT64_MAX;
  std::uint32_t firstLines = 0;  // distinct first template lines
  std::vector<Word> words;
  Word open;  // the patterns whose first line does not open with one fixed word
};

struct PatternSet {
  std::vector<PeepholePattern> patterns;  // sorted by order, stable
  std::uint64_t window = 0;
  // Built by loadPeepholePatterns; a set whose patterns were changed since is
  // indexed afresh on each use until indexPeepholePatterns is called again.
  PatternStartIndex startIndex;
};

struct PatternBlock {
  std::string name;
  std::vector<std::string> lines;
};

std::vector<TemplateToken> tokenizeTemplateLine(std::string_view text);
TemplateLine compilePatternLine(std::string_view line);
std::vector<std::string> findPatternBlock(const std::vector<PatternBlock>& blocks, std::string_view name);
// Reads one pattern file's text; nullopt when the file is malformed.
std::optional<PeepholePattern> readPeepholePattern(std::string_view fileText);
// Adds the patterns of every ".opt" file in `directory`; malformed or unreadable
// files are skipped silently. A directory that cannot be opened loads nothing
// and succeeds; a failing listing returns its error. Without `readFiles` the
// directory is only listed (a compile that applies no pattern still reports a
// folder that cannot be listed) and no pattern is added.
Status loadPeepholePatterns(PatternSet& set, const std::filesystem::path& directory, bool readFiles = true);
PatternStartIndex indexPatternStarts(std::span<const PeepholePattern> patterns);
void indexPeepholePatterns(PatternSet& set);

// ---- Matching and application -----------------------------------------------

using Captures = std::vector<std::string>;

bool matchPatternLine(const std::vector<TemplateItem>& items, std::size_t firstItem, std::string_view text,
                      std::size_t start, Captures& captures);
// nullopt when the pattern does not match at `position`.
std::optional<PatternBindings> matchPatternAt(const PeepholePattern& pattern, std::span<const std::string> lines,
                                              std::size_t position);
// Fails with UnboundVar, or LimitExceeded for replacement lines of more than 1 MiB.
Result<std::vector<std::string>> applyPattern(const std::vector<TemplateLine>& with, const PatternBindings& bindings);
// Match, DEFINE, IF and replace at one position: the number of replacement
// lines when the lines were rewritten, nullopt when the pattern does not apply.
Result<std::optional<std::size_t>> tryPatternAt(const PeepholePattern& pattern, std::vector<std::string>& lines,
                                                std::size_t position, PatternEnvironment& env);
// Appends `newLines` and rewrites the tail of `lines` with the patterns of level
// at most min(optimizationLevel, 2). Rewriting stops quietly after a number of
// rewrites, or an amount of growth, that no sound pattern set reaches, so
// patterns that undo or repeat each other end.
Status appendLinesWithPeephole(int optimizationLevel, std::vector<std::string>& lines,
                               std::span<const std::string> newLines, const PatternSet& set, bool applyPatterns);
// The same, taking the new lines over instead of copying them.
Status appendLinesWithPeephole(int optimizationLevel, std::vector<std::string>& lines,
                               std::vector<std::string>&& newLines, const PatternSet& set, bool applyPatterns);

}  // namespace mvn

namespace mvn {

// ---- Whole-text optimizer ------------------------------------------------------

// One run of the assembly optimizer over the emitted program.
struct AsmOptimizer {
  std::set<std::string, std::less<>> referencedLabels;
  std::uint32_t unknownCounter = 0;
  bool normalizeOperands = false;  // level 4 and above: constant operands folded
  // Whether a block keeps the state it ends with once it is walked: the
  // blocks after it start from it at level 4 and above. Below, nothing reads
  // it again and it is let go, so that the program's blocks do not all hold
  // one at once.
  bool keepBlockStates = true;
  // Inline-assembly placeholder lines that read and write every register.
  const std::map<std::string, std::vector<std::string>, std::less<>>* readAllLines = nullptr;
  bool z80n = false;  // the target has the Z80N instructions
  std::map<std::string, BlockLabel, std::less<>> labelMap;
  std::uint64_t procCounter = 0;
  std::vector<BasicBlock*> blocks;  // program order
  std::span<const PeepholePattern> patterns;  // the compile's pattern list
  // Every block of the run, pseudo blocks included; blocks refer to each other.
  std::vector<std::unique_ptr<BasicBlock>> ownedBlocks;
  // The keys of readAllLines, as the line records look them up.
  std::set<std::string, std::less<>> readAllTexts;
  std::size_t livenessSteps = 0;  // blocks that the current liveness question may still visit
  // One past the last line of the asking block that the last liveness question
  // read (SIZE_MAX: it read on to the end or into other blocks); a rewrite
  // after that line cannot change its answer.
  std::size_t livenessReach = SIZE_MAX;
};

Status resetAsmOptimizer(AsmOptimizer& run);
// Splits "label: instruction" lines (the list is changed); from level 3 on
// optimizes the program over basic blocks; joins the lines without the
// "#pragma opt" marker lines. Fails with DuplicatedLabel or a pattern's error.
Result<std::string> asmOptimize(AsmOptimizer& run, std::vector<std::string>& lines, unsigned level);
std::string joinAsmLinesDroppingOptPragmas(std::span<const std::string> lines);
BasicBlock* newBasicBlock(AsmOptimizer& run, const std::vector<std::string>& lines);
// The record of one line of a block (the line must not be blank), folded at
// level 4 and above.
ParsedInstruction makeBlockRecord(const AsmOptimizer& run, std::string line, std::size_t index);
BasicBlock* newRoutineBlock(AsmOptimizer& run, const std::vector<std::string>& readSet);
Status registerLabel(std::map<std::string, BlockLabel, std::less<>>& map, std::string_view key, const BlockLabel& label);

}  // namespace mvn
