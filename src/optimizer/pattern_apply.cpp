#include <algorithm>

#include "common/text.h"
#include "optimizer/optimizer.h"

namespace mvn {
namespace {

// Matching one line backtracks over blank runs and variable captures; a
// pathological template could take exponential time, so one line match gives
// up (no match, nothing rewritten) after this many steps.
constexpr std::size_t maxMatchSteps = 1'000'000;

// Whether `want` stands in `text` at `at`. The pieces compared are a few
// characters long, shorter than a library comparison's set-up.
bool standsAt(std::string_view text, std::size_t at, std::string_view want) {
  if (at > text.size() || text.size() - at < want.size()) return false;
  for (std::size_t k = 0; k < want.size(); ++k)
    if (text[at + k] != want[k]) return false;
  return true;
}

// Where `want` first stands in `text` at or after `from`; npos if nowhere.
std::size_t findFrom(std::string_view text, std::string_view want, std::size_t from) {
  if (want.empty()) return std::min(from, text.size());
  for (std::size_t at = from; at < text.size() && text.size() - at >= want.size(); ++at)
    if (text[at] == want.front() && standsAt(text, at, want)) return at;
  return std::string_view::npos;
}

// Rewriting in one call stops after this many rewrites per appended line (plus
// a constant), which only patterns that undo or repeat each other reach; every
// rewrite keeps the program's meaning, so the lines stay a correct program.
constexpr std::size_t rewritesPerLine = 16;
constexpr std::size_t minRewriteBudget = 256;
// The same for growth: a rewrite that copies its captures several times could
// otherwise double the text at every step.
constexpr std::size_t growthPerAppendedByte = 16;
constexpr std::size_t minGrowthBudget = 64 * 1024;
// Replacement lines past this size are not made (a rewrite that copies its
// captures could otherwise grow the text without bound).
constexpr std::size_t maxReplacementBytes = 1024 * 1024;

std::size_t bytesOf(std::span<const std::string> lines) {
  std::size_t n = 0;
  for (const auto& l : lines) n += l.size();
  return n;
}

struct Choice {
  std::size_t item;
  std::size_t start;
  std::size_t length;
};

// Where a variable's capture stands while a line is matched: a slice of the
// text once the variable has been met, else the value the caller passed in.
struct CaptureSpan {
  bool taken = false;
  std::size_t start = 0;
  std::size_t length = 0;
};

// Scratch space kept across the lines of one pattern, so that trying a
// pattern at a position allocates nothing until it matches.
struct MatchScratch {
  std::vector<Choice> choices;
  std::vector<CaptureSpan> spans;
};

// Captures are tracked as slices of `text` (left in scratch.spans) and
// `initial` stands for a variable not met yet; the steps taken, and so the
// point where a pathological template gives up, are those of copying each
// capture as it changes.
bool matchLine(const std::vector<TemplateItem>& items, std::size_t firstItem, std::string_view text,
               std::size_t start, std::span<const std::string> initial, MatchScratch& scratch) {
  auto& choices = scratch.choices;
  auto& spans = scratch.spans;
  choices.clear();
  spans.assign(initial.size(), CaptureSpan{});
  auto capture = [&](std::size_t index, std::size_t at, std::size_t length) {
    if (spans.size() <= index) spans.resize(index + 1);
    spans[index] = {true, at, length};
  };
  auto captured = [&](std::size_t index) -> std::string_view {
    if (index < spans.size() && spans[index].taken) return text.substr(spans[index].start, spans[index].length);
    if (index < initial.size()) return initial[index];
    return {};
  };
  std::size_t i = firstItem, s = start, steps = 0;
  // Takes back the latest choice that still has a shorter alternative.
  auto backtrack = [&]() -> bool {
    while (!choices.empty()) {
      Choice& c = choices.back();
      const TemplateItem& item = items[c.item];
      std::size_t minimum = item.tag == TemplateItem::Tag::blank ? 1 : 0;
      if (c.length > minimum) {
        --c.length;
        if (item.tag == TemplateItem::Tag::variable) capture(item.index, c.start, c.length);
        s = c.start + c.length;
        i = c.item + 1;
        return true;
      }
      choices.pop_back();
    }
    return false;
  };
  for (;;) {
    if (++steps > maxMatchSteps) return false;
    if (i >= items.size()) break;
    const TemplateItem& item = items[i];
    bool ok = true;
    switch (item.tag) {
      case TemplateItem::Tag::literal:
      case TemplateItem::Tag::repeat: {
        std::string_view want =
            item.tag == TemplateItem::Tag::literal ? std::string_view(item.text) : captured(item.index);
        ok = standsAt(text, std::min(s, text.size()), want);
        if (ok) {
          s += want.size();
          ++i;
        } else if (item.tag == TemplateItem::Tag::literal && !choices.empty() && choices.back().item + 1 == i &&
                   items[i - 1].tag == TemplateItem::Tag::variable && choices.back().length > 1) {
          // The variable just before is shortened one character at a time until
          // the literal follows it: go straight to the longest capture where it
          // does, counting the steps the shorter tries would have taken.
          Choice& c = choices.back();
          std::size_t length = c.length - 1;
          while (length > 0 && !standsAt(text, c.start + length, want)) --length;
          steps += c.length - 1 - length;
          c.length = length + 1;
        }
        break;
      }
      case TemplateItem::Tag::blank: {
        std::size_t run = 0;
        while (s + run < text.size() && isSpace(text[s + run])) ++run;
        ok = run > 0;
        if (ok) {
          choices.push_back({i, s, run});
          s += run;
          ++i;
        }
        break;
      }
      case TemplateItem::Tag::variable: {
        std::size_t end = text.find('\n', s);
        if (end == std::string_view::npos) end = text.size();
        std::size_t length = end > s ? end - s : 0;
        choices.push_back({i, s, length});
        capture(item.index, std::min(s, text.size()), length);
        s += length;
        ++i;
        break;
      }
    }
    if (!ok && !backtrack()) return false;
  }
  return true;
}

// Checked before any matching work is done. The literals and blanks that open
// a template line, up to its first variable, match only one way (a literal
// never starts with a blank, so a blank run is taken whole), and a line that
// does not open with them cannot match. Past that, each later literal must
// still be found after the one before it.
bool mayMatchLine(const TemplateLine& line, std::string_view text) {
  std::size_t s = 0;
  std::size_t i = 0;
  for (; i < line.items.size(); ++i) {
    const TemplateItem& item = line.items[i];
    if (item.tag == TemplateItem::Tag::literal) {
      if (item.text.empty()) continue;
      if (isSpace(item.text.front())) break;
      // Asked for every pattern at every line: the first letter settles most.
      if (!standsAt(text, s, item.text)) return false;
      s += item.text.size();
    } else if (item.tag == TemplateItem::Tag::blank) {
      std::size_t run = 0;
      while (s + run < text.size() && isSpace(text[s + run])) ++run;
      if (run == 0) return false;
      s += run;
    } else {
      break;
    }
  }
  for (; i < line.items.size(); ++i) {
    const TemplateItem& item = line.items[i];
    if (item.tag != TemplateItem::Tag::literal) continue;
    std::size_t at = findFrom(text, item.text, s);
    if (at == std::string_view::npos) return false;
    s = at + item.text.size();
  }
  return true;
}

// The word a line opens with: its text up to the first blank.
std::string_view openingWord(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && !isSpace(text[end])) ++end;
  return text.substr(0, end);
}

// The word every line matched by `line` opens with, when there is one: the
// template's leading literals followed by a blank. Empty otherwise (a template
// that opens with a variable, or whose literals run on into one or end the line,
// matches lines by prefix only).
std::string fixedOpeningWord(const TemplateLine& line) {
  std::string word;
  std::size_t i = 0;
  while (i < line.items.size() && line.items[i].tag == TemplateItem::Tag::literal) word += line.items[i++].text;
  if (i == line.items.size() || line.items[i].tag != TemplateItem::Tag::blank) return {};
  if (std::any_of(word.begin(), word.end(), isSpace)) return {};
  return word;
}

const PatternStartIndex::Word& candidatesAt(const PatternStartIndex& index, std::string_view text) {
  const std::string_view word = openingWord(text);
  if (!word.empty())
    for (const auto& w : index.words)
      if (w.text.size() == word.size() && w.text == word) return w;
  return index.open;
}

// Every line of the pattern, from its line `from` on, opens as its template line does.
bool mayMatchAt(const PeepholePattern& pattern, std::span<const std::string> lines, std::size_t from = 0) {
  if (lines.size() < pattern.replace.size()) return false;
  for (std::size_t k = from; k < pattern.replace.size(); ++k)
    if (!mayMatchLine(pattern.replace[k], lines[k])) return false;
  return true;
}

}  // namespace

