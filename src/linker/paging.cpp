#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "common/fs.h"
#include "common/resources.h"
#include "linker/linker.h"

namespace mvn {

namespace {

// ---------------------------------------------------------------------------
// A small JSON tree that keeps members in document order and refuses repeated
// keys, which the standard reader's own tree would silently merge.

struct JsonNode {
  enum class Kind : std::uint8_t { null, boolean, integer, unsigned_integer, floating, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string text;
  std::vector<JsonNode> items;
  std::vector<std::pair<std::string, JsonNode>> members;
};

// Deeper nesting is no paging configuration; the bound keeps the tree's
// recursive destruction shallow.
constexpr std::size_t kMaxJsonDepth = 256;

using Json = nlohmann::json;

class TreeBuilder final : public nlohmann::json_sax<Json> {
 public:
  JsonNode root;
  ErrorCode error = ErrorCode::Ok;

  bool null() override { return add(JsonNode{}); }
  bool boolean(bool value) override {
    JsonNode n;
    n.kind = JsonNode::Kind::boolean;
    n.boolean = value;
    return add(std::move(n));
  }
  bool number_integer(number_integer_t value) override {
    JsonNode n;
    n.kind = JsonNode::Kind::integer;
    n.integer = value;
    return add(std::move(n));
  }
  bool number_unsigned(number_unsigned_t value) override {
    JsonNode n;
    n.kind = JsonNode::Kind::unsigned_integer;
    n.unsigned_integer = value;
    return add(std::move(n));
  }
  bool number_float(number_float_t value, const string_t&) override {
    JsonNode n;
    n.kind = JsonNode::Kind::floating;
    n.floating = value;
    return add(std::move(n));
  }
  bool string(string_t& value) override {
    JsonNode n;
    n.kind = JsonNode::Kind::string;
    n.text = std::move(value);
    return add(std::move(n));
  }
  bool binary(binary_t&) override { return stop(ErrorCode::SyntaxError); }
  bool start_object(std::size_t) override {
    JsonNode n;
    n.kind = JsonNode::Kind::object;
    return open(std::move(n));
  }
  bool key(string_t& value) override {
    if (!keys_.back().insert(value).second) return stop(ErrorCode::DuplicateField);
    pendingKey_ = std::move(value);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    JsonNode n;
    n.kind = JsonNode::Kind::array;
    return open(std::move(n));
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    const std::string_view what = ex.what();
    if (what.find("unexpected end of input") != std::string_view::npos) return stop(ErrorCode::UnexpectedEndOfInput);
    if (what.find("UTF-8") != std::string_view::npos) return stop(ErrorCode::InvalidUtf8);
    if (what.find("number overflow") != std::string_view::npos) return stop(ErrorCode::Overflow);
    return stop(ErrorCode::SyntaxError);
  }

 private:
  bool stop(ErrorCode code) {
    if (error == ErrorCode::Ok) error = code;
    return false;
  }

  JsonNode* place(JsonNode node) {
    if (path_.empty()) {
      root = std::move(node);
      return &root;
    }
    JsonNode& parent = *path_.back();
    if (parent.kind == JsonNode::Kind::array) {
      parent.items.push_back(std::move(node));
      return &parent.items.back();
    }
    parent.members.emplace_back(std::move(pendingKey_), std::move(node));
    return &parent.members.back().second;
  }
  bool add(JsonNode node) { return place(std::move(node)) != nullptr; }

  bool open(JsonNode node) {
    if (path_.size() >= kMaxJsonDepth) return stop(ErrorCode::LimitExceeded);
    const bool object = node.kind == JsonNode::Kind::object;
    path_.push_back(place(std::move(node)));
    if (object) keys_.emplace_back();
    return true;
  }
  bool close() {
    if (path_.back()->kind == JsonNode::Kind::object) keys_.pop_back();
    path_.pop_back();
    return true;
  }

