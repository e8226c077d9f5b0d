// The job document, read through the program's strict JSON reader: a key not
// listed for its object, a repeated or a missing one is refused.
#include <algorithm>
#include <array>

#include "common/json.h"
#include "common/text.h"
#include "tools/pack/pack.h"

namespace mvn {
namespace {

using json::UnknownKeys;
using json::Value;

// The position in this list is the numeric value of JobFormat. Both readFormat and jobFormatName
// rely on it, so a new format has to be added at the same place in both.
constexpr std::array<std::string_view, 5> kFormatNames = {"bin", "sna", "z80", "tap", "tzx"};

// The format's name, or its number 0 to 4 as a number or a string of digits.
Result<JobFormat> readFormat(const Value& value) {
  if (value.kind == Value::Kind::string) {
    const std::string& text = value.text;
    auto named = std::find(kFormatNames.begin(), kFormatNames.end(), text);
    if (named != kFormatNames.end()) return static_cast<JobFormat>(named - kFormatNames.begin());
    const bool allDigits = !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
    // Leading zeros are dropped before the length test: "003" becomes "3" and means tap, while
    // "12" keeps two digits and is refused. "000" has no other digit and is read as "0". An empty
    // string also yields "0" here but is stopped by allDigits.
    const std::size_t first = text.find_first_not_of('0');
    const std::string_view significant = first == std::string::npos ? std::string_view("0") : std::string_view(text).substr(first);
    if (!allDigits || significant.size() != 1 || significant[0] > '4') return fail(ErrorCode::InvalidEnumTag);
    return static_cast<JobFormat>(significant[0] - '0');
  }
  auto number = json::integerIn(value, 0, 4);
  // A number outside 0 to 4 names no format, so it is reported in the same way as an unknown name.
  // Other errors keep their own code.
  if (!number && number.error() == ErrorCode::Overflow) return fail(ErrorCode::InvalidEnumTag);
  if (!number) return fail(number.error());
  return static_cast<JobFormat>(*number);
}

// Neither field is required: a missing one keeps its default of true.
Result<LoaderOptions> readLoader(const Value& value) {
  static constexpr std::array<std::string_view, 2> kFields = {"basic", "autorun"};
  LoaderOptions loader;
  auto seen = json::readFields(value, kFields, UnknownKeys::refuse, [&](std::size_t field, const Value& v) {
    return json::store(json::asBool(v), field == 0 ? loader.basic : loader.autorun);
  });
  if (!seen) return fail(seen.error());
  return loader;
}

Result<JobBlock> readBlock(const Value& value) {
  // The enumerators number the entries of kFields, since the callback receives a field by its
  // index. Both lists must keep the same order.
  enum Field : std::size_t { page, addr, file };
  static constexpr std::array<std::string_view, 3> kFields = {"page", "addr", "file"};
  JobBlock block;
  auto seen = json::readFields(value, kFields, UnknownKeys::refuse, [&](std::size_t field, const Value& v) -> Status {
    switch (field) {
      case page:
        // An explicit null means the same as leaving the key out: the block belongs to the fixed
        // region.
        if (v.kind == Value::Kind::null) return {};
        return json::store(json::asInteger<std::uint32_t>(v), block.page);
      case addr: return json::store(json::asInteger<std::uint16_t>(v), block.addr);
      default: return json::store(json::asString(v), block.file);
    }
  });
  if (!seen) return fail(seen.error());
  // Only page may be left out. Without this check a missing addr would pass as address 0.
  if (auto s = json::requireFields(*seen, {addr, file}); !s) return fail(s.error());
  return block;
}

Result<JobDocument> readDocument(const Value& value) {
  enum Field : std::size_t { format, org, entry, name, loader, blocks };
  // Must match the order of the Field enumerators above, which the switch uses to tell the keys
  // apart.
  static constexpr std::array<std::string_view, 6> kFields = {"format", "org", "entry", "name", "loader", "blocks"};
  JobDocument job;
  auto seen = json::readFields(value, kFields, UnknownKeys::refuse, [&](std::size_t field, const Value& v) -> Status {
    switch (field) {
      case format: return json::store(readFormat(v), job.format);
      case org: return json::store(json::asInteger<std::uint16_t>(v), job.org);
      case entry: return json::store(json::asInteger<std::uint16_t>(v), job.entry);
      case name: return json::store(json::asString(v), job.name);
      case loader: return json::store(readLoader(v), job.loader);
      default: return json::store(json::list<JobBlock>(v, readBlock), job.blocks);
    }
  });
  if (!seen) return fail(seen.error());
  // A job without a name is called "program", and one without a loader object keeps both loader
  // flags on.
  if (auto s = json::requireFields(*seen, {format, org, entry, blocks}); !s) return fail(s.error());
  return job;
}

}  // namespace

std::string_view jobFormatName(JobFormat format) { return kFormatNames[static_cast<std::size_t>(format)]; }

// The whole text is parsed first, so a syntax error anywhere is reported before a wrong or missing
// field.
Result<JobDocument> parseJobDocument(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return fail(tree.error());
  return readDocument(*tree);
}

}  // namespace mvn
