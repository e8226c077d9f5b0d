#pragma once
// The linker: evaluates the relocation items of placed AsmObjects, resolves
// labels across the units of one link, encodes every fixup into the image and
// expands far calls through the paging configuration's templates.
//
// One link:
//   auto contexts = mergeObjects(sink, units);            // units placed: origin set
//   auto image = applyFixups(sink, *contexts, units, {0, 1}, &config);
// or, for one object at its own origin, linkSingleObject(sink, object).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "assembler/assembler.h"
#include "common/diagnostics.h"
#include "common/error.h"

namespace mvn {

// ---------------------------------------------------------------------------
// Label tables and relocation evaluation

struct LinkLabel {
  // Absent when the label has no value in its object. Unit-origin items have
  // already been replaced by the defining unit's placement address.
  std::optional<std::vector<RpnItem>> definition;
  std::uint32_t line = 0;
  std::optional<std::uint32_t> page;  // present for a unit placed in a switchable bank
  std::size_t unit = 0;               // the defining unit: its definition is evaluated there
};

struct LinkNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using LinkLabelTable = std::unordered_map<std::string, LinkLabel, LinkNameHash, std::equal_to<>>;

// Everything one link shares: the tables of every unit, the PUBLIC table, and
// each unit's memo of resolved names.
struct LinkState {
  struct UnitMemo {
    std::unordered_map<std::string, std::optional<std::int64_t>, LinkNameHash, std::equal_to<>> results;
    std::unordered_set<std::string, LinkNameHash, std::equal_to<>> in_progress;
  };

  DiagnosticSink* sink = nullptr;
  std::vector<LinkLabelTable> unit_tables;
  std::vector<std::vector<std::string>> unit_names;  // each table's names in object order
  LinkLabelTable public_table;
  std::vector<UnitMemo> memos;
  std::size_t depth = 0;  // nested label evaluations under way
};

// The label-resolution context of one placed unit.
struct LinkContext {
  std::shared_ptr<LinkState> state;
  std::size_t unit = 0;

  DiagnosticSink& sink() const { return *state->sink; }
  const LinkLabelTable& labels() const { return state->unit_tables[unit]; }
  const LinkLabelTable& publicLabels() const { return state->public_table; }
  LinkState::UnitMemo& memo() const { return state->memos[unit]; }
};

// "Undefined label '<name>'".
std::string undefinedLabelMessage(std::string_view name);

// Runs a relocation list. Problems (malformed list, division by 0, undefined or
// circular labels) are errors in the sink at `line` and make the value absent;
// the ErrorCode is only for failures of the sink.
Result<std::optional<std::int64_t>> evalRpn(const LinkContext& context, std::span<const RpnItem> items,
                                            std::uint32_t line);

// The value of a label: the unit's own table first, then the PUBLIC table. Each
// result is remembered; a PUBLIC label of another unit is evaluated in its
// defining unit, so the names of its definition mean what they mean there.
Result<std::optional<std::int64_t>> resolveLabel(const LinkContext& context, std::string_view name,
                                                 std::uint32_t line);

// A copy of `items` with every unit-origin item replaced by `address`.
std::vector<RpnItem> substituteUnitOrigin(std::span<const RpnItem> items, std::int64_t address);

// ---------------------------------------------------------------------------
// Object merging

// The units must be placed (origin present; an absent one counts as 0). Returns
// one context per unit, in unit order, after resolving every label and EXTERN of
// every unit once, so that undefined, circular and duplicate names are reported.
Result<std::vector<LinkContext>> mergeObjects(DiagnosticSink& sink, std::span<const AsmObject> units);

// ---------------------------------------------------------------------------
// Far-call templates

enum class FarSlotKind : std::uint8_t {
  target_page = 0,
  target_page_hi = 1,
  target_addr = 2,
  caller_page = 3,
  mmu_switch_addr = 4,
};

// "target_page", "target_page_hi", "target_addr", "caller_page", "mmu_switch_addr".
std::string_view farSlotName(FarSlotKind kind);
// 1 or 2 bytes.
std::size_t farSlotWidth(FarSlotKind kind);

struct FarSlot {
  std::uint32_t offset = 0;  // from the template's first byte
  FarSlotKind kind = FarSlotKind::target_page;

