// CPU state, value tracking and the simulation of one line.
#include "optimizer/cpu_state.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "common/text.h"

namespace mvn {
namespace {

// The position of a name decides which unknown number it gets in resetCpuState: "a" takes the
// first, "b" the third. Reordering the list renumbers the unknowns of a fresh state.
constexpr std::array<std::string_view, 23> resetNames = {"a",   "a'",  "b",   "b'",  "c",  "c'", "d", "d'",
                                                         "e",   "e'",  "f",   "f'",  "h",  "h'", "l", "l'",
                                                         "ixh", "ixl", "iyh", "iyl", "sp", "r",  "i"};
// Both halves of each entry must also stand in resetNames, because sortedResetKeys stores their
// positions there and resetCpuState builds the pair text from them.
constexpr std::array<RegisterPair, 10> resetPairs = {{{"af", "a", "f"},
                                                      {"af'", "a'", "f'"},
                                                      {"bc", "b", "c"},
                                                      {"bc'", "b'", "c'"},
                                                      {"de", "d", "e"},
                                                      {"de'", "d'", "e'"},
                                                      {"hl", "h", "l"},
                                                      {"hl'", "h'", "l'"},
                                                      {"ix", "ixh", "ixl"},
                                                      {"iy", "iyh", "iyl"}}};
// Names an instruction may use as an operand. The shadow halves and the other shadow pairs are
// missing on purpose of the lookup: they live in the register map, but lines reach them through
// exx and ex, not by name.
constexpr std::array<std::string_view, 21> registerOperands = {"a",  "b",  "c",  "d",  "e",   "h",   "l",
                                                               "i",  "r",  "bc", "de", "hl",  "sp",  "ix",
                                                               "iy", "af", "ixh", "ixl", "iyh", "iyl", "af'"};

// The pair that holds an 8-bit register, or nullptr ("i" has none).
const RegisterPair* pairOf(std::string_view lower) {
  // "af'" is passed over here, so a write to an 8-bit register does not rebuild that pair through
  // this lookup.
  for (const auto& p : splitRegisterPairs())
    if (p.pair != "af'" && (p.high == lower || p.low == lower)) return &p;
  return nullptr;
}

// Accepts an optional minus sign and digits, at most 19 characters in all. Nineteen digits can
// still exceed 64 bits, so callers must check what parseInteger returns.
bool isPlainDecimal(std::string_view t) {
  if (t.empty()) return false;
  std::size_t i = t[0] == '-' ? 1 : 0;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return t.size() <= 19;
}

// Gate for all constant folding: a missing value, one with an unknown part or a label gives
// nullopt, so arithmetic runs on concrete numbers alone.
std::optional<std::int64_t> decimalOf(std::optional<std::string_view> v) {
  if (!v || hasUnknownPart(v) || !isPlainDecimal(*v)) return std::nullopt;
  auto n = parseInteger<std::int64_t>(*v);
  if (!n) return std::nullopt;
  return *n;
}

// Finds the register's value, or creates it with a fresh unknown, so a read may change the state
// and the counter. The returned reference points into the map entry, and writing through it leaves
// the matching pair or halves untouched.
std::string& reg(CpuState& s, std::string_view name) {
  auto it = s.registers.find(name);
  if (it == s.registers.end()) it = s.registers.emplace(std::string(name), s.fresh()).first;
  return it->second;
}

// reg(s, name) = s.fresh(), writing into the register's own string. A missing
// entry is made as that assignment makes it: the value first, then the entry.
void setFreshRegister(CpuState& s, std::string_view name) {
  if (auto it = s.registers.find(name); it != s.registers.end()) {
    assignNewUnknownValue(it->second, *s.unknownCounter);
    return;
  }
  // For a missing entry two unknowns are drawn: one here and one inside reg, which the assignment
  // then overwrites. Dropping either would renumber every later unknown.
  std::string v = s.fresh();
  reg(s, name) = std::move(v);
}

// Rebuilds a pair after one of its halves changed. With halves 18 and 52 the pair becomes 18 * 256
// + 52 = 4660; if either half is not a number, the pair is the text of both joined by '|'.
void recomputePair(CpuState& s, const RegisterPair& p) {
  // Entries stay where they are in the map, so the halves can be read in place.
  const std::string& high = reg(s, p.high);
  const std::string& low = reg(s, p.low);
  std::optional<std::int64_t> h, l;
  if (!hasUnknownPart(high) && !hasUnknownPart(low)) {
    h = numericValue(high);
    if (h) l = numericValue(low);
  }
  if (h && l) {
    reg(s, p.pair) = std::to_string(((*h & 0xFF) << 8) | (*l & 0xFF));
  } else {
    // The pair is a different entry from its halves, so it can be overwritten while `high` and
    // `low` still refer into the map.
    std::string& pair = reg(s, p.pair);
    pair.assign(high);
    pair += '|';
    pair += low;
  }
}

// Keeps three views of a flag in step: the cell, the bit inside F, and AF. One known bit is not
// enough to make an unknown F a number, so in that case F takes a fresh unknown while the cell
// still holds the known flag.
void setFlagCell(CpuState& s, FlagCell& target, FlagCell cell, int bit) {
  target = cell;
  const std::string& v = reg(s, "f");
  if (cell.known && isNumberText(v)) {
    std::int64_t base = 0;
    if (isPlainDecimal(v))
      if (auto n = parseInteger<std::int64_t>(v)) base = *n;
    // Clears the flag's bit and then puts in the new one. With F at 65 and bit 6 set to 0, the
    // mask leaves 1, so the carry in bit 0 survives.
    base = (base & ~(std::int64_t{1} << bit)) | (std::int64_t{cell.value & 1} << bit);
    reg(s, "f") = std::to_string(base);
  } else {
    setFreshRegister(s, "f");
  }
  // AF follows F, so that a pushed AF never carries flags from before.
  recomputePair(s, splitRegisterPairs()[0]);
}

FlagCell knownCell(bool b) { return {static_cast<std::uint8_t>(b ? 1 : 0), true}; }

// An address key read as a base with one numeric offset ("_x+3", "ix-2", "_x").
struct AddressShape {
  std::string base;
  // Signed, so "ix-2" has offset -2; a bare base has offset 0.
  std::int64_t offset = 0;
};

// '*' and '.' count as name characters, so unknown names starting with '*' and labels starting
// with '.' are read whole. Digits count too, so a plain number becomes a base of its own.
bool isIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '.' ||
         c == '_';
}

// Splits a key at its first sign: "_x+3" gives base "_x" and offset 3. Text with any other
// character after the base, such as the '|' of a joined unknown, has no shape and is therefore
// treated as possibly aliasing everything.
std::optional<AddressShape> addressShape(std::string_view key) {
  std::size_t p = 0;
  while (p < key.size() && isIdentChar(key[p])) ++p;
  if (p == 0) return std::nullopt;
  AddressShape shape{std::string(key.substr(0, p)), 0};
  if (p == key.size()) return shape;
  if (key[p] != '+' && key[p] != '-') return std::nullopt;
  auto n = parseInteger<std::int64_t>(key.substr(p + 1));
  if (!n || key.substr(p + 1).empty()) return std::nullopt;
  shape.offset = key[p] == '-' ? -*n : *n;
  return shape;
}

bool isLabelBase(std::string_view base) { return base.starts_with('_') || base.starts_with('.'); }
bool isIndexBase(std::string_view base) { return base == "ix" || base == "iy"; }

// Whether two byte addresses are surely different bytes: two offsets from the
// same label or index register, or two different program labels.
bool surelyDistinct(std::string_view a, std::string_view b) {
  // "_x" and "_x+1" differ, and so do "_x" and "_y". "ix+1" and "iy+1" may be the same byte, as
  // may "_x" and "ix+1", so these give false. So do keys whose base is a plain number or an
  // unknown.
  auto x = addressShape(a), y = addressShape(b);
  if (!x || !y) return false;
  const bool xs = isLabelBase(x->base) || isIndexBase(x->base), ys = isLabelBase(y->base) || isIndexBase(y->base);
  if (!xs || !ys) return false;
  if (x->base == y->base) return x->offset != y->offset;
  return isLabelBase(x->base) && isLabelBase(y->base);
}

// A store through one address may change every byte that another address text
// could also name; only the bytes surely elsewhere keep their values.
void forgetAliasedMemory(CpuState& s, std::initializer_list<std::string_view> written) {
  // An entry must pass against every written address to survive. The written keys are compared as
  // text, so callers pass the form computeAddressPair returns: the byte is stored under "_x", and
  // passing "_x+0" would erase the value just stored.
  for (auto it = s.memory.begin(); it != s.memory.end();) {
    bool keep = true;
    for (auto w : written)
      if (it->first != w && !surelyDistinct(it->first, w)) keep = false;
    it = keep ? std::next(it) : s.memory.erase(it);
  }
}

// Memory addressed through IX or IY no longer follows the register once it is
// loaded with another value.
void forgetIndexMemory(CpuState& s, std::string_view base) {
  // An entry whose key has no shape stays, since it is not written in terms of this index
  // register. The recorded offsets go as well, so that indexOffsets does not name bytes that were
  // dropped.
  for (auto it = s.memory.begin(); it != s.memory.end();) {
    auto shape = addressShape(it->first);
    it = shape && shape->base == base ? s.memory.erase(it) : std::next(it);
  }
  std::erase_if(s.indexOffsets, [&](const IndexOffset& e) { return e.base == base; });
}

// Writing either half moves the whole index register, so the halves map to their pair. Any other
// register gives an empty view, which assignValue tests.
std::string_view indexBaseOf(std::string_view lower) {
  if (lower == "ix" || lower == "ixh" || lower == "ixl") return "ix";
  if (lower == "iy" || lower == "iyh" || lower == "iyl") return "iy";
  return {};
}

// Drops the first and last character without checking that they are parentheses. The operand must
// not be empty, since substr(1) throws on an empty view.
std::string innerText(std::string_view operand) {
  return std::string(trim(operand.substr(1, operand.size() >= 2 ? operand.size() - 2 : 0), " \t\r\n"));
}

// Gives keys such as "ix+3", the same spelling formatOffsetAddress makes for nonzero offsets, so
// direct accesses and shiftIndexMemory meet on the same entries.
std::string indexKey(const IndexOffset& idx) { return idx.base + idx.sign + idx.offset; }

// Low byte of a value text: 300 gives 44, a joined unknown gives the part after its last '|', and
// a label gives the low half of its named unknown word. `numeric` may be true only if numericValue
// accepts the text, since the result is dereferenced unchecked.
std::string byteOfValue(std::string_view v, bool numeric) {
  if (numeric) return std::to_string(*numericValue(v) & 0xFF);
  if (hasUnknownPart(v)) {
    auto bar = v.rfind('|');
    return std::string(bar == std::string_view::npos ? v : v.substr(bar + 1));
  }
  std::string named = makeNamedUnknownWord(v);
  return named.substr(named.rfind('|') + 1);
}

bool isEightBit(std::string_view lower) { return is8BitRegister(lower); }

// Assigns a value text (not an operand text) to a register or memory operand.
void assignValue(CpuState& s, std::string_view dest, std::optional<std::string> value, bool followIndex = false) {
  std::string v;
  bool numeric = false;
  if (!value) {
    v = makeUnknownWord(s);
  } else if (auto n = numericValue(*value); n && !hasUnknownPart(*value)) {
    // Wraps to 16 bits, so -1 from decrementing 0 becomes 65535; an 8-bit destination later cuts
    // that to 255.
    v = std::to_string(*n & 0xFFFF);
    numeric = true;
  } else {
    v = std::move(*value);
  }

  if (dest == "(sp)") {
    // back() needs an element, so an empty simulated stack first gets one.
    if (s.stack.empty()) s.stack.push_back(makeUnknownWord(s));
    s.stack.back() = std::move(v);
    return;
  }
  const std::string lowerDest = asciiLower(dest);
  if (lowerDest == "(hl)" || lowerDest == "(bc)" || lowerDest == "(de)") {
    // Copied, because the register's value text itself serves as the memory key, whether it is a
    // number, a label or a joined unknown. Two stores through the same unknown HL thus hit the
    // same entry.
    const std::string address = reg(s, lowerDest.substr(1, 2));
    writeMemoryByte(s, address, v);
    forgetAliasedMemory(s, {computeAddressPair(address).first});
    return;
  }
  if (dest.starts_with('(')) {
    const std::string inner = innerText(dest);
    if (auto idx = splitIndexOperand(inner)) {
      // Noted so that shiftIndexMemory can later find and drop entries whose offset is a symbol
      // and cannot be moved by one.
      recordIndexOffset(s, *idx);
      const std::string key = indexKey(*idx);
      writeMemoryByte(s, key, takeLowByte(v, *s.unknownCounter));
      forgetAliasedMemory(s, {computeAddressPair(key).first});
      return;
    }
    // A single unknown stands for a byte. A word store needs two halves, so a fresh unknown is put
    // in front as the high one.
    if (hasUnknownPart(v) && v.find('|') == std::string::npos) v = joinPairValue(s.fresh(), v);
    std::string high, low;
    if (numeric) {
      auto n = *numericValue(v);
      high = std::to_string((n >> 8) & 0xFF);
      low = std::to_string(n & 0xFF);
    } else {
      // A label has no '|' yet; turning it into its named word makes the two cuts below give
      // proper halves.
      if (!isUnknownComposite(v)) v = makeNamedUnknownWord(v);
      high = v.substr(0, v.find('|'));
      low = v.substr(v.rfind('|') + 1);
    }
    // Low byte first, as the Z80 stores words: 4660 written to "_x" puts 52 in "_x" and 18 in
    // "_x+1".
    auto [a, a1] = computeAddressPair(inner);
    s.memory[a] = low;
    s.memory[a1] = high;
    forgetAliasedMemory(s, {a, a1});
    return;
  }
  auto lowerName = registerCandidate(dest);
  // A destination that is neither memory nor a register name is ignored.
  if (!lowerName) return;
  const std::string& name = *lowerName;
  // Runs before the register changes its value; the entries are keyed by the register's name, so
  // they would otherwise describe bytes at the new address.
  if (!followIndex && !indexBaseOf(name).empty()) forgetIndexMemory(s, indexBaseOf(name));
  if (isEightBit(name)) {
    reg(s, name) = byteOfValue(v, numeric);
    // The pair must follow its half, or a later read of BC after "ld b, 5" would return the old
    // word.
    if (const RegisterPair* p = pairOf(name)) recomputePair(s, *p);
    return;
  }
  if (hasUnknownPart(v) && v.find('|') == std::string::npos) v = joinPairValue(s.fresh(), v);
  reg(s, name) = v;
  // Sets both halves from the word so that pair and halves agree. A register without halves in
  // this lookup keeps just its own value.
  if (const RegisterPair* p = findSplitPair(name)) {
    if (numeric) {
      auto n = *numericValue(v);
      reg(s, p->high) = std::to_string((n >> 8) & 0xFF);
      reg(s, p->low) = std::to_string(n & 0xFF);
    } else {
      // A label or expression: its bytes are named unknowns of their own.
      std::string halves = isUnknownComposite(v) ? v : makeNamedUnknownWord(v);
      reg(s, p->high) = halves.substr(0, halves.find('|'));
      reg(s, p->low) = halves.substr(halves.rfind('|') + 1);
    }
    // The new F is not decoded into the flag cells. They are cleared instead, which also gives F a
    // fresh unknown and rebuilds AF, while A keeps the loaded half.
    if (name.find('f') != std::string::npos) forgetFlags(s);
  }
}

void assignByteToMemory(CpuState& s, std::string_view dest, const std::string& byte) {
  // One-byte store ("ld (_x), a"): only the addressed byte changes.
  const std::string inner = innerText(dest);
  writeMemoryByte(s, inner, byte);
  forgetAliasedMemory(s, {computeAddressPair(inner).first});
}

}  // namespace