  std::vector<JsonNode*> path_;  // the open containers; only the last one grows
  std::vector<std::unordered_set<std::string>> keys_;
  std::string pendingKey_;
};

Result<JsonNode> parseJsonTree(std::string_view text) {
  TreeBuilder builder;
  const bool ok = Json::sax_parse(text, &builder);
  if (!ok || builder.error != ErrorCode::Ok)
    return fail(builder.error == ErrorCode::Ok ? ErrorCode::SyntaxError : builder.error);
  return std::move(builder.root);
}

// ---------------------------------------------------------------------------
// Typed readers: a value of the wrong JSON type is UnexpectedToken.

template <class T>
Result<T> readInteger(const JsonNode& node) {
  constexpr auto lo = std::numeric_limits<T>::min();
  constexpr auto hi = std::numeric_limits<T>::max();
  switch (node.kind) {
    case JsonNode::Kind::integer:
      if (node.integer < static_cast<std::int64_t>(lo) ||
          (node.integer > 0 && static_cast<std::uint64_t>(node.integer) > static_cast<std::uint64_t>(hi)))
        return fail(ErrorCode::Overflow);
      return static_cast<T>(node.integer);
    case JsonNode::Kind::unsigned_integer:
      if (node.unsigned_integer > static_cast<std::uint64_t>(hi)) return fail(ErrorCode::Overflow);
      return static_cast<T>(node.unsigned_integer);
    case JsonNode::Kind::floating: {
      const double v = node.floating;
      if (!std::isfinite(v) || std::trunc(v) != v) return fail(ErrorCode::InvalidNumber);
      // Both bounds as doubles: hi + 1 is a power of two and exact.
      if (v < static_cast<double>(lo) || v >= static_cast<double>(hi) + 1.0) return fail(ErrorCode::Overflow);
      return static_cast<T>(v);
    }
    default: return fail(ErrorCode::UnexpectedToken);
  }
}

Result<std::string> readString(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::string) return fail(ErrorCode::UnexpectedToken);
  return node.text;
}

Result<bool> readBool(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::boolean) return fail(ErrorCode::UnexpectedToken);
  return node.boolean;
}

Result<std::optional<std::string>> readOptionalString(const JsonNode& node) {
  if (node.kind == JsonNode::Kind::null) return std::optional<std::string>{};
  auto s = readString(node);
  if (!s) return fail(s.error());
  return std::optional<std::string>{std::move(*s)};
}

// Calls `member(key, value)` for every member of an object, in document order;
// it returns false for a member it does not know, which is skipped.
template <class F>
Status forEachMember(const JsonNode& node, F&& member) {
  if (node.kind != JsonNode::Kind::object) return fail(ErrorCode::UnexpectedToken);
  for (const auto& [key, value] : node.members)
    if (auto s = member(key, value); !s) return fail(s.error());
  return {};
}

Result<BankSpec> readBank(const JsonNode& node) {
  BankSpec bank;
  bool id = false, address = false, size = false;
  auto s = forEachMember(node, [&](const std::string& key, const JsonNode& value) -> Status {
    if (key == "id") {
      auto v = readInteger<std::uint32_t>(value);
      if (!v) return fail(v.error());
      bank.id = *v;
      id = true;
    } else if (key == "address") {
      auto v = readInteger<std::int64_t>(value);
      if (!v) return fail(v.error());
      bank.address = *v;
      address = true;
    } else if (key == "size") {
      auto v = readInteger<std::int64_t>(value);
      if (!v) return fail(v.error());
      bank.size = *v;
      size = true;
    }
    return {};
  });
  if (!s) return fail(s.error());
  if (!id || !address || !size) return fail(ErrorCode::MissingField);
  return bank;
}

Result<AddressRange> readRange(const JsonNode& node) {
  AddressRange range;
  bool start = false, length = false;
  auto s = forEachMember(node, [&](const std::string& key, const JsonNode& value) -> Status {
    if (key != "start" && key != "length") return {};
    auto v = readInteger<std::int64_t>(value);
    if (!v) return fail(v.error());
    (key == "start" ? range.start : range.length) = *v;
    (key == "start" ? start : length) = true;
    return {};
  });
  if (!s) return fail(s.error());
  if (!start || !length) return fail(ErrorCode::MissingField);
  return range;
}

Result<std::vector<BankSpec>> readBanks(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::array) return fail(ErrorCode::UnexpectedToken);
  std::vector<BankSpec> banks;
  for (const auto& item : node.items) {
    auto bank = readBank(item);
    if (!bank) return fail(bank.error());
    banks.push_back(*bank);
  }
  return banks;
}

struct EmbeddedSwitch {
  std::string asm_text;
  std::int64_t org = 0;
};

struct MmuSwitchSpec {
  std::optional<std::string> symbol;
  std::optional<EmbeddedSwitch> embedded;
};

Result<EmbeddedSwitch> readEmbedded(const JsonNode& node) {
  EmbeddedSwitch e;
  bool text = false, org = false;
  auto s = forEachMember(node, [&](const std::string& key, const JsonNode& value) -> Status {
    if (key == "asm_text") {
      auto v = readString(value);
      if (!v) return fail(v.error());
      e.asm_text = std::move(*v);
      text = true;
    } else if (key == "org") {
      auto v = readInteger<std::int64_t>(value);
      if (!v) return fail(v.error());
      e.org = *v;
      org = true;
    }
    return {};
  });
  if (!s) return fail(s.error());
  if (!text || !org) return fail(ErrorCode::MissingField);
  return e;
}

// Exactly one member, "symbol" or "embedded".
Result<MmuSwitchSpec> readMmuSwitch(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::object || node.members.empty()) return fail(ErrorCode::UnexpectedToken);
  const auto& [key, value] = node.members.front();
  MmuSwitchSpec spec;
  if (key == "symbol") {
    auto v = readString(value);
    if (!v) return fail(v.error());
    spec.symbol = std::move(*v);
  } else if (key == "embedded") {
    auto v = readEmbedded(value);
    if (!v) return fail(v.error());
    spec.embedded = std::move(*v);
  } else {
    return fail(ErrorCode::UnknownField);
  }
  if (node.members.size() > 1) return fail(ErrorCode::UnexpectedToken);
  return spec;
}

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

