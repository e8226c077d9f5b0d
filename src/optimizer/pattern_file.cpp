/*
 * Reads peephole patterns from a directory of ".opt" files into a PatternSet. File text is cut
 * into trimmed lines, which a line reader sorts into named blocks and two numeric keys; the blocks
 * then become defines, template lines and a condition tree. A line, define or condition that is
 * refused rejects its whole file, and the directory loader goes on with the next one. Template
 * lines pass through a tokenizer that knows about strings, so blanks inside quotes survive while
 * other runs of blanks shrink to one space. Sorting and indexing of the set come last.
 */
#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "common/fs.h"
#include "common/text.h"
#include "optimizer/optimizer.h"

namespace mvn {
namespace {

constexpr std::size_t maxPatternFileSize = 1048576;
constexpr std::size_t maxNameLength = 64;

// A key or block name at the front of `line`: a letter or "_", then letters and
// digits. Empty when there is none.
std::string_view leadingName(std::string_view line) {
  if (line.empty() || !(isLetter(line[0]) || line[0] == '_')) return {};
  std::size_t n = 1;
  while (n < line.size() && (isLetter(line[n]) || isDigit(line[n]))) ++n;
  return line.substr(0, n);
}

bool isKeyName(std::string_view name) { return equalsIgnoreCase(name, "OLEVEL") || equalsIgnoreCase(name, "OFLAG"); }

struct FileReader {
  std::vector<PatternBlock> blocks;
  // Holds positions in blocks, not pointers, because blocks may reallocate as it grows. Names
  // compare by exact case here, so "With" and "WITH" are two blocks.
  std::map<std::string, std::size_t, std::less<>> blockIndex;
  // Empty until the key is seen, which lets readLine refuse a repeated key and readPeepholePattern
  // refuse a file lacking one.
  std::optional<std::int64_t> level, order;
  // The block being filled, or null between blocks. It points into blocks and stays valid because
  // blockNamed, which may grow that vector, is called only while this is null.
  PatternBlock* open = nullptr;

  // A repeated name yields the earlier block, so the lines of two "WITH {{" sections are joined in
  // file order.
  PatternBlock& blockNamed(std::string_view name) {
    auto [it, added] = blockIndex.try_emplace(std::string(name), blocks.size());
    if (added) blocks.push_back({std::string(name), {}});
    return blocks[it->second];
  }

  // Takes a trimmed, non-empty line and returns false when it makes the file invalid. Inside a
  // block nothing is refused.
  bool readLine(std::string_view line) {
    if (open != nullptr) {
      // The end mark may share a line with content: "ret }}" stores "ret" and closes the block,
      // while "}} ret" is kept as an ordinary line.
      if (line.ends_with("}}")) {
        auto last = trim(line.substr(0, line.size() - 2), kSpaceChars);
        if (!last.empty()) open->lines.emplace_back(last);
        open = nullptr;
      } else {
        open->lines.emplace_back(line);
      }
      return true;
    }
    // Comments are recognised only between blocks; inside one, the branch above stores such a line
    // as content.
    if (line.starts_with(";;")) return true;
    std::string_view name = leadingName(line);
    if (name.empty() || name.size() > maxNameLength) return false;
    std::string_view rest = trim(line.substr(name.size()), " \t");
    if (rest == "{{") {
      if (isKeyName(name)) return false;
      open = &blockNamed(name);
      return true;
    }
    if (!rest.starts_with(':') || !isKeyName(name)) return false;
    std::string_view value = trim(rest.substr(1), " \t");
    // Digits only, so a sign is refused. The digit test puts no limit on the length, hence the
    // separate check of the parsed number.
    if (value.empty() || !std::all_of(value.begin(), value.end(), isDigit)) return false;
    auto number = parseInteger<std::int64_t>(value);
    if (!number) return false;
    auto& slot = equalsIgnoreCase(name, "OLEVEL") ? level : order;
    if (slot) return false;
    slot = *number;
    return true;
  }