PatternStartIndex indexPatternStarts(std::span<const PeepholePattern> patterns) {
  PatternStartIndex index;
  index.indexed = patterns.data();
  index.count = patterns.size();
  std::vector<std::string> opening(patterns.size());
  std::vector<std::uint32_t> firstLine(patterns.size());
  std::vector<std::string_view> firstLineTexts;
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    index.lowestLevel = std::min(index.lowestLevel, patterns[k].level);
    // Equal texts compile to equal items, so one check serves every pattern of a group.
    std::string_view text = patterns[k].replace.empty() ? std::string_view() : patterns[k].replace.front().text;
    auto seen = std::find(firstLineTexts.begin(), firstLineTexts.end(), text);
    firstLine[k] = static_cast<std::uint32_t>(seen - firstLineTexts.begin());
    if (seen == firstLineTexts.end()) firstLineTexts.push_back(text);
    if (!patterns[k].replace.empty()) opening[k] = fixedOpeningWord(patterns[k].replace.front());
    if (!opening[k].empty() && std::none_of(index.words.begin(), index.words.end(),
                                            [&](const auto& w) { return w.text == opening[k]; }))
      index.words.push_back({opening[k], {}, 0, {}});
  }
  index.firstLines = static_cast<std::uint32_t>(firstLineTexts.size());
  auto add = [&](PatternStartIndex::Word& w, std::size_t k) {
    w.candidates.push_back({static_cast<std::uint32_t>(k), firstLine[k], patterns[k].replace.size(), patterns[k].level});
    w.longest = std::max(w.longest, patterns[k].replace.size());
  };
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    if (opening[k].empty()) add(index.open, k);
    for (auto& w : index.words)
      if (opening[k].empty() || w.text == opening[k]) add(w, k);
  }
  auto listLonger = [](PatternStartIndex::Word& w) {
    w.longer.resize(w.longest + 1);
    for (std::size_t n = 0; n <= w.longest; ++n)
      for (const auto& c : w.candidates)
        if (c.length > n) w.longer[n].push_back(c);
  };
  listLonger(index.open);
  for (auto& w : index.words) listLonger(w);
  return index;
}