bool isRegisterOperand(std::string_view text) {
  auto lower = registerCandidate(text);
  return lower && std::find(registerOperands.begin(), registerOperands.end(), *lower) != registerOperands.end();
}

void recordIndexOffset(CpuState& state, const IndexOffset& entry) {
  // Keeps the list free of duplicates, as the same offset is recorded on every access.
  if (std::find(state.indexOffsets.begin(), state.indexOffsets.end(), entry) == state.indexOffsets.end())
    state.indexOffsets.push_back(entry);
}

void setCarryFlag(CpuState& state, FlagCell cell) { setFlagCell(state, state.carry, cell, 0); }
void setZeroFlag(CpuState& state, FlagCell cell) { setFlagCell(state, state.zero, cell, 6); }
void setSignFlag(CpuState& state, FlagCell cell) { setFlagCell(state, state.sign, cell, 7); }

// Each of the three calls gives F a fresh unknown and rebuilds AF, so this advances the counter
// even if the flags were unknown before.
void forgetFlags(CpuState& state) {
  setCarryFlag(state, {});
  setZeroFlag(state, {});
  setSignFlag(state, {});
}

namespace {

// The registers and pairs a reset gives values, in the map's order, with the
// positions in resetNames of the register or of the pair's halves.
struct ResetKey {
  std::string_view key;
  std::uint32_t high = 0, low = 0;  // the register itself in `high` when not a pair
  bool pair = false;
};

constexpr std::size_t resetKeyCount = resetNames.size() + resetPairs.size();

// Built once on first use. The sort must agree with the key order of ValueMap, because
// keepOnlyResetKeys and resetCpuState walk this table and the map side by side.
const std::array<ResetKey, resetKeyCount>& sortedResetKeys() {
  static const auto keys = [] {
    auto position = [](std::string_view name) {
      // A name that is not found would give resetNames.size(), a position no register has, so the
      // tables must be changed together.
      return static_cast<std::uint32_t>(std::find(resetNames.begin(), resetNames.end(), name) - resetNames.begin());
    };
    std::array<ResetKey, resetKeyCount> k{};
    for (std::size_t i = 0; i < resetNames.size(); ++i) k[i] = {resetNames[i], static_cast<std::uint32_t>(i), 0, false};
    for (std::size_t i = 0; i < resetPairs.size(); ++i)
      k[resetNames.size() + i] = {resetPairs[i].pair, position(resetPairs[i].high), position(resetPairs[i].low), true};
    std::sort(k.begin(), k.end(), [](const ResetKey& a, const ResetKey& b) { return a.key < b.key; });
    return k;
  }();
  return keys;
}

// Leaves `registers` holding exactly the reset keys. A state is reset for every
// block in every round, so the entries it keeps are not made again.
void keepOnlyResetKeys(ValueMap& registers) {
  // Merge walk: entries that sort before the wanted key are erased, a match is stepped over, and a
  // gap is filled with an empty string that resetCpuState overwrites. The iterator ends up just
  // past the last reset key.
  auto it = registers.begin();
  for (const ResetKey& reset : sortedResetKeys()) {
    while (it != registers.end() && it->first < reset.key) it = registers.erase(it);
    if (it != registers.end() && it->first == reset.key)
      ++it;
    else
      it = std::next(registers.emplace_hint(it, std::string(reset.key), std::string()));
  }
  registers.erase(it, registers.end());
}

}  // namespace

