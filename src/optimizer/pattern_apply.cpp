#include <algorithm>

#include "common/text.h"
#include "optimizer/optimizer.h"

namespace mvn {
namespace {

constexpr std::string_view lineBlanks = " \t\r\n\v\f";

bool isBlankChar(char c) { return lineBlanks.find(c) != std::string_view::npos; }

// Matching one line backtracks over blank runs and variable captures; a
// pathological template could take exponential time, so one line match gives
// up (no match, nothing rewritten) after this many steps.
constexpr std::size_t maxMatchSteps = 1'000'000;

// Rewriting in one call stops after this many rewrites per appended line (plus
// a constant), which only patterns that undo or repeat each other reach; every
// rewrite keeps the program's meaning, so the lines stay a correct program.
constexpr std::size_t rewritesPerLine = 16;
constexpr std::size_t minRewriteBudget = 256;
// The same for growth: a rewrite that copies its captures several times could
// otherwise double the text at every step.
constexpr std::size_t growthPerAppendedByte = 16;
constexpr std::size_t minGrowthBudget = 64 * 1024;
// No sound pattern makes replacement lines of this size.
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
        ok = text.substr(std::min(s, text.size())).starts_with(want);
        if (ok) {
          s += want.size();
          ++i;
        }
        break;
      }
      case TemplateItem::Tag::blank: {
        std::size_t run = 0;
        while (s + run < text.size() && isBlankChar(text[s + run])) ++run;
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

// A template line that opens with a literal matches only lines that start
// with it: checked before any matching work is done.
bool mayMatchLine(const TemplateLine& line, std::string_view text) {
  if (line.items.empty() || line.items.front().tag != TemplateItem::Tag::literal) return true;
  const std::string_view literal = line.items.front().text;
  // Asked for every pattern at every line: the first letter settles most.
  if (!literal.empty() && (text.empty() || text.front() != literal.front())) return false;
  return text.starts_with(literal);
}

}  // namespace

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

std::optional<PatternBindings> matchPatternAt(const PeepholePattern& pattern, std::span<const std::string> lines,
                                              std::size_t position) {
  std::size_t p = std::min(position, lines.size());
  if (lines.size() - p < pattern.replace.size()) return std::nullopt;
  for (std::size_t k = 0; k < pattern.replace.size(); ++k)
    if (!mayMatchLine(pattern.replace[k], lines[p + k])) return std::nullopt;
  // The values stay slices of the lines until the whole pattern has matched.
  MatchScratch scratch;
  std::vector<std::pair<std::string_view, std::string_view>> bound;
  auto valueOf = [&](std::string_view name) -> std::string_view* {
    for (auto& [n, v] : bound)
      if (n == name) return &v;
    return nullptr;
  };
  for (std::size_t k = 0; k < pattern.replace.size(); ++k) {
    const TemplateLine& line = pattern.replace[k];
    const std::string_view text = lines[p + k];
    if (!matchLine(line.items, 0, text, 0, {}, scratch)) return std::nullopt;
    auto captured = [&](std::size_t v) -> std::string_view {
      const CaptureSpan& c = v < scratch.spans.size() ? scratch.spans[v] : CaptureSpan{};
      return c.taken ? text.substr(c.start, c.length) : std::string_view();
    };
    for (std::size_t v = 0; v < line.variables.size(); ++v)
      if (const std::string_view* earlier = valueOf(line.variables[v]); earlier && *earlier != captured(v))
        return std::nullopt;
    for (std::size_t v = 0; v < line.variables.size(); ++v) {
      if (std::string_view* earlier = valueOf(line.variables[v]))
        *earlier = captured(v);
      else
        bound.emplace_back(line.variables[v], captured(v));
    }
  }
  PatternBindings bindings;
  for (const auto& [name, value] : bound) bindings.emplace(std::string(name), std::string(value));
  return bindings;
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
    auto trimmed = trim(text, lineBlanks);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

Result<std::optional<std::size_t>> tryPatternAt(const PeepholePattern& pattern, std::vector<std::string>& lines,
                                                std::size_t position, PatternEnvironment& env) {
  auto bindings = matchPatternAt(pattern, lines, position);
  if (!bindings) return std::nullopt;
  for (const auto& define : pattern.defines) {
    auto value = evalPatternCondition(define.expression, env, *bindings);
    if (!value) return fail(value.error());
    if (value->kind != PatternValue::Kind::text) return fail(ErrorCode::Invalid);
    (*bindings)[define.name] = std::move(value->text);
  }
  auto condition = evalPatternCondition(pattern.condition, env, *bindings);
  if (!condition) return fail(condition.error());
  if (!isTrue(*condition)) return std::nullopt;
  auto replacement = applyPattern(pattern.with, *bindings);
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

Status appendLinesWithPeephole(int optimizationLevel, std::vector<std::string>& lines,
                               std::span<const std::string> newLines, const PatternSet& set, bool applyPatterns) {
  const std::size_t old = lines.size();
  // No reserve here: an exact reserve on every call would defeat the vector's
  // doubling and copy the whole program once per quad.
  lines.insert(lines.end(), newLines.begin(), newLines.end());
  if (!applyPatterns) return {};

  const std::int64_t maxLevel = std::min(optimizationLevel, 2);
  std::vector<const PeepholePattern*> selected;
  for (const auto& pattern : set.patterns)
    if (pattern.level <= maxLevel) selected.push_back(&pattern);
  if (selected.empty()) return {};

  std::uint32_t unknownCounter = 0;
  PatternEnvironment env{unknownCounter};
  const std::size_t window = static_cast<std::size_t>(std::min<std::uint64_t>(set.window, SIZE_MAX));
  std::size_t rewriteBudget = minRewriteBudget + rewritesPerLine * (newLines.size() + window);
  std::size_t growthBudget = minGrowthBudget + growthPerAppendedByte * bytesOf(newLines);
  std::size_t p = old < window ? 0 : old - window;
  // Lines before `settled` are as the last call left them, and it tried every
  // pattern there: a match starting at p that ends before `settled` was
  // already refused. A rewrite moves the mark back to where it happened.
  std::size_t settled = old;
  while (p < lines.size()) {
    bool applied = false;
    for (const PeepholePattern* pattern : selected) {
      if (p + pattern->replace.size() <= settled) continue;
      // Most patterns fail on their first line's opening word: skip them before measuring.
      if (!pattern->replace.empty() && !mayMatchLine(pattern->replace.front(), lines[p])) continue;
      std::span<const std::string> rest(lines.begin() + static_cast<std::ptrdiff_t>(p), lines.end());
      std::size_t before = bytesOf(rest.first(std::min(rest.size(), pattern->replace.size())));
      auto r = tryPatternAt(*pattern, lines, p, env);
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

}  // namespace mvn