void indexPeepholePatterns(PatternSet& set) { set.startIndex = indexPatternStarts(set.patterns); }

bool matchPatternLine(const std::vector<TemplateItem>& items, std::size_t firstItem, std::string_view text,
                      std::size_t start, Captures& captures) {
  MatchScratch scratch;
  if (!matchLine(items, firstItem, text, start, captures, scratch)) return false;
  const auto& spans = scratch.spans;
  if (captures.size() < spans.size()) captures.resize(spans.size());
  for (std::size_t v = 0; v < spans.size(); ++v)
    if (spans[v].taken) captures[v] = std::string(text.substr(spans[v].start, spans[v].length));
  return true;
}

namespace {

// Scratch space of matching whole patterns, kept across the positions that
// one rewriting pass tries.
struct PatternMatch {
  MatchScratch scratch;
  // The values, slices of the lines until the whole pattern has matched.
  std::vector<std::pair<std::string_view, std::string_view>> bound;
};

// `screened`: the caller has seen mayMatchAt hold at `position`.
bool matchPatternInto(const PeepholePattern& pattern, std::span<const std::string> lines, std::size_t position,
                      PatternMatch& match, bool screened = false) {
  std::size_t p = std::min(position, lines.size());
  if (!screened && !mayMatchAt(pattern, lines.subspan(p))) return false;
  auto& scratch = match.scratch;
  auto& bound = match.bound;
  bound.clear();
  auto valueOf = [&](std::string_view name) -> std::string_view* {
    for (auto& [n, v] : bound)
      if (n == name) return &v;
    return nullptr;
  };
  for (std::size_t k = 0; k < pattern.replace.size(); ++k) {
    const TemplateLine& line = pattern.replace[k];
    const std::string_view text = lines[p + k];
    if (!matchLine(line.items, 0, text, 0, {}, scratch)) return false;
    auto captured = [&](std::size_t v) -> std::string_view {
      const CaptureSpan& c = v < scratch.spans.size() ? scratch.spans[v] : CaptureSpan{};
      return c.taken ? text.substr(c.start, c.length) : std::string_view();
    };
    for (std::size_t v = 0; v < line.variables.size(); ++v)
      if (const std::string_view* earlier = valueOf(line.variables[v]); earlier && *earlier != captured(v))
        return false;
    for (std::size_t v = 0; v < line.variables.size(); ++v) {
      if (std::string_view* earlier = valueOf(line.variables[v]))
        *earlier = captured(v);
      else
        bound.emplace_back(line.variables[v], captured(v));
    }
  }
  return true;
}

PatternBindings bindingsOf(const PatternMatch& match) {
  PatternBindings bindings;
  for (const auto& [name, value] : match.bound) bindings.emplace(std::string(name), std::string(value));
  return bindings;
}

}  // namespace