// The registers take fresh unknowns in the order of resetNames and each pair
// joins its halves, written in one walk over the map into the strings it
// already holds; then the flags are forgotten.
void resetCpuState(CpuState& state, const ValueMap* registers, const ValueMap* memory) {
  // Must come first: the value loop below advances one map entry per reset key and relies on both
  // having the same keys in the same order.
  keepOnlyResetKeys(state.registers);
  state.stack.clear();
  state.indexOffsets.clear();
  state.carry = state.zero = state.sign = {};
  // All numbers are computed from this one base, so a pair names the same unknowns as its halves
  // whatever the walking order: B is base + 3, C is base + 5, and BC joins exactly those two. The
  // counter then moves past the whole block.
  const std::uint32_t base = *state.unknownCounter;
  auto it = state.registers.begin();
  for (const ResetKey& reset : sortedResetKeys()) {
    std::string& value = (it++)->second;
    value.clear();
    appendUnknownValue(value, base + reset.high + 1);
    if (reset.pair) {
      value += '|';
      appendUnknownValue(value, base + reset.low + 1);
    }
  }
  *state.unknownCounter = base + static_cast<std::uint32_t>(resetNames.size());
  // Given values replace the unknowns as they are, with no pair recomputed: passing "b" without
  // "bc" leaves BC with its old halves. The map must not be the state's own, whose values are
  // already overwritten here.
  if (registers) {
    // Both maps are in key order: one walk sets every entry given.
    auto at = state.registers.begin();
    for (const auto& [name, value] : *registers) {
      while (at != state.registers.end() && at->first < name) ++at;
      if (at != state.registers.end() && at->first == name)
        at->second = value;
      else
        at = state.registers.emplace_hint(at, name, value);
    }
  }
  if (memory) {
    // The recorded offsets were cleared above, so they are rebuilt from the keys; without them
    // shiftIndexMemory would not find entries with symbolic offsets.
    state.memory = *memory;
    for (const auto& entry : state.memory)
      if (auto idx = splitIndexOperand(entry.first)) recordIndexOffset(state, *idx);
  } else {
    state.memory.clear();
  }
  // Comes last, so an F passed in `registers` is replaced by a fresh unknown and AF is rebuilt
  // from A and that.
  forgetFlags(state);
}

