/*
 * Checks a bank layout document against the paging configuration and the names of the linked
 * units, and reads in the binary assets it lists. The checker sizes its result by bank and by
 * unit, then takes the bank entries first and the fixed-region assets after them, filling in one
 * shared result. Problems in the document go to the diagnostic sink, and the walk continues for as
 * long as the sink's status allows, so one pass can report several. A result that comes back
 * therefore does not prove that the document had no problems.
 */
#include <limits>
#include <unordered_set>

#include "common/fs.h"
#include "linker/link_messages.h"
#include "linker/linker.h"

namespace mvn {

namespace {

namespace msg = link_messages;


std::string assetPath(const BankLayout& layout, const BinAsset& asset) {
  if (!layout.dir) return asset.file;
  return *layout.dir + "/" + asset.file;
}

// The file's bytes, or nothing after reporting why they could not be read.
Result<std::optional<std::vector<std::uint8_t>>> readAsset(DiagnosticSink& sink, const BankLayout& layout,
                                                           const BinAsset& asset) {
  const std::string path = assetPath(layout, asset);
  auto text = readFile(path, kBinAssetFileLimit);
  if (!text) {
    // Only a failing status from the sink becomes an error here. An unreadable file gives a
    // successful but empty optional, which callers skip, while a file of zero bytes still gives a
    // vector.
    if (auto s = reportLayoutProblem(sink, layout, msg::assetUnreadable(path, errorName(text.error()))); !s) return fail(s.error());
    return std::optional<std::vector<std::uint8_t>>{};
  }
  return std::optional<std::vector<std::uint8_t>>{std::vector<std::uint8_t>(text->begin(), text->end())};
}

// Document and configuration numbers may be anywhere in 64 bits: sums are taken wide.
using Wide = __int128;

// Clamps instead of wrapping, so a default length worked out from an extreme address keeps its
// sign.
std::int64_t saturated(Wide v) {
  constexpr auto lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
  return v < lo ? lo : v > hi ? hi : static_cast<std::int64_t>(v);
}

// The end is exclusive: 256 bytes at 0xFF00 just fit a range of 0x4000 from 0xC000, and 257 do
// not. Zero bytes fit even at the very end of the range.
bool fitsRange(std::int64_t addr, std::size_t n, std::int64_t start, std::int64_t length) {
  return addr >= start && Wide{addr} + static_cast<Wide>(n) <= Wide{start} + length;
}

// Holds references to its inputs, which must outlive it, and serves for one run, since `run` moves
// the result out.
class DocumentCheck {
 public:
  DocumentCheck(DiagnosticSink& sink, const BankLayout& layout, const PagingConfig& config,
                std::span<const std::string> unitNames)
      : sink_(sink), layout_(layout), config_(config), names_(unitNames) {
    // Exclusions and overrides are indexed by a bank's position in the configuration, not by its
    // id; pins are indexed by unit position.
    const std::size_t banks = config.banks.size();
    out_.excluded.assign(banks, false);
    out_.address_override.assign(banks, std::nullopt);
    out_.length_override.assign(banks, std::nullopt);
    out_.pin.assign(unitNames.size(), std::nullopt);
    for (std::size_t b = 0; b < banks; ++b)
      if (config.banks[b].id == config.default_page) {
        out_.default_page_bank = b;
        break;
      }
  }

  Result<BankLayoutChecks> run() {
    if (!layout_.present) return std::move(out_);
    for (const auto& entry : layout_.banks)
      if (auto s = bankEntry(entry); !s) return fail(s.error());
    for (const auto& asset : layout_.bin_assets)
      if (auto s = fixedAsset(asset); !s) return fail(s.error());
    return std::move(out_);
  }

 private:
  Status bankEntry(const BankLayoutBank& entry) {
    // The id is recorded before the lookup, so a repeated unknown id is reported as a repeat. The
    // contents of a second entry are not looked at.
    if (!seenIds_.insert(entry.id).second) return reportLayoutProblem(sink_, layout_, msg::bankIdTwice(entry.id));
    std::size_t b = 0;
    while (b < config_.banks.size() && config_.banks[b].id != entry.id) ++b;
    if (b == config_.banks.size()) return reportLayoutProblem(sink_, layout_, msg::unknownBankId(entry.id));
    return entry.exclude ? excludedEntry(entry, b) : usedEntry(entry, b);
  }

  Status excludedEntry(const BankLayoutBank& entry, std::size_t b) {
    if (entry.address || entry.length) return reportLayoutProblem(sink_, layout_, msg::excludeWithRange(entry.id));
    if (!entry.modules.empty() || !entry.bin_assets.empty()) return reportLayoutProblem(sink_, layout_, msg::excludeWithContents(entry.id));
    // Both sides are positions in the configuration, since the constructor has already turned the
    // default page's id into one.
    if (out_.default_page_bank == b) return reportLayoutProblem(sink_, layout_, msg::excludeDefaultPage(entry.id));
    out_.excluded[b] = true;
    return {};
  }