  friend bool operator==(const FarSlot&, const FarSlot&) = default;
};

struct FarTemplate {
  std::vector<std::uint8_t> bytes;  // assembled with the probe values
  std::vector<FarSlot> slots;       // in slot-kind order
};

// The text assembled to analyse a template (numbers in decimal).
std::string farCallTemplateSource(std::int64_t origin, std::int64_t targetPage, std::int64_t targetPageHi,
                                  std::int64_t targetAddr, std::int64_t callerPage, std::string_view mmuLabel,
                                  std::int64_t mmuAddr, std::string_view templateText);

// Assembles and links `source` alone; TemplateAssembleError on any error.
Result<std::vector<std::uint8_t>> assembleTemplate(std::string_view source, bool z80n);

// Finds where the template's values land by assembling it with probe values and
// once per value with that value complemented. Fails with TemplateAssembleError,
// TemplateSizeMismatch or TemplateSlotShapeMismatch.
Result<FarTemplate> fillTemplateSlots(std::string_view templateText, std::int64_t origin, std::string_view mmuLabel,
                                      std::int64_t mmuAddress, bool symbolForm, bool z80n);

// ---------------------------------------------------------------------------
// Paging configuration

inline constexpr std::size_t kPagingConfigFileLimit = 1048576;

struct BankSpec {
  std::uint32_t id = 0;
  std::int64_t address = 0;
  std::int64_t size = 0;

  friend bool operator==(const BankSpec&, const BankSpec&) = default;
};

struct AddressRange {
  std::int64_t start = 0;
  std::int64_t length = 0;

  friend bool operator==(const AddressRange&, const AddressRange&) = default;
};

struct PagingConfig {
  std::vector<std::string> requires_files;
  AddressRange window;
  std::vector<BankSpec> banks;
  std::string mmu_switch_label;  // fills the mmu_switch_addr slots
  std::optional<FarTemplate> call_far;
  std::optional<FarTemplate> jp_far;
  std::optional<AddressRange> fixed_region;
  std::vector<BankSpec> fixed_banks;
  std::uint32_t default_page = 0;
  bool relax_same_page = false;
};

struct PagingLoadResult {
  PagingConfig config;
  // The assembled embedded mmu_switch routine when there is one; linked with the
  // program by the split build.
  std::vector<AsmObject> template_objects;
};

// Reads "<arch dir>/<arch>/paging.json" (the arch folder found beside the
// compiler). Absent without error when the file cannot be read. `origin`, when
// given, replaces the embedded routine's "org".
Result<std::optional<PagingLoadResult>> loadPagingConfig(std::string_view archName,
                                                         std::optional<std::int64_t> origin);
// The same from a given arch folder.
Result<std::optional<PagingLoadResult>> loadPagingConfigFrom(std::string_view archDir, std::string_view archName,
                                                             std::optional<std::int64_t> origin);
// The same from the file's text.
Result<PagingLoadResult> parsePagingConfig(std::string_view jsonText, std::optional<std::int64_t> origin);

// Readers of one bank object and one range object, given as JSON text.
Result<BankSpec> parseBankSpec(std::string_view jsonText);
Result<AddressRange> parseAddressRange(std::string_view jsonText);

// "_" + the text after the dotted name's last "." + ".": the label prefix of a
// module's unit.
std::string moduleLabelPrefix(std::string_view moduleName);

// ---------------------------------------------------------------------------
// Fix-up pass and far-call expansion

struct LinkedImage {
  // The lowest placement of the selected units; the largest value with none.
  std::int64_t base = 0;
  std::vector<std::uint8_t> image;  // from the base to the highest unit end
};

// Lays the selected units (indexes into `units`, in processing order) into one
// zero-filled image and encodes their fixups. Problems in the program are
// diagnostics in the sink; the affected fixup's bytes stay 0.
Result<LinkedImage> applyFixups(DiagnosticSink& sink, std::span<const LinkContext> contexts,
                                std::span<const AsmObject> units, std::span<const std::size_t> selection,
                                const PagingConfig* paging);

// The bytes of fixup `fixupIndex` (a CALL FAR or JP FAR) of the context's unit;
// nothing when it is skipped after a reported diagnostic.
Result<std::optional<std::vector<std::uint8_t>>> expandFarCall(const LinkContext& context, const AsmObject& unit,
                                                               std::size_t fixupIndex, const PagingConfig* paging);

// Links one object alone at its own origin (0 without one), with no paging
// configuration.
Result<LinkedImage> linkSingleObject(DiagnosticSink& sink, const AsmObject& object);

}  // namespace mvn