// Swapping with empty containers gives back their storage, which clear() on a vector would keep.
// The flag cells and the counter are not touched.
void releaseCpuState(CpuState& state) {
  ValueMap().swap(state.registers);
  ValueMap().swap(state.memory);
  std::vector<std::string>().swap(state.stack);
  std::vector<IndexOffset>().swap(state.indexOffsets);
}

// to_string supplies the minus sign itself, so only a plus has to be added: -2 gives "ix-2" and 0
// gives "ix+0".
std::string formatOffsetAddress(std::string_view base, std::int64_t offset) {
  return std::string(base) + (offset >= 0 ? "+" : "") + std::to_string(offset);
}

// Returns the key of an address and the key of the byte after it. "_x" gives "_x" and "_x+1",
// "_x+3" gives "_x+3" and "_x+4", and 1000 gives 1000 and 1001. Memory access goes through this,
// so that one byte does not end up under both "_x" and "_x+0".
std::pair<std::string, std::string> computeAddressPair(std::string_view text) {
  // A last group of "+0" is dropped and the rest read again ("_x+0" is "_x").
  for (;;) {
    // The bound keeps the + 1 from overflowing.
    if (auto n = numericValue(text); n && *n < INT64_MAX) return {std::string(text), std::to_string(*n + 1)};
    // IDENT followed by one or more (sign, digits) groups.
    std::size_t p = 0;
    while (p < text.size() && isIdentChar(text[p])) ++p;
    if (text.size() < 2 || p == 0 || p >= text.size()) break;
    std::size_t q = p, lastGroup = std::string_view::npos;
    bool ok = true;
    // Checks that the rest is made of sign and digit groups, remembering where the last one
    // starts. In "_x+1+2" only the last group is raised, giving "_x+1+3"; "_x+_y" fails and has
    // "+1" appended instead.
    while (q < text.size()) {
      if (text[q] != '+' && text[q] != '-') {
        ok = false;
        break;
      }
      std::size_t d = q + 1;
      while (d < text.size() && text[d] >= '0' && text[d] <= '9') ++d;
      if (d == q + 1) {
        ok = false;
        break;
      }
      lastGroup = q;
      q = d;
    }
    if (!ok || lastGroup == std::string_view::npos) break;
    auto k = parseInteger<std::int64_t>(text.substr(lastGroup));
    if (!k || *k == INT64_MAX) break;
    std::string_view prefix = text.substr(0, lastGroup);
    // One past "_x-1" is "_x" itself, spelled without "+0" to match the stored key.
    if (*k == -1) return {std::string(text), std::string(prefix)};
    if (*k != 0) return {std::string(text), formatOffsetAddress(prefix, *k + 1)};
    text = prefix;
  }
  return {std::string(text), std::string(text) + "+1"};
}

