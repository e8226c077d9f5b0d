/*
 * Turns the bank layout text into banks and binary assets, working from the outermost object
 * inwards. The text is first parsed into a tree; each object is then read through a callback that
 * gets a field's position in a name table and stores the converted value. An error code is handed
 * up as it came, so the caller gets either a whole layout or a failure. The directory is worked
 * out separately, from the path string alone.
 */
#include "driver/bank_layout.h"

#include <array>

#include "common/json.h"

namespace mvn::driver {
namespace {

using json::UnknownKeys;
using json::Value;

Result<BinAsset> readBinAsset(const Value& value) {
  static constexpr std::array<std::string_view, 2> kFields = {"file", "addr"};
  BinAsset asset;
  auto seen = json::readFields(value, kFields, UnknownKeys::refuse, [&](std::size_t field, const Value& v) {
    return field == 0 ? json::store(json::asString(v), asset.file) : json::store(json::asInteger<std::uint16_t>(v), asset.addr);
  });
  if (!seen) return fail(seen.error());
  if (auto s = json::requireFields(*seen, {0, 1}); !s) return fail(s.error());
  return asset;
}

Result<std::vector<BinAsset>> parseBinAssetEntry(const Value& value) { return json::list<BinAsset>(value, readBinAsset); }

// A signed 64-bit number, or null for none.
Status readOptionalInteger(const Value& value, std::optional<std::int64_t>& field) {
  if (value.kind == Value::Kind::null) {
    field.reset();
    return {};
  }
  return json::store(json::asInteger<std::int64_t>(value), field);
}

Result<BankLayoutBank> readBank(const Value& value) {
  // The enumerators are positions in kFields: both lists must keep the same order, or a value
  // lands in the wrong member.
  enum Field : std::size_t { id, address, length, exclude, modules, bin_assets };
  static constexpr std::array<std::string_view, 6> kFields = {"id", "address", "length", "exclude", "modules", "bin_assets"};
  BankLayoutBank bank;
  auto seen = json::readFields(value, kFields, UnknownKeys::refuse, [&](std::size_t field, const Value& v) -> Status {
    switch (field) {
      case id: return json::store(json::asInteger<std::uint32_t>(v), bank.id);
      case address: return readOptionalInteger(v, bank.address);
      case length: return readOptionalInteger(v, bank.length);
      case exclude: return json::store(json::asBool(v), bank.exclude);
      case modules: return json::store(json::list<std::string>(v, json::asString), bank.modules);
      default: return json::store(parseBinAssetEntry(v), bank.bin_assets);
    }
  });
  if (!seen) return fail(seen.error());
  // Only the id is compulsory; a bank without the other keys keeps the defaults of BankLayoutBank.
  if (auto s = json::requireFields(*seen, {id}); !s) return fail(s.error());
  return bank;
}

}  // namespace

Result<BankLayout> parseBankLayout(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return fail(tree.error());
  static constexpr std::array<std::string_view, 2> kFields = {"banks", "bin_assets"};
  BankLayout layout;
  auto seen = json::readFields(*tree, kFields, UnknownKeys::refuse, [&](std::size_t field, const Value& v) {
    return field == 0 ? json::store(json::list<BankLayoutBank>(v, readBank), layout.banks)
                      : json::store(parseBinAssetEntry(v), layout.bin_assets);
  });
  // No key is required here, so an empty object gives a default layout.
  if (!seen) return fail(seen.error());
  return layout;
}

std::optional<std::string> bankLayoutDir(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // The root slash is kept: "/a.json" gives "/", where the cut below would give an empty string;
  // "x/a.json" gives "x".
  if (slash == 0) return std::string("/");
  return std::string(path.substr(0, slash));
}

}  // namespace mvn::driver