std::optional<PatternBindings> matchPatternAt(const PeepholePattern& pattern, std::span<const std::string> lines,
                                              std::size_t position) {
  PatternMatch match;
  if (!matchPatternInto(pattern, lines, position, match)) return std::nullopt;
  return bindingsOf(match);
}

Result<std::vector<std::string>> applyPattern(const std::vector<TemplateLine>& with, const PatternBindings& bindings) {
  std::vector<std::string> out;
  std::size_t total = 0;
  for (const auto& line : with) {
    std::string text;
    for (const auto& piece : line.pieces) {
      std::string_view part = piece;
      if (piece.size() >= 2 && piece[0] == '$') {
        auto it = bindings.find(piece);
        if (it == bindings.end()) return fail(ErrorCode::UnboundVar);
        part = it->second;
      }
      total += part.size();
      if (total > maxReplacementBytes) return fail(ErrorCode::LimitExceeded);
      text += part;
    }
    auto trimmed = trim(text, kSpaceChars);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

namespace {

Result<std::optional<std::size_t>> tryPatternWith(const PeepholePattern& pattern, std::vector<std::string>& lines,
                                                  std::size_t position, PatternEnvironment& env, PatternMatch& match,
                                                  bool screened = false) {
  if (!matchPatternInto(pattern, lines, position, match, screened)) return std::nullopt;
  PatternBindings bindings = bindingsOf(match);
  for (const auto& define : pattern.defines) {
    auto value = evalPatternCondition(define.expression, env, bindings);
    if (!value) return fail(value.error());
    if (value->kind != PatternValue::Kind::text) return fail(ErrorCode::Invalid);
    bindings[define.name] = std::move(value->text);
  }
  auto condition = evalPatternCondition(pattern.condition, env, bindings);
  if (!condition) return fail(condition.error());
  if (!isTrue(*condition)) return std::nullopt;
  auto replacement = applyPattern(pattern.with, bindings);
  // Lines past the bound (a program's name hundreds of kilobytes long) are
  // not made: the rewrite is left out and the lines stay as they are.
  if (!replacement && replacement.error() == ErrorCode::LimitExceeded) return std::nullopt;
  if (!replacement) return fail(replacement.error());
  auto first = lines.begin() + static_cast<std::ptrdiff_t>(std::min(position, lines.size()));
  const std::size_t common = std::min(replacement->size(), pattern.replace.size());
  // Replace in place as far as the lengths agree; only the difference moves the tail.
  std::move(replacement->begin(), replacement->begin() + static_cast<std::ptrdiff_t>(common), first);
  first += static_cast<std::ptrdiff_t>(common);
  if (pattern.replace.size() > common)
    lines.erase(first, first + static_cast<std::ptrdiff_t>(pattern.replace.size() - common));
  else
    lines.insert(first, std::make_move_iterator(replacement->begin() + static_cast<std::ptrdiff_t>(common)),
                 std::make_move_iterator(replacement->end()));
  return replacement->size();
}

}  // namespace

Result<std::optional<std::size_t>> tryPatternAt(const PeepholePattern& pattern, std::vector<std::string>& lines,
                                                std::size_t position, PatternEnvironment& env) {
  PatternMatch match;
  return tryPatternWith(pattern, lines, position, env, match);
}

namespace {

// Rewrites the tail of `lines`, whose last `appended` lines (`appendedBytes`
// bytes) were just added after the first `old`.
Status rewriteAppended(int optimizationLevel, std::vector<std::string>& lines, std::size_t old,
                       std::size_t appended, std::size_t appendedBytes, const PatternSet& set) {
  const std::int64_t maxLevel = std::min(optimizationLevel, 2);
  PatternStartIndex fresh;
  const PatternStartIndex* index = &set.startIndex;
  if (index->indexed != set.patterns.data() || index->count != set.patterns.size()) {
    fresh = indexPatternStarts(set.patterns);
    index = &fresh;
  }
  if (index->lowestLevel > maxLevel) return {};

  std::uint32_t unknownCounter = 0;
  PatternEnvironment env{unknownCounter};
  const std::size_t window = static_cast<std::size_t>(std::min<std::uint64_t>(set.window, SIZE_MAX));
  std::size_t rewriteBudget = minRewriteBudget + rewritesPerLine * (appended + window);
  std::size_t growthBudget = minGrowthBudget + growthPerAppendedByte * appendedBytes;
  std::size_t p = old < window ? 0 : old - window;
  // Lines before `settled` are as the last call left them, and it tried every
  // pattern there: a match starting at p that ends before `settled` was
  // already refused. A rewrite moves the mark back to where it happened.
  std::size_t settled = old;
  // Whether a first template line may match the line at p, asked once per
  // visit of p: `firstLineVisit` holds the visit that answered it.
  std::vector<std::size_t> firstLineVisit(index->firstLines, 0);
  std::vector<std::uint8_t> firstLineMay(index->firstLines, 0);
  std::size_t visit = 0;
  PatternMatch match;
  while (p < lines.size()) {
    bool applied = false;
    ++visit;
    // Most patterns fail on their first line's opening word: only those that
    // can open at this line are tried.
    const PatternStartIndex::Word& start = candidatesAt(*index, lines[p]);
    if (p + start.longest <= settled) {
      ++p;
      continue;
    }
    const std::size_t available = lines.size() - p;
    const auto& eligible = p <= settled ? start.longer[settled - p] : start.candidates;
    for (const auto& candidate : eligible) {
      const std::size_t length = candidate.length;
      if (candidate.level > maxLevel || length > available) continue;
      const PeepholePattern* pattern = &set.patterns[candidate.pattern];
      std::span<const std::string> rest(lines.begin() + static_cast<std::ptrdiff_t>(p), lines.end());
      if (length > 0) {
        if (firstLineVisit[candidate.firstLine] != visit) {
          firstLineVisit[candidate.firstLine] = visit;
          firstLineMay[candidate.firstLine] = mayMatchLine(pattern->replace.front(), rest.front());
        }
        if (!firstLineMay[candidate.firstLine] || !mayMatchAt(*pattern, rest, 1)) continue;
      }
      std::size_t before = bytesOf(rest.first(std::min(rest.size(), pattern->replace.size())));
      auto r = tryPatternWith(*pattern, lines, p, env, match, true);
      if (!r) return fail(r.error());
      if (!*r) continue;
      std::size_t after = bytesOf(std::span<const std::string>(lines).subspan(p, **r));
      if (after > before && after - before >= growthBudget) return {};
      if (after > before) growthBudget -= after - before;
      applied = true;
      break;
    }
    if (!applied) {
      ++p;
      continue;
    }
    if (--rewriteBudget == 0) return {};
    settled = std::min(settled, p);
    p = p < window ? 0 : p - window;
  }
  return {};
}

}  // namespace

Status appendLinesWithPeephole(int optimizationLevel, std::vector<std::string>& lines,
                               std::span<const std::string> newLines, const PatternSet& set, bool applyPatterns) {
  const std::size_t old = lines.size();
  // No reserve here: an exact reserve on every call would defeat the vector's
  // doubling and copy the whole program once per quad.
  lines.insert(lines.end(), newLines.begin(), newLines.end());
  if (!applyPatterns) return {};
  return rewriteAppended(optimizationLevel, lines, old, newLines.size(), bytesOf(newLines), set);
}

Status appendLinesWithPeephole(int optimizationLevel, std::vector<std::string>& lines,
                               std::vector<std::string>&& newLines, const PatternSet& set, bool applyPatterns) {
  const std::size_t old = lines.size();
  const std::size_t appended = newLines.size();
  const std::size_t appendedBytes = applyPatterns ? bytesOf(newLines) : 0;
  // Into an empty list with too little room the lines move whole; otherwise
  // each string moves and only the vector of handles grows.
  if (lines.empty() && lines.capacity() < newLines.size())
    lines.swap(newLines);
  else
    lines.insert(lines.end(), std::make_move_iterator(newLines.begin()), std::make_move_iterator(newLines.end()));
  std::vector<std::string>().swap(newLines);
  if (!applyPatterns) return {};
  return rewriteAppended(optimizationLevel, lines, old, appended, appendedBytes, set);
}

}  // namespace mvn