// An unseen address gets a fresh unknown that is stored, so reading it twice gives equal values.
// The address is used as the key unchanged and should already be in the form computeAddressPair
// gives.
std::string readMemoryCell(CpuState& state, std::string_view address) {
  auto it = state.memory.find(address);
  if (it == state.memory.end()) it = state.memory.emplace(std::string(address), state.fresh()).first;
  return it->second;
}

std::string readMemoryByte(CpuState& state, std::string_view address) {
  std::string v = readMemoryCell(state, computeAddressPair(address).first);
  if (auto n = numericValue(v); n && !hasUnknownPart(v)) return std::to_string(*n & 0xFF);
  return v;
}

// Reduces the value to one byte before storing: 300 becomes 44, a joined unknown keeps its low
// part, and a label becomes the same "*UNKNOWN_L_" name that makeNamedUnknownWord gives its low
// half. Entries that may alias the address are left for the caller to forget.
void writeMemoryByte(CpuState& state, std::string_view address, std::string_view value) {
  std::string byte;
  if (auto n = numericValue(value); n && !hasUnknownPart(value))
    byte = std::to_string(*n & 0xFF);
  else if (isUnknownComposite(value))
    byte = std::string(value.substr(value.rfind('|') + 1));
  else if (value.starts_with('.') || value.starts_with('_'))
    byte = "*UNKNOWN_L_" + std::string(value);
  else
    byte = std::string(value);
  state.memory[computeAddressPair(address).first] = std::move(byte);
}

// Turns an operand into its value text. Reading is not free of effects: unseen memory gets stored
// unknowns and index offsets are recorded. Text that is neither memory, number nor register, such
// as a label, stands for itself.
std::optional<std::string> getOperandValue(CpuState& state, std::optional<std::string_view> operand) {
  if (!operand) return std::nullopt;
  const std::string lower = asciiLower(*operand);
  if (lower == "(sp)" && !state.stack.empty()) return state.stack.back();
  if (lower == "(hl)" || lower == "(bc)" || lower == "(de)") return readMemoryByte(state, reg(state, lower.substr(1, 2)));
  if (operand->starts_with('(')) {
    const std::string inner = innerText(*operand);
    if (auto idx = splitIndexOperand(inner)) {
      recordIndexOffset(state, *idx);
      return readMemoryByte(state, indexKey(*idx));
    }
    auto [a, a1] = computeAddressPair(inner);
    // A plain address reads as a word. Cells holding 18 high and 52 low give 52 + 256 * 18 = 4660.
    std::string high = readMemoryCell(state, a1);
    std::string low = readMemoryCell(state, a);
    auto h = numericValue(high), l = numericValue(low);
    if (h && l && !hasUnknownPart(high) && !hasUnknownPart(low)) return std::to_string(*l + 256 * *h);
    return joinPairValue(high, low);
  }
  if (auto n = numericValue(*operand)) return std::to_string(*n);
  if (!hasUnknownPart(*operand) && isRegisterOperand(*operand)) return reg(state, lower);
  return std::string(*operand);
}

// Despite the name it takes any operand, including numbers and memory, and yields a number only if
// the value is fully known.
std::optional<std::int64_t> registerIntValue(CpuState& state, std::string_view name) {
  return decimalOf(getOperandValue(state, name));
}

std::string makeUnknownWord(CpuState& state) {
  // Drawn in its own statement, because the order in which two fresh() arguments are evaluated is
  // not fixed and the numbering would depend on it.
  std::string high = state.fresh();
  return joinPairValue(high, state.fresh());
}

// The names derive from the text, so loading the same label twice gives equal values, unlike
// makeUnknownWord.
std::string makeNamedUnknownWord(std::string_view text) {
  return joinPairValue("*UNKNOWN_H_" + std::string(text), "*UNKNOWN_L_" + std::string(text));
}

void setOperandValue(CpuState& state, std::string_view dest, std::optional<std::string_view> src) {
  std::optional<std::string> v = getOperandValue(state, src);
  // Singles out a byte store to a plain address, such as "ld (_x), a"; assignValue would write a
  // word there and change the next byte too. The excluded forms are already handled as bytes, or
  // as the stack top, by assignValue.
  if (dest.starts_with('(') && src && is8BitRegister(*src) && asciiLower(dest) != "(sp)" &&
      !splitIndexOperand(innerText(dest)) && asciiLower(dest) != "(hl)" && asciiLower(dest) != "(bc)" &&
      asciiLower(dest) != "(de)") {
    std::string value = v ? *v : makeUnknownWord(state);
    bool numeric = numericValue(value) && !hasUnknownPart(value);
    assignByteToMemory(state, dest, numeric ? std::to_string(*numericValue(value) & 0xFF) : value);
    return;
  }
  assignValue(state, dest, std::move(v));
}

void setOperandNumber(CpuState& state, std::string_view dest, std::int64_t n) {
  assignValue(state, dest, std::to_string(n));
}

void makeFlagsUnknown(CpuState& state) {
  setFreshRegister(state, "f");
  forgetFlags(state);
}