  bool openedIgnoringCase(std::string_view name) const {
    return std::any_of(blocks.begin(), blocks.end(), [&](const PatternBlock& b) { return equalsIgnoreCase(b.name, name); });
  }
};

// Looks at the first two characters only: "$1" and "$$x" pass, "$x" and "$" do not.
bool isDefineName(std::string_view name) { return name.size() >= 2 && name[0] == '$' && (name[1] == '$' || isDigit(name[1])); }

// Keeps the defines in line order. No lines give an empty list, which is distinct from the nullopt
// of a malformed one.
std::optional<std::vector<PatternDefine>> readDefines(const std::vector<std::string>& lines) {
  std::vector<PatternDefine> defines;
  std::set<std::string, std::less<>> names;
  for (const auto& line : lines) {
    // Splits at the first "=", so in "$3 = $1 == 4" the name is "$3" and the rest, with its "==",
    // is the expression.
    auto eq = line.find('=');
    if (eq == std::string::npos) return std::nullopt;
    auto name = trim(std::string_view(line).substr(0, eq), kSpaceChars);
    auto expression = trim(std::string_view(line).substr(eq + 1), kSpaceChars);
    if (!isDefineName(name)) return std::nullopt;
    auto parsed = parsePatternCondition(expression);
    if (!parsed.wellFormed) return std::nullopt;
    if (!names.emplace(name).second) return std::nullopt;
    auto tree = buildConditionTree(parsed.item);
    if (!tree) return std::nullopt;
    defines.push_back({std::string(name), std::move(*tree)});
  }
  return defines;
}

std::vector<TemplateLine> compileLines(const std::vector<std::string>& lines) {
  std::vector<TemplateLine> out;
  for (const auto& line : lines)
    if (!trim(line, kSpaceChars).empty()) out.push_back(compilePatternLine(line));
  return out;
}

// For every double quote of `text`, the position of the quote that closes a
// string opened there (doubled quotes stand for one), or npos. Scanning from
// each quote would take quadratic time on lines full of quotes; instead: after
// an opening quote, the rest of its run of quotes closes the string when that
// rest has odd length, and otherwise the last quote of the next run of odd
// length does.
std::vector<std::size_t> closingQuotes(std::string_view text) {
  constexpr auto none = std::string_view::npos;
  std::vector<std::size_t> closeAt(text.size(), none);
  std::size_t nextOddRunEnd = none;
  std::size_t i = text.size();
  // Runs from right to left so that nextOddRunEnd already describes the text after the run at
  // hand. For "ab" in quotes, the quote at 3 is seen first and gets npos, then the quote at 0 gets
  // 3.
  while (i > 0) {
    if (text[i - 1] != '"') {
      --i;
      continue;
    }
    std::size_t end = i;  // one past the run
    std::size_t start = end;
    while (start > 0 && text[start - 1] == '"') --start;
    for (std::size_t q = start; q < end; ++q) {
      std::size_t rest = end - q - 1;
      // In a run of two, the first quote has a rest of 1 and closes at the second: an empty
      // string. In a run of three, the first has a rest of 2, an escaped quote, and must look
      // further right.
      closeAt[q] = rest % 2 == 1 ? end - 1 : nextOddRunEnd;
    }
    // Updated after the loop, since quotes of this run must see only runs to their right.
    if ((end - start) % 2 == 1) nextOddRunEnd = end - 1;
    i = start;
  }
  return closeAt;
}

}  // namespace

// The tokens are views that together cover the whole of text, so text must outlive them.
std::vector<TemplateToken> tokenizeTemplateLine(std::string_view text) {
  const auto closeAt = closingQuotes(text);
  std::vector<TemplateToken> tokens;
  std::size_t i = 0;
  auto opensString = [&](std::size_t at) { return text[at] == '"' && closeAt[at] != std::string_view::npos; };
  while (i < text.size()) {
    std::size_t start = i;
    if (isSpace(text[i])) {
      while (i < text.size() && isSpace(text[i])) ++i;
      tokens.push_back({TemplateToken::Kind::blank, text.substr(start, i - start)});
      continue;
    }
    if (opensString(i)) {
      // Jumping past the closing quote means that entries of closeAt for quotes inside the string
      // are never consulted.
      i = closeAt[i] + 1;
      tokens.push_back({TemplateToken::Kind::quoted, text.substr(start, i - start)});
      continue;
    }
    // A text token; a quote without a closing partner is an ordinary character of it.
    ++i;
    while (i < text.size() && !isSpace(text[i]) && !opensString(i)) ++i;
    tokens.push_back({TemplateToken::Kind::text, text.substr(start, i - start)});
  }
  return tokens;
}

// Works in two passes: the first builds the normalised text, the second splits that text into
// items and, in parallel, pieces. The second pass holds views into result.text, which therefore
// must not change any more.
TemplateLine compilePatternLine(std::string_view line) {
  TemplateLine result;
  for (const auto& token : tokenizeTemplateLine(line))
    result.text += token.kind == TemplateToken::Kind::blank ? std::string_view(" ") : token.text;
  result.text = std::string(trim(result.text, " "));

  // Maps a variable to its index in result.variables. It is local to this call, so numbering
  // starts at 0 again for each line.
  std::map<std::string, std::size_t, std::less<>> variableIndex;
  // Flushes the pending characters as one item. An empty literal adds nothing, so neighbouring
  // variables get no empty item between them.
  auto addLiteral = [&](std::string& literal) {
    if (literal.empty()) return;
    result.items.push_back({TemplateItem::Tag::literal, literal, 0});
    result.pieces.push_back(literal);
    literal.clear();
  };
  for (const auto& token : tokenizeTemplateLine(result.text)) {
    if (token.kind == TemplateToken::Kind::blank) {
      result.items.push_back({TemplateItem::Tag::blank, {}, 0});
      result.pieces.emplace_back(" ");
      continue;
    }
    std::string literal;
    std::string_view t = token.text;
    std::size_t i = 0;
    while (i < t.size()) {
      // Tested before the variable case, so "$$1" becomes the literals "$" and "1" rather than a
      // "$" followed by variable "$1".
      if (t[i] == '$' && i + 1 < t.size() && t[i + 1] == '$') {
        addLiteral(literal);
        std::string dollar = "$";
        addLiteral(dollar);
        i += 2;
      } else if (t[i] == '$' && i + 1 < t.size() && isDigit(t[i + 1])) {
        addLiteral(literal);
        std::size_t end = i + 1;
        while (end < t.size() && isDigit(t[end])) ++end;
        std::string name(t.substr(i, end - i));
        result.pieces.push_back(name);
        // The first use of a name on the line is a variable item, later ones are repeats of the
        // same index: "add $1, $1" gives variable 0 and then repeat 0.
        auto [known, added] = variableIndex.try_emplace(name, result.variables.size());
        if (added) {
          result.variables.push_back(name);
          result.items.push_back({TemplateItem::Tag::variable, {}, known->second});
        } else {
          result.items.push_back({TemplateItem::Tag::repeat, {}, known->second});
        }
        i = end;
      } else {
        literal += t[i++];
      }
    }
    addLiteral(literal);
  }
  return result;
}

// Returns an empty list both for a missing block and for one without lines; openedIgnoringCase
// tells the two apart.
std::vector<std::string> findPatternBlock(const std::vector<PatternBlock>& blocks, std::string_view name) {
  for (const auto& b : blocks)
    if (b.name == name) return b.lines;
  return {};
}

std::optional<PeepholePattern> readPeepholePattern(std::string_view fileText) {
  FileReader reader;
  std::size_t start = 0;
  // The bound includes size() so that a last line without a newline, or an empty tail, takes the
  // same path; start then becomes size() + 1 and ends the loop.
  while (start <= fileText.size()) {
    auto end = fileText.find('\n', start);
    if (end == std::string_view::npos) end = fileText.size();
    auto line = trim(fileText.substr(start, end - start), kSpaceChars);
    if (!line.empty()) {
      if (!reader.readLine(line)) return std::nullopt;
    }
    start = end + 1;
  }

  auto defines = readDefines(findPatternBlock(reader.blocks, "DEFINE"));
  if (!defines) return std::nullopt;
  auto replaceLines = findPatternBlock(reader.blocks, "REPLACE");
  auto withLines = findPatternBlock(reader.blocks, "WITH");
  std::string ifText = join(findPatternBlock(reader.blocks, "IF"), " ");
  auto condition = parsePatternCondition(ifText);
  if (!condition.wellFormed) return std::nullopt;
  // WITH has to be present but may be empty, whereas REPLACE needs at least one line.
  if (!reader.openedIgnoringCase("REPLACE") || !reader.openedIgnoringCase("WITH") || !reader.level ||
      !reader.order || replaceLines.empty())
    return std::nullopt;

  PeepholePattern pattern;
  pattern.level = *reader.level;
  pattern.order = *reader.order;
  pattern.replace = compileLines(replaceLines);
  std::set<std::string, std::less<>> replaceNames;
  for (const auto& line : pattern.replace)
    for (const auto& v : line.variables)
      if (replaceNames.insert(v).second) pattern.replaceVariables.push_back(v);
  pattern.with = compileLines(withLines);
  auto tree = buildConditionTree(condition.item);
  if (!tree) return std::nullopt;
  pattern.condition = std::move(*tree);
  // A name already bound by a REPLACE line cannot be defined again: a file that uses "$1" there
  // and also defines "$1" is rejected.
  for (const auto& d : *defines)
    if (replaceNames.contains(d.name)) return std::nullopt;
  pattern.defines = std::move(*defines);
  return pattern;
}

Status loadPeepholePatterns(PatternSet& set, const std::filesystem::path& directory, bool readFiles) {
  std::error_code ec;
  std::filesystem::directory_iterator it(directory, ec);
  if (ec) return {};  // a directory that cannot be opened holds no patterns
  std::vector<std::string> names;
  // When increment fails it sets the iterator to the end, so the loop stops and the error is
  // picked up from ec afterwards.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code kindError;
    // symlink_status does not follow links, so a link to a pattern file is passed over.
    bool regular = it->symlink_status(kindError).type() == std::filesystem::file_type::regular;
    std::string name = it->path().filename().string();
    if (!kindError && regular && name.size() >= 4 && name.ends_with(".opt")) names.push_back(std::move(name));
  }
  if (ec) return fail(errorFromErrno(ec.value()));
  // Without readFiles the call only checks that the directory can be walked, and leaves set
  // untouched.
  if (!readFiles) return {};
  // Directory order is unspecified; sorting by name makes the result the same on each run.
  std::sort(names.begin(), names.end());

  for (const auto& name : names) {
    auto text = readFile(directory / name, maxPatternFileSize);
    if (!text) {
      if (text.error() == ErrorCode::OutOfMemory) return fail(ErrorCode::OutOfMemory);
      continue;
    }
    auto pattern = readPeepholePattern(*text);
    if (!pattern) continue;
    // Tracks the largest REPLACE line count, keeping a larger value that set already had.
    set.window = std::max<std::uint64_t>(set.window, pattern->replace.size());
    set.patterns.push_back(std::move(*pattern));
  }
  // Stability keeps patterns of equal order in the sequence they were added, which for this call
  // is by file name.
  std::stable_sort(set.patterns.begin(), set.patterns.end(),
                   [](const PeepholePattern& a, const PeepholePattern& b) { return a.order < b.order; });
  indexPeepholePatterns(set);
  return {};
}

}  // namespace mvn
