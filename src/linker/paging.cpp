/*
 * Reads a JSON paging description into a PagingLoadResult. The small readers check field types and
 * presence first, then parsePagingConfig settles the bank-switch routine before it fills the
 * far-call and far-jump templates, because the templates need the routine's label and address. A
 * routine given as assembler text is assembled on the spot to learn its public label, and its
 * object travels beside the configuration for the caller to link. Bad content comes back as an
 * error code.
 */
#include <fmt/format.h>

#include <array>

#include "common/fs.h"
#include "common/json.h"
#include "common/resources.h"
#include "linker/linker.h"

namespace mvn {

namespace {

using json::UnknownKeys;
using json::Value;

// A text, or null for none.
Result<std::optional<std::string>> readOptionalString(const Value& value) {
  if (value.kind == Value::Kind::null) return std::optional<std::string>{};
  auto s = json::asString(value);
  if (!s) return fail(s.error());
  return std::optional<std::string>{std::move(*s)};
}

// The callback gets a position in kFields, not a key, so the array and the tests on field must
// change together: 0 is the id, 1 the address, anything else the size. Unknown keys are skipped,
// but leaving out one of the three fails.
Result<BankSpec> readBank(const Value& value) {
  static constexpr std::array<std::string_view, 3> kFields = {"id", "address", "size"};
  BankSpec bank;
  auto seen = json::readFields(value, kFields, UnknownKeys::skip, [&](std::size_t field, const Value& v) {
    if (field == 0) return json::store(json::asInteger<std::uint32_t>(v), bank.id);
    return json::store(json::asInteger<std::int64_t>(v), field == 1 ? bank.address : bank.size);
  });
  if (!seen) return fail(seen.error());
  if (auto s = json::requireFields(*seen, {0, 1, 2}); !s) return fail(s.error());
  return bank;
}

Result<AddressRange> readRange(const Value& value) {
  static constexpr std::array<std::string_view, 2> kFields = {"start", "length"};
  AddressRange range;
  auto seen = json::readFields(value, kFields, UnknownKeys::skip, [&](std::size_t field, const Value& v) {
    return json::store(json::asInteger<std::int64_t>(v), field == 0 ? range.start : range.length);
  });
  if (!seen) return fail(seen.error());
  if (auto s = json::requireFields(*seen, {0, 1}); !s) return fail(s.error());
  return range;
}

Result<std::vector<BankSpec>> readBanks(const Value& value) { return json::list<BankSpec>(value, readBank); }

// The org here is a fallback: parsePagingConfig uses it when its caller passes no origin.
struct EmbeddedSwitch {
  std::string asm_text;
  std::int64_t org = 0;
};

// After readMmuSwitch succeeds exactly one of the two is set. parsePagingConfig relies on this and
// dereferences embedded whenever symbol is empty.
struct MmuSwitchSpec {
  std::optional<std::string> symbol;
  std::optional<EmbeddedSwitch> embedded;
};

Result<EmbeddedSwitch> readEmbedded(const Value& value) {
  static constexpr std::array<std::string_view, 2> kFields = {"asm_text", "org"};
  EmbeddedSwitch e;
  auto seen = json::readFields(value, kFields, UnknownKeys::skip, [&](std::size_t field, const Value& v) {
    return field == 0 ? json::store(json::asString(v), e.asm_text) : json::store(json::asInteger<std::int64_t>(v), e.org);
  });
  if (!seen) return fail(seen.error());
  if (auto s = json::requireFields(*seen, {0, 1}); !s) return fail(s.error());
  return e;
}

// Exactly one member, "symbol" or "embedded".
Result<MmuSwitchSpec> readMmuSwitch(const Value& value) {
  if (value.kind != Value::Kind::object || value.members.empty()) return fail(ErrorCode::UnexpectedToken);
  const auto& [key, member] = value.members.front();
  MmuSwitchSpec spec;
  if (key == "symbol") {
    if (auto s = json::store(json::asString(member), spec.symbol); !s) return fail(s.error());
  } else if (key == "embedded") {
    if (auto s = json::store(readEmbedded(member), spec.embedded); !s) return fail(s.error());
  } else {
    return fail(ErrorCode::UnknownField);
  }
  // The count is tested after the first member is read, so an unknown first key gives UnknownField
  // even when more members follow, while a valid first member with a second one gives
  // UnexpectedToken.
  if (value.members.size() > 1) return fail(ErrorCode::UnexpectedToken);
  return spec;
}

// The members banks, window, mmu_switch and default_page are optional so that they can start
// empty. readRawConfig fails unless all four keys were seen, so its callers dereference them
// without a test.
struct RawConfig {
  std::optional<std::vector<BankSpec>> banks;
  std::optional<AddressRange> window;
  std::optional<std::string> jp_far;
  bool zxnext = false;
  std::optional<std::string> call_far;
  std::vector<std::string> requires_files;
  std::optional<MmuSwitchSpec> mmu_switch;
  std::vector<BankSpec> fixed_banks;
  std::optional<AddressRange> fixed_region;
  std::optional<std::uint32_t> default_page;
  bool relax_same_page = false;
};

// Each enumerator is also the index of its key in kConfigFields, so both lists must keep the same
// order. The key of requires_files is spelled "requires" in the JSON.
enum ConfigField : std::size_t {
  banks, window, jp_far, zxnext, call_far, requires_files, mmu_switch, fixed_banks, fixed_region, default_page,
  relax_same_page
};
constexpr std::array<std::string_view, 11> kConfigFields = {
    "banks",       "window",       "jp_far",       "zxnext",          "call_far",       "requires",
    "mmu_switch",  "fixed_banks",  "fixed_region", "default_page",    "relax_same_page"};

Status readMember(RawConfig& raw, std::size_t field, const Value& value) {
  switch (field) {
    case banks: return json::store(readBanks(value), raw.banks);
    case window: return json::store(readRange(value), raw.window);
    case jp_far: return json::store(readOptionalString(value), raw.jp_far);
    case zxnext: return json::store(json::asBool(value), raw.zxnext);
    case call_far: return json::store(readOptionalString(value), raw.call_far);
    case requires_files: return json::store(json::list<std::string>(value, json::asString), raw.requires_files);
    case mmu_switch: return json::store(readMmuSwitch(value), raw.mmu_switch);
    case fixed_banks: return json::store(readBanks(value), raw.fixed_banks);
    case fixed_region:
      // An explicit null has the same effect as leaving the key out: there is no fixed region, and
      // template analysis later starts from origin 0.
      if (value.kind == Value::Kind::null) {
        raw.fixed_region.reset();
        return {};
      }
      return json::store(readRange(value), raw.fixed_region);
    case default_page: return json::store(json::asInteger<std::uint32_t>(value), raw.default_page);
    default: return json::store(json::asBool(value), raw.relax_same_page);
  }
}

Result<RawConfig> readRawConfig(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return fail(tree.error());
  RawConfig raw;
  auto seen = json::readFields(*tree, kConfigFields, UnknownKeys::skip,
                               [&](std::size_t field, const Value& value) { return readMember(raw, field, value); });
  if (!seen) return fail(seen.error());
  // The other seven keys may be absent. Their flags then stay false, their lists empty and their
  // optionals unset.
  if (auto s = json::requireFields(*seen, {banks, window, mmu_switch, default_page}); !s) return fail(s.error());
  return raw;
}

// ---------------------------------------------------------------------------

struct AssembledSwitch {
  AsmObject object;
  std::string label;  // the full name of its one PUBLIC label
};

// Runs the lexer and both assembler passes over the routine, then searches the finished object for
// its one public label. The org parameter wins over embedded.org, which is not read here.
Result<AssembledSwitch> assembleEmbeddedSwitch(const EmbeddedSwitch& embedded, std::int64_t org, bool z80n) {
  // The ORG line in front fixes the address, so org 40960 starts the source with "ORG 40960". The
  // newline at the end closes the last line of a text that lacks one.
  const std::string source = fmt::format("\tORG {}\n{}\n", org, embedded.asm_text);
  // The routine's own messages are not the user's business; only the outcome is.
  DiagnosticSink sink;
  AsmUnitOptions options;
  options.z80n = z80n;
  auto context = makeAsmContext(source, sink, std::move(options));
  if (!context) return fail(context.error());
  if (auto s = asmLex(**context, 2); !s) return fail(s.error());
  if (auto s = asmPass1(**context); !s) return fail(s.error());
  // A pass can return success and still have put errors in the sink, so the sink is tested after
  // each pass, and pass 2 does not run on a source that already failed.
  if (sink.hasErrors()) return fail(ErrorCode::EmbeddedMmuSwitchAssembleError);
  auto object = asmPass2(**context);
  if (!object) return fail(object.error());
  if (sink.hasErrors()) return fail(ErrorCode::EmbeddedMmuSwitchAssembleError);

  AssembledSwitch result;
  bool found = false;
  for (const auto& ns : object->namespaces) {
    for (const auto& label : ns.labels) {
      if (!label.is_public) continue;
      // The label becomes the call target in the templates, so a second public one leaves no way
      // to choose and is refused.
      if (found) return fail(ErrorCode::EmbeddedMmuSwitchAmbiguousPublicLabel);
      found = true;
      // The namespace "." already ends in the separator: label sw in it becomes ".sw", while in
      // namespace ns it becomes "ns.sw".
      result.label = ns.name == "." ? "." + label.name : ns.name + "." + label.name;
    }
  }
  if (!found) return fail(ErrorCode::EmbeddedMmuSwitchNoPublicLabel);
  result.object = std::move(*object);
  return result;
}

}  // namespace

// An origin, when given, replaces the org of an embedded switch, which lets a caller load once for
// sizes and again with the real address. It has no effect when the switch is named by symbol.
Result<PagingLoadResult> parsePagingConfig(std::string_view jsonText, std::optional<std::int64_t> origin) {
  auto raw = readRawConfig(jsonText);
  if (!raw) return fail(raw.error());

  PagingLoadResult result;
  PagingConfig& config = result.config;
  // Stays 0 in the symbol form. symbolForm is passed along with it so that this zero can be told
  // from a real address.
  std::int64_t mmuAddress = 0;
  const bool symbolForm = raw->mmu_switch->symbol.has_value();
  if (symbolForm) {
    config.mmu_switch_label = *raw->mmu_switch->symbol;
  } else {
    const std::int64_t org = origin.value_or(raw->mmu_switch->embedded->org);
    auto assembled = assembleEmbeddedSwitch(*raw->mmu_switch->embedded, org, raw->zxnext);
    if (!assembled) return fail(assembled.error());
    config.mmu_switch_label = std::move(assembled->label);
    result.template_objects.push_back(std::move(assembled->object));
    mmuAddress = org;
  }

  const std::int64_t templateOrigin = raw->fixed_region ? raw->fixed_region->start : 0;
  // An absent template is no error and leaves the target unset. The lambda reads the switch label
  // and mmuAddress by reference, so it must not be called before both are settled above.
  auto analyse = [&](const std::optional<std::string>& text, std::optional<FarTemplate>& into) -> Status {
    if (!text) return {};
    auto t = fillTemplateSlots(*text, templateOrigin, config.mmu_switch_label, mmuAddress, symbolForm, raw->zxnext);
    if (!t) return fail(t.error());
    into = std::move(*t);
    return {};
  };
  if (auto s = analyse(raw->call_far, config.call_far); !s) return fail(s.error());
  if (auto s = analyse(raw->jp_far, config.jp_far); !s) return fail(s.error());

  // The members of raw are moved from here on, so nothing below may read a moved one again.
  config.requires_files = std::move(raw->requires_files);
  config.window = *raw->window;
  config.banks = std::move(*raw->banks);
  config.fixed_region = raw->fixed_region;
  config.fixed_banks = std::move(raw->fixed_banks);
  config.default_page = *raw->default_page;
  config.relax_same_page = raw->relax_same_page;
  return result;
}

Result<std::optional<PagingLoadResult>> loadPagingConfigFrom(std::string_view archDir, std::string_view archName,
                                                             std::optional<std::int64_t> origin) {
  const std::string path = std::string(archDir) + "/" + std::string(archName) + "/paging.json";
  auto text = readFile(path, kPagingConfigFileLimit);
  // A failed read gives an empty optional, not an error, and leaves the decision to the caller. A
  // file that was read but does not parse does fail.
  if (!text) return std::optional<PagingLoadResult>{};
  auto config = parsePagingConfig(*text, origin);
  if (!config) return fail(config.error());
  return std::optional<PagingLoadResult>{std::move(*config)};
}

Result<std::optional<PagingLoadResult>> loadPagingConfig(std::string_view archName,
                                                         std::optional<std::int64_t> origin) {
  return loadPagingConfigFrom(findResourceDir("arch"), archName, origin);
}

Result<BankSpec> parseBankSpec(std::string_view jsonText) {
  auto tree = json::parse(jsonText);
  if (!tree) return fail(tree.error());
  return readBank(*tree);
}

Result<AddressRange> parseAddressRange(std::string_view jsonText) {
  auto tree = json::parse(jsonText);
  if (!tree) return fail(tree.error());
  return readRange(*tree);
}

// Counts just the part after the last dot: "lib.gfx" gives "_gfx.", and a name without a dot is
// used whole. The empty name of the main program gives "_.".
std::string moduleLabelPrefix(std::string_view moduleName) {
  const auto dot = moduleName.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? moduleName : moduleName.substr(dot + 1);
  return "_" + std::string(last) + ".";
}

}  // namespace mvn