// Renames bytes after IX or IY moved by `step`: what was at "ix+4" is at "ix+3" after "inc ix".
// Entries with symbolic offsets cannot be renamed and are dropped. Every offset from -128 to 127
// has an entry afterwards, with fresh unknowns for bytes not seen before.
void shiftIndexMemory(CpuState& state, std::string_view base, int step) {
  for (auto it = state.indexOffsets.begin(); it != state.indexOffsets.end();) {
    if (it->base == base && !numericValue(it->offset)) {
      state.memory.erase(indexKey(*it));
      it = state.indexOffsets.erase(it);
    } else {
      ++it;
    }
  }
  auto move = [&](int n) {
    const int source = n + step;
    // After "inc ix", offset 127 would come from 128, which an index operand cannot reach, so its
    // value is unknown.
    std::string value = source < -128 || source > 127 ? state.fresh()
                                                       : readMemoryByte(state, formatOffsetAddress(base, source));
    writeMemoryByte(state, formatOffsetAddress(base, n), value);
  };
  // The direction ensures each source is read before it is overwritten. Going down with step 1
  // would copy the byte at 127 through the whole range.
  if (step > 0)
    for (int n = -128; n <= 127; ++n) move(n);
  else
    for (int n = 127; n >= -128; --n) move(n);
}

namespace {

// `op` must be in lower case, as it is compared and used as a map key. Flags change for 8-bit
// registers alone; a 16-bit inc or dec leaves them as they were.
void incDecRegister(CpuState& s, const std::string& op, int step) {
  auto v = decimalOf(getOperandValue(s, op));
  if (v)
    assignValue(s, op, std::to_string(*v + step), true);
  else
    assignValue(s, op, std::nullopt, true);
  // After the new register value is set, since assignValue was told to leave the index memory for
  // this step.
  if (op == "ix" || op == "iy") shiftIndexMemory(s, op, step);
  if (is8BitRegister(op)) {
    // Read back after the wrap: 255 + 1 was stored as 0, so Z is set, which the raw sum 256 would
    // miss.
    const std::string now = reg(s, op);
    if (auto n = decimalOf(now))
      setZeroFlag(s, knownCell(*n == 0));
    else
      makeFlagsUnknown(s);
  }
}

void incDecMemory(CpuState& s, std::string_view op, int step) {
  auto v = decimalOf(getOperandValue(s, op));
  std::string byte;
  if (v) {
    // Wraps within the byte: 255 + 1 gives 0 and sets Z, 0 - 1 gives 255.
    const std::int64_t n = (*v + step) & 0xFF;
    setZeroFlag(s, knownCell(n == 0));
    byte = std::to_string(n);
  } else {
    byte = s.fresh();
    makeFlagsUnknown(s);
  }
  const std::string lower = asciiLower(op);
  std::string address;
  if (lower == "(hl)" || lower == "(bc)" || lower == "(de)") {
    address = reg(s, lower.substr(1, 2));
  } else if (auto idx = splitIndexOperand(innerText(op))) {
    recordIndexOffset(s, *idx);
    address = indexKey(*idx);
  } else {
    address = innerText(op);
  }
  writeMemoryByte(s, address, byte);
  forgetAliasedMemory(s, {computeAddressPair(address).first});
}

// Rotations through carry; rr and rl (but not rra and rla) also set Z.
void rotateThroughCarry(CpuState& s, std::string_view op, bool right, bool setsZero) {
  const std::string lower = asciiLower(op);
  std::optional<std::int64_t> x;
  if (isRegisterOperand(lower) && is8BitRegister(lower)) x = decimalOf(reg(s, lower));
  // The old carry enters the result, so both it and the register must be known. A memory operand
  // leaves `x` unset and takes this path too.
  if (!s.carry.known || !x) {
    assignValue(s, op, std::nullopt);
    makeFlagsUnknown(s);
    return;
  }
  // The old carry is saved before setCarryFlag replaces it.
  const std::int64_t old = *x & 0xFF, c = s.carry.value & 1;
  // Right: 3 with carry 1 gives 128 + 1 = 129 and a new carry of 1. Left: 129 with carry 0 gives 2
  // and a new carry of 1.
  const std::int64_t result = right ? ((c << 7) | (old >> 1)) : (((old & 127) << 1) | c);
  setCarryFlag(s, knownCell(right ? (old & 1) != 0 : (old >> 7) != 0));
  assignValue(s, lower, std::to_string(result));
  if (setsZero) setZeroFlag(s, knownCell(result == 0));
}

}  // namespace

// An operand that is neither a register nor in parentheses changes nothing.
void simulateDec(CpuState& state, std::string_view op) {
  if (isRegisterOperand(op))
    incDecRegister(state, asciiLower(op), -1);
  else if (op.starts_with('('))
    incDecMemory(state, op, -1);
}

void simulateRrca(CpuState& state, std::string_view r) {
  auto x = decimalOf(reg(state, asciiLower(r)));
  if (!x) {
    assignValue(state, asciiLower(r), std::nullopt);
    makeFlagsUnknown(state);
    return;
  }
  const std::int64_t v = *x & 0xFF;
  // Bit 0 goes to both bit 7 and carry: 3 becomes 129 with carry 1. The old carry plays no part,
  // so it need not be known.
  setOperandNumber(state, asciiLower(r), ((v & 1) << 7) | (v >> 1));
  setCarryFlag(state, knownCell((v & 1) != 0));
}

void simulateRlca(CpuState& state, std::string_view r) {
  auto x = decimalOf(reg(state, asciiLower(r)));
  if (!x) {
    assignValue(state, asciiLower(r), std::nullopt);
    makeFlagsUnknown(state);
    return;
  }
  const std::int64_t v = *x & 0xFF;
  // Bit 7 goes to both bit 0 and carry: 129 becomes 3 with carry 1.
  setOperandNumber(state, asciiLower(r), ((v & 127) << 1) | (v >> 7));
  setCarryFlag(state, knownCell((v >> 7) != 0));
}

// Leaves Z alone, as rra does; simulateInstruction handles "rr" by calling rotateThroughCarry with
// setsZero true.
void simulateRr(CpuState& state, std::string_view op) { rotateThroughCarry(state, op, true, false); }
void simulateRl(CpuState& state, std::string_view op) { rotateThroughCarry(state, op, false, false); }