  Status usedEntry(const BankLayoutBank& entry, std::size_t b) {
    const BankSpec& bank = config_.banks[b];
    const std::int64_t address = entry.address.value_or(bank.address);
    const Wide bankEnd = Wide{bank.address} + bank.size;
    // Without a length, the range runs from the address to the end of the bank: address 50000 in a
    // bank of 16384 bytes at 49152 gives 15536.
    const std::int64_t length = entry.length.value_or(saturated(bankEnd - address));
    const bool inRange = address >= bank.address && length >= 1 && Wide{address} + length <= bankEnd;
    // Returning here also skips the entry's modules and assets, which would have no valid range to
    // go into.
    if (!inRange) return reportLayoutProblem(sink_, layout_, msg::bankRangeOutside(entry.id, address, length, bank.size, bank.address));
    // Giving either value stores both, so an address override is paired with its length.
    if (entry.address || entry.length) {
      out_.address_override[b] = address;
      out_.length_override[b] = length;
    }
    for (const auto& name : entry.modules)
      if (auto s = pinModule(name, b); !s) return s;
    for (const auto& asset : entry.bin_assets) {
      auto bytes = readAsset(sink_, layout_, asset);
      if (!bytes) return fail(bytes.error());
      if (!*bytes) continue;
      const std::size_t n = (*bytes)->size();
      // Assets are held to the entry's narrowed range, not to the whole bank.
      if (!fitsRange(asset.addr, n, address, length)) {
        if (auto s = reportLayoutProblem(sink_, layout_, msg::assetOutsideBank(asset.file, n, asset.addr, entry.id, length, address)); !s)
          return s;
        continue;
      }
      // The block carries the bank's id as its page, whereas the result's vectors use the position
      // `b`.
      out_.asset_blocks.push_back(PlacedBlock{std::move(**bytes), entry.id, asset.addr});
    }
    return {};
  }

  Status pinModule(const std::string& name, std::size_t b) {
    // Remembered before the lookup, so a repeat is a repeat even when the first naming was refused.
    if (!seenModules_.insert(name).second) return reportLayoutProblem(sink_, layout_, msg::moduleNamedTwice(name));
    for (std::size_t u = 0; u < names_.size(); ++u) {
      if (names_[u] != name) continue;
      // Unit 0 is the main unit and may not be pinned to a bank.
      if (u == 0) return reportLayoutProblem(sink_, layout_, msg::mainUnitPinned(name));
      out_.pin[u] = b;
      return {};
    }
    return reportLayoutProblem(sink_, layout_, msg::unknownModule(name));
  }

  Status fixedAsset(const BinAsset& asset) {
    // Tested before reading, so without a fixed region the file is not opened.
    if (!config_.fixed_region) return reportLayoutProblem(sink_, layout_, msg::assetNeedsFixedRegion(asset.file));
    auto bytes = readAsset(sink_, layout_, asset);
    if (!bytes) return fail(bytes.error());
    if (!*bytes) return {};
    const std::size_t n = (*bytes)->size();
    const AddressRange& region = *config_.fixed_region;
    if (!fitsRange(asset.addr, n, region.start, region.length))
      return reportLayoutProblem(sink_, layout_, msg::assetOutsideFixedRegion(asset.file, n, asset.addr, region.length, region.start));
    // A block without a page is a fixed one.
    out_.asset_blocks.push_back(PlacedBlock{std::move(**bytes), std::nullopt, asset.addr});
    return {};
  }

  DiagnosticSink& sink_;
  const BankLayout& layout_;
  const PagingConfig& config_;
  std::span<const std::string> names_;
  BankLayoutChecks out_;
  std::unordered_set<std::uint32_t> seenIds_;
  std::unordered_set<std::string> seenModules_;
};

}  // namespace

// Problems are reported against the document as a whole, hence the zero position; a layout without
// a path is named by its command-line option.
Status reportLayoutProblem(DiagnosticSink& sink, const BankLayout& layout, std::string_view text) {
  return sink.error(layout.path.value_or(std::string("--bank-layout")), SourcePos{0, 0, 0, 0}, text);
}

Result<BankLayoutChecks> checkBankLayout(DiagnosticSink& sink, const BankLayout& layout, const PagingConfig& config,
                                         std::span<const std::string> unitNames) {
  return DocumentCheck(sink, layout, config, unitNames).run();
}

}  // namespace mvn
