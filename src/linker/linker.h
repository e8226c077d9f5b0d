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
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "assembler/assembler.h"
#include "common/compile_options.h"
#include "common/diagnostics.h"
#include "common/error.h"
#include "common/image_layout.h"
#include "common/resources.h"
#include "common/text.h"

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

using LinkLabelTable = std::unordered_map<std::string, LinkLabel, TextHash, std::equal_to<>>;

// Everything one link shares: the tables of every unit, the PUBLIC table, and
// each unit's memo of resolved names.
struct LinkState {
  struct UnitMemo {
    std::unordered_map<std::string, std::optional<std::int64_t>, TextHash, std::equal_to<>> results;
    std::unordered_set<std::string, TextHash, std::equal_to<>> in_progress;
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

// ---------------------------------------------------------------------------
// Memory map and debug addresses of one assembled unit

// One line "XXXX: name" per defined address label of the unit's global scope
// (debug labels left out), sorted, joined by "\n".
std::string formatMemoryMap(const AsmLabelState& labels);

using OptionalAddress = std::optional<std::uint16_t>;

struct DebugStatement {
  std::string kind = "normal";
  std::optional<std::uint64_t> callable_index;
  std::uint32_t index = 0;
  std::uint32_t file_index = 0;
  std::uint32_t start_line = 0, start_column = 0, end_line = 0, end_column = 0;
  std::optional<std::uint32_t> partition;
};

struct DebugCallable {
  std::string label;  // the callable's assembly label, the base of its debug labels
  std::string name;
  std::string kind;
  std::string convention;
  std::int64_t return_slot_offset = 0;
  std::int64_t arg_bytes = 0;
  std::optional<std::string> return_type;
  std::uint32_t file_index = 0;
  std::uint32_t line = 0;
  std::optional<std::uint32_t> partition;
};

struct DebugCallSite {
  std::optional<std::uint64_t> caller_index;
  std::optional<std::uint64_t> callee_index;
  std::string kind;
  std::string callee_label;  // the called routine's assembly label, when the call names one
  std::uint32_t number = 0;
  std::optional<std::uint32_t> statement_index;
  std::optional<std::uint32_t> partition;
};

struct DebugVariable {
  std::string name;
  std::string display_name;
  std::optional<std::string> type;
  std::string kind;
  std::optional<std::uint64_t> scope;
  std::string label;  // globals only: where the variable lives
  std::int64_t ix_offset = 0;
  bool frame_location = false;
  std::optional<std::string> element_type;
  std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> dimensions;
  std::uint32_t file_index = 0;
  std::uint32_t line = 0;
  std::optional<std::uint32_t> bank;
  std::optional<std::uint16_t> absolute_address;
  bool by_ref = false;
  bool is_array = false;
};

// The debug records one compile gathers.
struct DebugInfo {
  std::vector<std::string> files;
  std::vector<DebugStatement> statements;
  std::vector<DebugCallable> callables;
  std::vector<DebugCallSite> call_sites;
  std::vector<DebugVariable> variables;
  std::string prefix;  // put in front of statement and call-site labels
};

// Entry, body start, epilogue start, exit, end.
struct CallableAddresses {
  OptionalAddress entry, body, epilogue, exit, end;
};

// The address of a defined label whose value is a number; names that are not
// temporary labels and do not begin with "." are qualified first.
OptionalAddress lookupLabelAddress(const AsmLabelState& labels, std::string_view name);

struct AssembledUnit;
// Fills the unit's callback address and, with debug records, the address of each.
void resolveUnitDebugAddresses(const AsmLabelState& labels, const std::optional<DebugInfo>& debug, AssembledUnit& out);

// ---------------------------------------------------------------------------
// Split-modules build
//
// The compile of a unit to assembly is the front end's; the split build reaches
// it only through SplitFrontEnd, so that it can be driven with assembly units
// written by hand.

struct CrossModuleAccess {
  std::string label;  // the accessed variable's assembly label
  std::string name;
  std::uint32_t line = 0;
};

struct ModuleCompileContext {
  std::string module_name;
  std::vector<std::string> module_runtime_files;
  std::vector<std::string> paging_requires;
  std::vector<std::string> module_runtime_labels;
  std::vector<std::string> export_labels;
  std::string own_prefix;
  std::vector<std::string> module_prefixes;
  bool cross_module_check = false;
  bool record_cross_module_accesses = false;
  bool module_unit = false;
  bool split_build = false;
  bool print_used = false;
  bool local_array_bounds_used = false;
};

// What the compile of one unit hands back.
struct UnitCompileResult {
  std::string assembly;
  std::vector<std::string> lines;  // rendered diagnostics
  bool has_errors = false;
  std::optional<DebugInfo> debug;
  std::vector<std::string> required_files;  // sorted
  std::vector<std::string> used_labels;     // sorted
  std::vector<std::string> export_labels;   // sorted: what the main unit must make PUBLIC
  std::vector<CrossModuleAccess> accesses;
  bool print_used = false;
  bool local_array_bounds_used = false;
};

struct ModuleSource {
  std::string name;  // dotted, as USE names it
  std::string path;
};

// The modules the main program uses, as a preprocessing of it finds them.
struct ModuleList {
  std::vector<ModuleSource> modules;
  std::vector<std::string> lines;  // the preprocessor's rendered diagnostics
  bool has_errors = false;
};

// The modules the main program USEs, from one preprocessing of it with a fresh
// context; the preprocessed text itself is dropped.
Result<ModuleList> listUsedModules(std::string_view text, std::string_view path, const CompileOptions& options);

struct MergedDebugTables;

// list_modules is listUsedModules unless a caller puts another in its place.
struct SplitFrontEnd {
  std::function<Result<ModuleList>(std::string_view text, std::string_view path, const CompileOptions& options)>
      list_modules = listUsedModules;
  std::function<Result<UnitCompileResult>(std::string_view text, std::string_view path, const CompileOptions& options,
                                          const ModuleCompileContext& context, const ArchTable& archTable)>
      compile_to_asm;
  // With -d: renders the sidecar from the joined tables, the partition images
  // joined in partition order, and the paging configuration as the code-bank
  // description when any unit is paged (null otherwise).
  std::function<Result<std::string>(const MergedDebugTables& tables, std::span<const std::uint8_t> image,
                                    std::string_view arch, const PagingConfig* codeBank)>
      write_debug_sidecar;
  std::string arch_dir;  // where "<arch>/paging.json" lies; empty: the arch folder beside the compiler
};

inline constexpr std::size_t kModuleFileLimit = 4194304;
inline constexpr std::size_t kBinAssetFileLimit = 1048576;
inline constexpr std::int64_t kDefaultMainAddress = 32768;

struct ModuleUnit {
  std::string name;  // empty for the main program
  std::string file;
  std::string assembly;
  std::vector<CrossModuleAccess> accesses;
  std::optional<DebugInfo> debug;
};

struct FarCallSizing {
  std::uint64_t call_far_size = 16;
  std::uint64_t jp_far_size = 8;
  std::vector<std::string> same_bank_prefixes;
};

struct AssembledUnit {
  AsmObject object;
  std::string memory_map;
  std::vector<OptionalAddress> statement_addresses;
  std::vector<CallableAddresses> callable_addresses;
  std::vector<OptionalAddress> call_site_addresses;
  std::vector<OptionalAddress> variable_addresses;  // absent for a variable without a label
  OptionalAddress callback_address;
};

// Assembles one unit, at `placement` when given ("org <placement>" in front of
// its text). Diagnostics of both passes go to `sink`.
Result<AssembledUnit> assembleUnit(DiagnosticSink& sink, const ModuleUnit& unit, std::optional<std::int64_t> placement,
                                   const CompileOptions& options, const FarCallSizing& sizing,
                                   const ArchTable& archTable);

struct SharedVariablePair {
  std::size_t referencing = 0;
  std::size_t owning = 0;  // a module unit, never 0
  CrossModuleAccess access;
};

// For every access of every unit, the first other module unit whose label
// prefix begins the accessed label.
std::vector<SharedVariablePair> findSharedVariables(std::span<const ModuleUnit> units);

// What the bank layout document decides, indexed like the configuration's banks
// (the pins like the units).
struct BankLayoutChecks {
  std::vector<bool> excluded;
  std::vector<std::optional<std::int64_t>> address_override;
  std::vector<std::optional<std::int64_t>> length_override;
  std::vector<std::optional<std::size_t>> pin;
  std::vector<PlacedBlock> asset_blocks;
  std::optional<std::size_t> default_page_bank;
};

// A problem of the --bank-layout document: the layout file's, which has no line
// numbers to give (the option's name when no file is known).
Status reportLayoutProblem(DiagnosticSink& sink, const BankLayout& layout, std::string_view text);

// Checks the document against the configuration; every problem is an error in
// the sink. `unitNames` are the units' names, the main program's (empty) first.
Result<BankLayoutChecks> checkBankLayout(DiagnosticSink& sink, const BankLayout& layout, const PagingConfig& config,
                                         std::span<const std::string> unitNames);

struct BankItem {
  std::string name;
  std::int64_t size = 0;