namespace {

// What a walk reads of a line: its mnemonic and operands, register names in
// lower case; nothing for a blank line or a label. The block optimizer walks
// the same lines in every round and pass, so each distinct text is parsed once
// per thread (the table starts over past a bound).
struct WalkedLine {
  // Starts as true so that a blank line, which is not parsed, is skipped by the walk.
  bool skipped = true;
  std::string mnemonic;
  std::vector<std::string> operands;
};

// The reference stays valid when more lines are added, but not when the table is cleared at 65536
// entries, so it must not be kept beyond the next call. Being thread_local, the table needs no
// lock.
const WalkedLine& walkedLine(std::string_view line) {
  thread_local std::unordered_map<std::string, WalkedLine, TextHash, std::equal_to<>> lines;
  if (auto it = lines.find(line); it != lines.end()) return it->second;
  if (lines.size() >= 1 << 16) lines.clear();
  WalkedLine walked;
  if (!trim(line, " \t\r\n").empty()) {
    ParsedInstruction pi = buildParsedInstruction(line);
    walked.skipped = pi.isLabel;
    walked.mnemonic = std::move(pi.mnemonic);
    walked.operands = std::move(pi.operands);
    for (auto& o : walked.operands)
      if (isRegisterOperand(o)) o = asciiLower(o);
  }
  return lines.emplace(std::string(line), std::move(walked)).first->second;
}

}  // namespace