template <class T, class R>
Status store(R&& result, T& field) {
  if (!result) return fail(result.error());
  field = std::move(*result);
  return {};
}

Status readMember(RawConfig& raw, const std::string& key, const JsonNode& value) {
  if (key == "banks") return store(readBanks(value), raw.banks);
  if (key == "window") return store(readRange(value), raw.window);
  if (key == "jp_far") return store(readOptionalString(value), raw.jp_far);
  if (key == "zxnext") return store(readBool(value), raw.zxnext);
  if (key == "call_far") return store(readOptionalString(value), raw.call_far);
  if (key == "requires") {
    if (value.kind != JsonNode::Kind::array) return fail(ErrorCode::UnexpectedToken);
    for (const auto& item : value.items) {
      auto s = readString(item);
      if (!s) return fail(s.error());
      raw.requires_files.push_back(std::move(*s));
    }
    return {};
  }
  if (key == "mmu_switch") return store(readMmuSwitch(value), raw.mmu_switch);
  if (key == "fixed_banks") return store(readBanks(value), raw.fixed_banks);
  if (key == "fixed_region") {
    if (value.kind == JsonNode::Kind::null) {
      raw.fixed_region.reset();
      return {};
    }
    return store(readRange(value), raw.fixed_region);
  }
  if (key == "default_page") return store(readInteger<std::uint32_t>(value), raw.default_page);
  if (key == "relax_same_page") return store(readBool(value), raw.relax_same_page);
  return {};
}

Result<RawConfig> readRawConfig(std::string_view text) {
  auto tree = parseJsonTree(text);
  if (!tree) return fail(tree.error());
  RawConfig raw;
  auto s = forEachMember(*tree, [&](const std::string& key, const JsonNode& value) {
    return readMember(raw, key, value);
  });
  if (!s) return fail(s.error());
  if (!raw.banks || !raw.window || !raw.mmu_switch || !raw.default_page) return fail(ErrorCode::MissingField);
  return raw;
}

// ---------------------------------------------------------------------------

struct AssembledSwitch {
  AsmObject object;
  std::string label;  // the full name of its one PUBLIC label
};

Result<AssembledSwitch> assembleEmbeddedSwitch(const EmbeddedSwitch& embedded, std::int64_t org, bool z80n) {
  const std::string source = fmt::format("\tORG {}\n{}\n", org, embedded.asm_text);
  // The routine's own messages are not the user's business; only the outcome is.
  DiagnosticSink sink;
  AsmUnitOptions options;
  options.z80n = z80n;
  auto context = makeAsmContext(source, sink, std::move(options));
  if (!context) return fail(context.error());
  if (auto s = asmLex(**context, 2); !s) return fail(s.error());
  if (auto s = asmPass1(**context); !s) return fail(s.error());
  if (sink.hasErrors()) return fail(ErrorCode::EmbeddedMmuSwitchAssembleError);
  auto object = asmPass2(**context);
  if (!object) return fail(object.error());
  if (sink.hasErrors()) return fail(ErrorCode::EmbeddedMmuSwitchAssembleError);

  AssembledSwitch result;
  bool found = false;
  for (const auto& ns : object->namespaces) {
    for (const auto& label : ns.labels) {
      if (!label.is_public) continue;
      if (found) return fail(ErrorCode::EmbeddedMmuSwitchAmbiguousPublicLabel);
      found = true;
      result.label = ns.name == "." ? "." + label.name : ns.name + "." + label.name;
    }
  }
  if (!found) return fail(ErrorCode::EmbeddedMmuSwitchNoPublicLabel);
  result.object = std::move(*object);
  return result;
}

}  // namespace

Result<PagingLoadResult> parsePagingConfig(std::string_view jsonText, std::optional<std::int64_t> origin) {
  auto raw = readRawConfig(jsonText);
  if (!raw) return fail(raw.error());

  PagingLoadResult result;
  PagingConfig& config = result.config;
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
  auto analyse = [&](const std::optional<std::string>& text, std::optional<FarTemplate>& into) -> Status {
    if (!text) return {};
    auto t = fillTemplateSlots(*text, templateOrigin, config.mmu_switch_label, mmuAddress, symbolForm, raw->zxnext);
    if (!t) return fail(t.error());
    into = std::move(*t);
    return {};
  };
  if (auto s = analyse(raw->call_far, config.call_far); !s) return fail(s.error());
  if (auto s = analyse(raw->jp_far, config.jp_far); !s) return fail(s.error());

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
  auto tree = parseJsonTree(jsonText);
  if (!tree) return fail(tree.error());
  return readBank(*tree);
}

Result<AddressRange> parseAddressRange(std::string_view jsonText) {
  auto tree = parseJsonTree(jsonText);
  if (!tree) return fail(tree.error());
  return readRange(*tree);
}

std::string moduleLabelPrefix(std::string_view moduleName) {
  const auto dot = moduleName.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? moduleName : moduleName.substr(dot + 1);
  return "_" + std::string(last) + ".";
}

}  // namespace mvn