  friend bool operator==(const BankItem&, const BankItem&) = default;
};

struct BankContent {
  std::vector<BankItem> items;
  std::int64_t total = 0;
};

struct PackCandidate {
  std::string name;
  std::int64_t size = 0;
};

struct PackBin {
  std::vector<BankItem> items;
  std::int64_t used = 0;
};

// Union-find join with path compression: b's root becomes the parent of a's.
void joinUnitGroups(std::span<std::int64_t> parent, std::size_t count, std::size_t a, std::size_t b);

// First-fit decreasing; DoesNotFit when a candidate exceeds the capacity.
Result<std::vector<PackBin>> packBanks(std::span<const PackCandidate> candidates, std::int64_t capacity);

// The bin with every item that names a group replaced by the group's members.
BankContent expandBinToUnits(const PackBin& bin, std::span<const ModuleUnit> units, std::span<const std::int64_t> sizes,
                             const std::unordered_map<std::string, std::vector<std::size_t>>& groupMembers);

// One content per bank of the configuration. Problems are errors in the sink;
// a free group larger than a bank fails with DoesNotFit.
Result<std::vector<BankContent>> assignBanks(DiagnosticSink& sink, std::span<const ModuleUnit> units,
                                             std::span<const std::int64_t> sizes,
                                             std::span<const SharedVariablePair> pairs,
                                             const BankLayoutChecks& checks, const PagingConfig& config);

struct PlacedUnit {
  ModuleUnit unit;
  std::int64_t address = 0;
  std::int64_t size = 0;
  std::uint32_t page = 0;
  bool paged = false;
};

// One placed unit's records and the addresses its final assembly resolved (the
// object itself has gone to the link).
struct UnitDebugRecord {
  DebugInfo debug;
  AssembledUnit addresses;
  std::uint32_t page = 0;
  bool paged = false;
};

struct MergedDebugTables {
  std::vector<std::string> files;
  std::vector<DebugStatement> statements;
  std::vector<OptionalAddress> statement_addresses;
  std::vector<DebugCallable> callables;
  std::vector<CallableAddresses> callable_addresses;
  std::vector<DebugCallSite> call_sites;
  std::vector<OptionalAddress> call_site_addresses;
  std::vector<DebugVariable> variables;
  std::vector<OptionalAddress> variable_addresses;
  OptionalAddress main_baseline;  // ".core.__CALL_BACK__" of the unpaged unit
};

// Joins the units' tables, renumbering statements and callables and marking each
// record with its unit's bank.
MergedDebugTables mergeUnitDebugTables(std::span<const UnitDebugRecord> units);

struct BankLayoutResult {
  std::vector<PlacedUnit> placed_units;  // main program first
  std::vector<AsmObject> objects;        // main, modules in placement order, templates
  PagingConfig paging;
  std::string memory_map;
  std::vector<std::string> diagnostic_lines;
  std::vector<PlacedBlock> asset_blocks;
  MergedDebugTables debug_tables;
  bool has_errors = false;
};

// Compiles the main program and every module it uses as units of their own and
// places them in the fixed region and the banks. ArchHasNoPagingConfig when the
// architecture has no paging configuration.
Result<BankLayoutResult> layoutBanks(std::string_view text, std::string_view path, const CompileOptions& options,
                                     const SplitFrontEnd& frontEnd);

// The whole split build: the layout, one link over all objects, one block per
// page, and with -d the sidecar through the front end's writer (NotBuiltYet
// without one).
Result<BankedBuildResult> buildSplitModules(std::string_view text, std::string_view path,
                                            const CompileOptions& options, const SplitFrontEnd& frontEnd);

}  // namespace mvn