// Applies one line to the state through the first branch that fits. Operands were lowered by
// walkedLine where they are registers, so plain comparisons with "a" or "hl" work. The order of
// branches matters, since some conditions test operands as well as the mnemonic.
void simulateInstruction(CpuState& s, std::string_view line) {
  const WalkedLine& walked = walkedLine(line);
  if (walked.skipped) return;
  // The parsed operands are read in place; "add b" and the like get a copy
  // with the implied A in front.
  const std::vector<std::string>* opList = &walked.operands;
  // Declared outside the lambda because opList points to it for the rest of the call.
  std::vector<std::string> withA;
  // Brings "sub b" into the form "sub a, b", so the arithmetic branches can treat op(0) as the
  // destination in both spellings.
  auto impliedA = [&] {
    if (opList->size() != 1) return;
    withA = {"a", walked.operands[0]};
    opList = &withA;
  };
  const std::string& m = walked.mnemonic;
  // Lets op() return a reference even when the line has fewer operands than a branch asks for.
  static const std::string noOperand;
  auto op = [&](std::size_t i) -> const std::string& { return i < opList->size() ? (*opList)[i] : noOperand; };
  auto known = [&](std::string_view r) { return registerIntValue(s, r); };

  // Needs both factors known; otherwise the line goes on to the later branches. The largest
  // product, 255 * 255 = 65025, fits in DE.
  if (m == "mul" && s.z80n && opList->size() >= 2 && known(op(0)) && known(op(1))) {
    // The Z80N multiply leaves the flags alone.
    setOperandNumber(s, "de", (*known(op(0)) & 0xFF) * (*known(op(1)) & 0xFF));
  } else if (m == "ld" && opList->size() >= 2 && (isRegisterOperand(op(0)) || op(0).starts_with('('))) {
    setOperandValue(s, op(0), op(1));
    // "ld a, i" and "ld a, r" set the flags from the value.
    if (op(1) == "i" || op(1) == "r") makeFlagsUnknown(s);
  } else if (m == "push") {
    // SP drops by two modulo 65536, so 0 becomes 65534. The stack itself is tracked separately as
    // a list of value texts, whether or not SP is known.
    const std::string sp = reg(s, "sp");
    if (auto n = decimalOf(sp))
      assignValue(s, "sp", std::to_string(((*n - 2) % 65536 + 65536) % 65536));
    else
      setFreshRegister(s, "sp");
    auto it = s.registers.find(op(0));
    s.stack.push_back(it != s.registers.end() && isRegisterOperand(op(0)) ? it->second : makeUnknownWord(s));
  } else if (m == "pop" && isRegisterOperand(op(0))) {
    std::optional<std::string> v;
    // Popping more than was pushed since the reset yields an unknown rather than an error.
    if (!s.stack.empty()) {
      v = s.stack.back();
      s.stack.pop_back();
    }
    assignValue(s, op(0), v ? v : std::optional<std::string>(s.fresh()));
    if (auto n = decimalOf(reg(s, "sp")); n && *n != 0)
      assignValue(s, "sp", std::to_string((*n + 2) % 65536));
    else
      setFreshRegister(s, "sp");
  } else if (m == "inc") {
    if (isRegisterOperand(op(0)))
      incDecRegister(s, op(0), +1);
    else if (op(0).starts_with('('))
      incDecMemory(s, op(0), +1);
  } else if (m == "dec") {
    simulateDec(s, op(0));
  } else if (m == "rra") {
    simulateRr(s, "a");
  } else if (m == "rla") {
    simulateRl(s, "a");
  } else if (m == "rlca") {
    simulateRlca(s, "a");
  } else if (m == "rrca") {
    simulateRrca(s, "a");
  } else if (m == "rr" || m == "rl") {
    rotateThroughCarry(s, op(0), m == "rr", true);
  } else if (m == "exx") {
    // Pairs and halves are swapped alike, so each pair still matches its halves and nothing needs
    // recomputing.
    for (auto [x, y] : {std::pair{"bc", "bc'"}, {"de", "de'"}, {"hl", "hl'"}, {"b", "b'"}, {"c", "c'"},
                        {"d", "d'"}, {"e", "e'"}, {"h", "h'"}, {"l", "l'"}})
      std::swap(reg(s, x), reg(s, y));
  } else if (m == "ex" && op(0) == "de" && op(1) == "hl") {
    for (auto [x, y] : {std::pair{"de", "hl"}, {"d", "h"}, {"e", "l"}}) std::swap(reg(s, x), reg(s, y));
  } else if (m == "ex" && op(0) == "af" && op(1) == "af'") {
    for (auto [x, y] : {std::pair{"af", "af'"}, {"a", "a'"}, {"f", "f'"}}) std::swap(reg(s, x), reg(s, y));
    // The flag cells described the F that is now in the shadow register.
    s.carry = s.zero = s.sign = {};
  } else if (m == "ex") {
    // "ex (sp), hl" and its index forms: the register and the stack top change.
    const std::string other = asciiLower(op(0)) == "(sp)" ? op(1) : op(0);
    // The exchange is not followed value by value: both sides become unknown. For IX or IY,
    // assignValue also forgets the memory addressed through it.
    if (isRegisterOperand(other)) assignValue(s, other, std::nullopt);
    if (!s.stack.empty()) s.stack.back() = makeUnknownWord(s);
  } else if (m == "xor" || isOrAnd(m)) {
    // These operations clear carry whatever the operands are, so this holds even when A is
    // unknown.
    setCarryFlag(s, knownCell(false));
    // "xor a" gives 0 even for an unknown A. The general code below then sees 0 on both sides and
    // reaches the same result.
    if (m == "xor" && op(0) == "a") {
      setOperandNumber(s, "a", 0);
      setZeroFlag(s, knownCell(true));
    }
    auto a = known("a"), x = known(op(0));
    if (a && x) {
      // With 12 and 10, "and" gives 8, "or" gives 14 and "xor" gives 6.
      const std::int64_t r = m == "xor" ? (*a ^ *x) : m == "or" ? (*a | *x) : (*a & *x);
      setOperandNumber(s, "a", r & 0xFF);
      setZeroFlag(s, knownCell((r & 0xFF) == 0));
    } else {
      setZeroFlag(s, {});
      // "or a" and "and a" only test A: whatever it held, it still holds.
      if (!(isOrAnd(m) && op(0) == "a")) assignValue(s, "a", std::nullopt);
    }
  } else if (isAdcSbc(m)) {
    impliedA();
    const bool wide = !is8BitRegister(op(0));
    const std::int64_t mask = wide ? 0xFFFF : 0xFF;
    // The carry is part of the sum, so without it neither the result nor Z can be known.
    if (!s.carry.known) {
      setZeroFlag(s, {});
      assignValue(s, op(0), std::nullopt);
    } else if (m == "sbc" && op(0) == op(1)) {
      const std::int64_t c = s.carry.value & 1;
      setZeroFlag(s, knownCell(c == 0));
      setOperandNumber(s, op(0), c ? mask : 0);
    } else if (auto x = known(op(0)), y = known(op(1)); x && y) {
      // Masked inputs make the overflow test simple. 200 + 100 + 1 = 301 exceeds 255, so carry is
      // set and 45 is stored; 5 - 10 - 0 is negative, so carry is set and 251 is stored.
      const std::int64_t c = s.carry.value & 1, xv = *x & mask, yv = *y & mask;
      const std::int64_t r = m == "adc" ? xv + yv + c : xv - yv - c;
      setCarryFlag(s, knownCell(m == "adc" ? r > mask : r < 0));
      setZeroFlag(s, knownCell((r & mask) == 0));
      setOperandNumber(s, op(0), r & mask);
    } else {
      makeFlagsUnknown(s);
      assignValue(s, op(0), std::nullopt);
    }
  } else if (isAddSub(m)) {
    impliedA();
    // The result is 0 for any value, which is why this case is known even if the register is not.
    if (m == "sub" && op(0) == op(1)) {
      setZeroFlag(s, knownCell(true));
      setCarryFlag(s, knownCell(false));
      setOperandNumber(s, op(0), 0);
    } else {
      makeFlagsUnknown(s);
      if (isRegisterOperand(op(0))) assignValue(s, op(0), std::nullopt);
    }
  } else if (m == "neg") {
    if (auto x = known("a")) {
      // 1 becomes 255 with carry and sign set; 0 stays 0 with Z set and carry clear, as
      // subtracting it from 0 needs no borrow.
      const std::int64_t r = (-*x) & 0xFF;
      setOperandNumber(s, "a", r);
      setZeroFlag(s, knownCell(r == 0));
      setCarryFlag(s, knownCell(r != 0));
      setSignFlag(s, knownCell((r & 0x80) != 0));
    } else {
      assignValue(s, "a", std::nullopt);
      makeFlagsUnknown(s);
    }
  } else if (m == "scf") {
    setCarryFlag(s, knownCell(true));
  } else if (m == "ccf") {
    // Inverting an unknown carry gives an unknown carry, so there is nothing to update.
    if (s.carry.known) setCarryFlag(s, knownCell(s.carry.value == 0));
  } else if (m == "cpl") {
    if (auto x = known("a"))
      setOperandNumber(s, "a", (*x ^ 0xFF) & 0xFF);
    else
      assignValue(s, "a", std::nullopt);
  } else if (m == "cp") {
    auto y = known(op(0));
    auto x = decimalOf(reg(s, "a"));
    if (y && x) {
      // Compares as unsigned bytes and leaves A alone. With A = 5 and operand 7, carry is set, Z
      // is clear, and the difference -2 wraps to 254, whose bit 7 sets the sign.
      const std::int64_t xv = *x & 0xFF, yv = *y & 0xFF;
      setZeroFlag(s, knownCell(xv == yv));
      setCarryFlag(s, knownCell(xv < yv));
      setSignFlag(s, knownCell((((xv - yv) & 0xFF) & 0x80) != 0));
    } else {
      makeFlagsUnknown(s);
    }
  } else if (isJumpCallRet(m) || m == "out") {
  } else if (m == "djnz") {
    // B wraps from 0 to 255, and the flags stay as they are, so a flag known before the loop jump
    // is still known after it.
    if (auto x = known("b"))
      setOperandNumber(s, "b", (*x - 1) & 0xFF);
    else
      assignValue(s, "b", std::nullopt);
  } else if (m == "in") {
    if (isRegisterOperand(op(0))) assignValue(s, op(0), std::nullopt);
    // "in r, (c)" sets the flags from the byte read; "in a, (n)" does not.
    if (op(1) == "c" || !isRegisterOperand(op(0))) makeFlagsUnknown(s);
  } else {
    // A mnemonic without a branch above may change anything, so registers, stack, memory and flags
    // are all forgotten. A new instruction needs its own branch if values are to survive it.
    resetCpuState(s);
  }
}

}  // namespace mvn
