/*
 * Builds a program whose modules are compiled separately and placed in memory banks. Layout
 * compiles every unit, measures it, assigns modules to banks, measures again with the bank
 * neighbours known and then assembles each unit at its final address; buildSplitModules links the
 * resulting objects into one image per page. Unit 0 is the main program throughout, and it must be
 * placed first because an embedded bank-switch routine goes directly behind it. Problems in the
 * user's program collect in a sink and come back as lines with has_errors set, while a failed
 * Result stops the work.
 */
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "common/fs.h"
#include "common/text.h"
#include "linker/link_messages.h"
#include "linker/link_report.h"
#include "linker/linker.h"
#include "preprocessor/preprocessor.h"

namespace mvn {

namespace {

namespace msg = link_messages;

// Accepts both separators, so "src/main.bas" gives "src". A bare file name gives an empty string.
std::string directoryOf(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

AsmIncludeSettings includeSettings(const ArchTable& table, const CompileOptions& options) {
  AsmIncludeSettings s;
  s.lib_root = table.lib_root;
  s.arch = options.arch;
  s.include_dirs = options.include_dirs;
  if (!table.names.empty()) s.arch_names = table.names;
  s.inherits = table.inherits;
  s.user_module_dir = options.user_module_dir;
  s.module_root = table.module_root;
  s.module_dirs = options.module_dirs;
  return s;
}

std::vector<std::string> nonEmptyLines(std::string_view text) {
  std::vector<std::string> out;
  for (auto line : split(text, '\n', true))
    if (!line.empty()) out.emplace_back(line);
  return out;
}

// "XX::" in front of a map line: the bank id in upper-case hexadecimal, two digits at least.
std::string pageQualified(std::uint32_t id, std::string_view line) { return fmt::format("{:02X}::{}", id, line); }

// Reads the hexadecimal digits before the first colon, so "8000: start" gives 32768. A line
// without a colon, with nothing before it or with another character there has no address.
std::optional<std::int64_t> mapLineAddress(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::int64_t value = 0;
  for (char c : line.substr(0, colon)) {
    const int d = digitValue(c, 16);
    // The limit is tested before the multiplication, so value stays below 2 to the 45th and cannot
    // overflow however many digits follow.
    if (d < 0 || value > (std::int64_t{1} << 40)) return std::nullopt;
    value = value * 16 + d;
  }
  return value;
}

// Ends are exclusive: 0 to 10 and 10 to 20 touch without overlapping.
bool overlaps(std::int64_t a, std::int64_t aEnd, std::int64_t b, std::int64_t bEnd) { return a < bEnd && b < aEnd; }

// Configuration numbers may lie anywhere in 64 bits; sums of them wrap instead
// of overflowing, and the range tests that use them are taken wide.
constexpr std::int64_t kMemoryEnd = 0x10000;

// Signed overflow is undefined in C++, so the sum is taken in unsigned arithmetic, where wrapping
// is defined.
std::int64_t wrappingAdd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// Good for a single run, since run() moves the result and other members out. It keeps views and
// references to its arguments, which must outlive it.
class Layout {
 public:
  Layout(std::string_view text, std::string_view path, const CompileOptions& options, const SplitFrontEnd& frontEnd)
      : text_(text), path_(path), options_(options), frontEnd_(frontEnd) {}

  Result<BankLayoutResult> run() {
    if (!frontEnd_.list_modules || !frontEnd_.compile_to_asm) return fail(ErrorCode::NotBuiltYet);
    auto table = loadArchTable(options_);
    if (!table) return fail(table.error());
    table_ = std::move(*table);
    // The main program's size is not known yet, so an embedded switch is assembled at its own org.
    // This load supplies template sizes and bank data; its objects are dropped, and
    // reloadAndCheckWindow makes the ones that are linked.
    auto paging = loadPaging(std::nullopt);
    if (!paging) return fail(paging.error());
    sizingConfig_ = std::move(paging->config);

    auto compiled = compileUnits();
    if (!compiled) return fail(compiled.error());
    // Compile messages are already in result_ as lines, so the result goes back as it stands
    // instead of through endWithErrors, which formats the sink.
    if (result_.has_errors) return std::move(result_);
    pairs_ = findSharedVariables(units_);

    if (auto s = firstSizingPass(); !s) return fail(s.error());
    if (sink_.hasErrors()) return endWithErrors();
    std::vector<std::string> names;
    for (const auto& u : units_) names.push_back(u.name);
    auto checks = checkBankLayout(sink_, options_.bank_layout, sizingConfig_, names);
    if (!checks) return fail(checks.error());
    checks_ = std::move(*checks);
    if (sink_.hasErrors()) return endWithErrors();
    auto contents = assignBanks(sink_, units_, sizes_, pairs_, checks_, sizingConfig_);
    if (!contents) return fail(contents.error());
    contents_ = std::move(*contents);
    // Problems before the packing end the layout here; a shortage of banks, found
    // by the packing itself, still lets the placement checks report theirs.
    if (sink_.hasErrors() && sink_.diagnostics().back().text != msg::kNeedsMoreBanks) return endWithErrors();

    if (auto s = place(); !s) return fail(s.error());
    return finish();
  }

 private:
  // Turns a missing configuration into an error, because a split build cannot assign banks without
  // one.
  Result<PagingLoadResult> loadPaging(std::optional<std::int64_t> origin) {
    const std::string dir = frontEnd_.arch_dir.empty() ? findResourceDir("arch") : frontEnd_.arch_dir;
    auto loaded = loadPagingConfigFrom(dir, options_.arch, origin);
    if (!loaded) return fail(loaded.error());
    if (!*loaded) return fail(ErrorCode::ArchHasNoPagingConfig);
    return std::move(**loaded);
  }

  void append(const std::vector<std::string>& lines) {
    result_.diagnostic_lines.insert(result_.diagnostic_lines.end(), lines.begin(), lines.end());
  }

  ModuleCompileContext baseContext() const {
    ModuleCompileContext c;
    c.paging_requires = sizingConfig_.requires_files;
    c.module_prefixes = prefixes_;
    c.cross_module_check = true;
    c.record_cross_module_accesses = true;
    c.split_build = true;
    return c;
  }

  // Modules are compiled before the main program because the main program's context takes the
  // runtime files, labels and flags gathered from them. An error in the source sets has_errors and
  // still returns success, so the caller has to test the flag.
  Status compileUnits() {
    auto modules = frontEnd_.list_modules(text_, path_, options_);
    if (!modules) return fail(modules.error());
    if (modules->has_errors) {
      append(modules->lines);
      result_.has_errors = true;
      return {};
    }
    // The prefixes of all modules must be known before the first is compiled, since baseContext
    // hands the whole list to every unit.
    for (const auto& m : modules->modules) prefixes_.push_back(moduleLabelPrefix(m.name));

    // Sets drop what several modules ask for in common and give the main program's lists a sorted
    // order.
    std::set<std::string> files, labels, exports;
    bool printUsed = false, boundsUsed = false;
    std::vector<ModuleUnit> modulesUnits;
    CompileOptions moduleOptions = options_;
    // Modules are compiled at level 1 whatever the options say; the main program below gets the
    // caller's own options.
    moduleOptions.optimization_level = 1;
    for (std::size_t i = 0; i < modules->modules.size(); ++i) {
      const ModuleSource& m = modules->modules[i];
      auto source = readFile(m.path, kModuleFileLimit);
      if (!source) return fail(source.error());
      ModuleCompileContext context = baseContext();
      context.module_name = m.name;
      context.own_prefix = prefixes_[i];
      context.module_unit = true;
      auto compiled = frontEnd_.compile_to_asm(*source, m.path, moduleOptions, context, table_);
      if (!compiled) return fail(compiled.error());
      append(compiled->lines);
      if (compiled->has_errors) {
        result_.has_errors = true;
        return {};
      }
      files.insert(compiled->required_files.begin(), compiled->required_files.end());
      labels.insert(compiled->used_labels.begin(), compiled->used_labels.end());
      exports.insert(compiled->export_labels.begin(), compiled->export_labels.end());
      printUsed = printUsed || compiled->print_used;
      boundsUsed = boundsUsed || compiled->local_array_bounds_used;
      modulesUnits.push_back(ModuleUnit{m.name, m.path, std::move(compiled->assembly), std::move(compiled->accesses),
                                        std::move(compiled->debug)});
    }
    files.insert(sizingConfig_.requires_files.begin(), sizingConfig_.requires_files.end());

    ModuleCompileContext context = baseContext();
    context.module_runtime_files.assign(files.begin(), files.end());
    context.module_runtime_labels.assign(labels.begin(), labels.end());
    context.export_labels.assign(exports.begin(), exports.end());
    context.print_used = printUsed;
    context.local_array_bounds_used = boundsUsed;
    auto main = frontEnd_.compile_to_asm(text_, path_, options_, context, table_);
    if (!main) return fail(main.error());
    append(main->lines);
    if (main->has_errors) {
      result_.has_errors = true;
      return {};
    }
    // The main program goes in first, under an empty name. Unit 0 and the empty name are how later
    // steps recognise it.
    units_.push_back(ModuleUnit{"", std::string(path_), std::move(main->assembly), std::move(main->accesses),
                                std::move(main->debug)});
    for (auto& u : modulesUnits) units_.push_back(std::move(u));
    return {};
  }

  // A template that is absent leaves the corresponding size at its default.
  FarCallSizing baseSizing() const {
    FarCallSizing s;
    if (sizingConfig_.call_far) s.call_far_size = sizingConfig_.call_far->bytes.size();
    if (sizingConfig_.jp_far) s.jp_far_size = sizingConfig_.jp_far->bytes.size();
    return s;
  }

  // The main program gets no extra ORG line from assembleUnit. Modules have no address yet and are
  // measured at 0.
  std::optional<std::int64_t> sizingPlacement(std::size_t u) const {
    return u == 0 ? std::nullopt : std::optional<std::int64_t>(0);
  }

  Status firstSizingPass() {
    const FarCallSizing sizing = baseSizing();
    for (std::size_t u = 0; u < units_.size(); ++u) {
      auto assembled = assembleUnit(sink_, units_[u], sizingPlacement(u), options_, sizing, table_);
      if (!assembled) return fail(assembled.error());
      sizes_.push_back(static_cast<std::int64_t>(assembled->object.unit_size));
    }
    return {};
  }

  Result<BankLayoutResult> endWithErrors() {
    append(formatDiagnostics(path_, sink_));
    result_.has_errors = true;
    return std::move(result_);
  }

  // The search starts at 1, which leaves 0 free to mean that no module has this name.
  std::size_t unitNamed(std::string_view name) const {
    for (std::size_t u = 1; u < units_.size(); ++u)
      if (units_[u].name == name) return u;
    return 0;
  }

  // Measures again with the settings the final placement will use. With relax_same_page, each
  // module also gets the label prefixes of all modules in its bank, its own included. Since these
  // can change a size, placement has to compare against these figures, not those the packing used.
  Status secondSizingPass() {
    sizing_.assign(units_.size(), baseSizing());
    if (sizingConfig_.relax_same_page) {
      for (const auto& content : contents_) {
        std::vector<std::string> prefixes;
        for (const auto& item : content.items) prefixes.push_back(moduleLabelPrefix(item.name));
        for (const auto& item : content.items)
          if (const std::size_t u = unitNamed(item.name); u != 0) sizing_[u].same_bank_prefixes = prefixes;
      }
    }
    for (std::size_t u = 0; u < units_.size(); ++u) {
      auto assembled = assembleUnit(sink_, units_[u], sizingPlacement(u), options_, sizing_[u], table_);
      if (!assembled) return fail(assembled.error());
      sizes_[u] = static_cast<std::int64_t>(assembled->object.unit_size);
    }
    return {};
  }

  // A unit that lands elsewhere, or grows, when assembled at its address would
  // overwrite its neighbours.
  Status checkPlacement(std::size_t u, const AsmObject& object, std::int64_t address) {
    const auto origin = static_cast<std::int64_t>(object.origin.value_or(0));
    const auto size = static_cast<std::int64_t>(object.unit_size);
    // A smaller unit is accepted because its neighbours were laid out by the measured size. With
    // 300 bytes measured, 290 at the right address pass and 310 are reported. An object without an
    // origin counts as starting at 0.
    if (origin == address && size <= sizes_[u]) return {};
    const std::string name = u == 0 ? std::string(msg::kMainProgramName) : units_[u].name;
    return report(sink_, msg::unitMovedWhenPlaced(name, address, sizes_[u], origin, size));
  }

  // Keeps objects, placed_units and debugRecords_ in the same order. The unit is copied, not
  // moved, because unitNamed still needs its name. The recorded size is the measured one, which is
  // also what placeModules advances by.
  void addPlaced(std::size_t u, AssembledUnit&& assembled, std::int64_t address, std::uint32_t page, bool paged) {
    result_.placed_units.push_back(PlacedUnit{units_[u], address, sizes_[u], page, paged});
    result_.objects.push_back(std::move(assembled.object));
    // The object has been moved out, so it is reset to an empty one before the rest of assembled
    // goes into the debug record.
    assembled.object = AsmObject{};
    UnitDebugRecord record;
    if (units_[u].debug) record.debug = *units_[u].debug;
    record.addresses = std::move(assembled);
    record.page = page;
    record.paged = paged;
    debugRecords_.push_back(std::move(record));
  }

  Status placeMain() {
    const std::int64_t address = options_.org ? *options_.org : kDefaultMainAddress;
    auto assembled = assembleUnit(sink_, units_[0], std::nullopt, options_, sizing_[0], table_);
    if (!assembled) return fail(assembled.error());
    if (auto s = checkPlacement(0, assembled->object, address); !s) return s;
    for (auto& line : nonEmptyLines(assembled->memory_map)) {
      const auto value = mapLineAddress(line);
      const BankSpec* bank = nullptr;
      // A map line inside a fixed bank is tagged with that bank, the first match winning. With
      // bank 5 at 16384 and size 16384, the line "5000: x" has address 20480 and becomes
      // "05::5000: x". Other lines, and those without an address, stay bare.
      for (const auto& b : sizingConfig_.fixed_banks)
        if (value && b.address <= *value && *value < b.address + b.size) {
          bank = &b;
          break;
        }
      mapLines_.push_back(bank ? pageQualified(bank->id, line) : line);
    }
    addPlaced(0, std::move(*assembled), address, 0, false);
    return {};
  }

  Status reloadAndCheckWindow() {
    const PlacedUnit& main = result_.placed_units.front();
    // Past the top its addresses wrap round: nothing after this could be placed.
    if (main.address + main.size > kMemoryEnd) return report(sink_, msg::mainUnitPastTop(main.address, main.size));
    // The address just past the main program becomes the switch routine's origin: a program at
    // 32768 with 1000 bytes puts it at 33768.
    auto paging = loadPaging(main.address + main.size);
    // The same routine already assembled at its own org in the first load, so a failure here comes
    // from the new address and is reported as running past the end of memory.
    if (!paging && paging.error() == ErrorCode::EmbeddedMmuSwitchAssembleError)
      return report(sink_, msg::pagingSwitchPastMemoryEnd(main.address + main.size));
    if (!paging) return fail(paging.error());
    result_.paging = std::move(paging->config);
    templates_ = std::move(paging->template_objects);
    mainExtentEnd_ = main.address + main.size;
    // The occupied range grows to cover the routines placed behind the program. One without an
    // origin is counted from the program's own start.
    for (const auto& t : templates_) {
      const auto start = t.origin ? static_cast<std::int64_t>(*t.origin) : main.address;
      mainExtentEnd_ = std::max(mainExtentEnd_, start + static_cast<std::int64_t>(t.unit_size));
    }
    const AddressRange& w = result_.paging.window;
    // Start and length may each be any 64-bit number, so the sum is taken in 128 bits, where it
    // cannot overflow.
    const __int128 windowEnd = static_cast<__int128>(w.start) + w.length;
    if (main.address < windowEnd && w.start < mainExtentEnd_)
      return report(sink_, msg::mainUnitInWindow(main.address, w.start, wrappingAdd(w.start, w.length - 1)));
    return {};
  }

  // Banks are matched by index: contents_, the configured banks and both override lists share the
  // same order.
  Status placeModules() {
    for (std::size_t b = 0; b < contents_.size(); ++b) {
      if (contents_[b].items.empty()) continue;
      const BankSpec& bank = sizingConfig_.banks[b];
      std::int64_t address = checks_.address_override[b].value_or(bank.address);
      // An overridden length counts from the address in use, otherwise the bank's own end holds
      // even if the address was moved. For a bank at 49152 with 16384 bytes and an override to
      // 50000, the end is 65536; with a length override of 1000 it is 51000.
      const __int128 end = checks_.length_override[b] ? static_cast<__int128>(address) + *checks_.length_override[b]
                                                      : static_cast<__int128>(bank.address) + bank.size;
      for (const auto& item : contents_[b].items) {
        const std::size_t u = unitNamed(item.name);
        if (u == 0) continue;
        auto assembled = assembleUnit(sink_, units_[u], address, options_, sizing_[u], table_);
        if (!assembled) return fail(assembled.error());
        if (auto s = checkPlacement(u, assembled->object, address); !s) return s;
        // buildSplitModules groups objects by this page, so it must be set before addPlaced moves
        // the object away.
        assembled->object.page = bank.id;
        for (auto& line : nonEmptyLines(assembled->memory_map)) mapLines_.push_back(pageQualified(bank.id, line));
        addPlaced(u, std::move(*assembled), address, bank.id, true);
        // Units are packed by their first sizes; one that grew since must not spill past the bank.
        if (static_cast<__int128>(address) + sizes_[u] > end)
          if (auto s = report(sink_, msg::unitPastBankEnd(units_[u].name, bank.id, address,
                                                          static_cast<std::int64_t>(end - 1)));
              !s)
            return s;
        // Advances by the measured size, not the assembled one, which may be smaller. The sum can
        // wrap with extreme configuration numbers, hence wrappingAdd.
        address = wrappingAdd(address, sizes_[u]);
      }
    }
    return {};
  }

  // Compares each asset with every placed unit and then with the assets after it, so a pair of
  // assets is reported once. Needs mainExtentEnd_, so it runs after reloadAndCheckWindow.
  Status checkAssets() {
    const auto& assets = checks_.asset_blocks;
    for (std::size_t a = 0; a < assets.size(); ++a) {
      const PlacedBlock& asset = assets[a];
      const std::int64_t start = asset.load_address;
      const std::int64_t end = start + static_cast<std::int64_t>(asset.bytes.size());
      for (std::size_t p = 0; p < result_.placed_units.size(); ++p) {
        const PlacedUnit& unit = result_.placed_units[p];
        // Equal addresses collide only in the same memory: a paged asset meets paged units of its
        // own page, an unpaged one meets units outside the banks.
        const bool sameMemory = asset.paged() ? unit.paged && unit.page == *asset.page : !unit.paged;
        // The main program's routines placed behind it are code too.
        const std::int64_t unitEnd = p == 0 ? mainExtentEnd_ : unit.address + unit.size;
        if (!sameMemory || !overlaps(start, end, unit.address, unitEnd)) continue;
        const std::string_view name = p == 0 ? msg::kMainProgramName : std::string_view(unit.unit.name);
        if (auto s = reportLayoutProblem(sink_, options_.bank_layout,
                                         msg::assetOverlapsUnit(asset.bytes.size(), start, name, unit.address, unitEnd - 1));
            !s)
          return s;
      }
      for (std::size_t o = a + 1; o < assets.size(); ++o) {
        const PlacedBlock& other = assets[o];
        if (asset.page != other.page) continue;
        const std::int64_t oStart = other.load_address;
        const std::int64_t oEnd = oStart + static_cast<std::int64_t>(other.bytes.size());
        if (!overlaps(start, end, oStart, oEnd)) continue;
        // The message names the shared bytes, last one included: assets at 100 to 199 and 150 to
        // 249 share 150 to 199.
        if (auto s = reportLayoutProblem(sink_, options_.bank_layout,
                                         msg::assetsOverlap(std::max(start, oStart), std::min(end, oEnd) - 1));
            !s)
          return s;
      }
    }
    return {};
  }

  // A step ends the sequence only by failing. Problems it reports go to the sink, so later steps
  // can add theirs before finish sets has_errors.
  Status place() {
    if (auto s = secondSizingPass(); !s) return s;
    if (auto s = placeMain(); !s) return s;
    if (auto s = reloadAndCheckWindow(); !s) return s;
    if (auto s = placeModules(); !s) return s;
    return checkAssets();
  }

  Result<BankLayoutResult> finish() {
    // Lines are compared as text, so the bank prefix keeps the lines of one bank together.
    std::stable_sort(mapLines_.begin(), mapLines_.end());
    result_.memory_map = join(mapLines_, "\n");
    // Appended after the placed units, so the leading objects still line up with placed_units.
    for (auto& t : templates_) result_.objects.push_back(std::move(t));
    result_.asset_blocks = std::move(checks_.asset_blocks);
    result_.debug_tables = mergeUnitDebugTables(debugRecords_);
    append(formatDiagnostics(path_, sink_));
    result_.has_errors = sink_.hasErrors();
    return std::move(result_);
  }

  std::string_view text_;
  std::string_view path_;
  const CompileOptions& options_;
  const SplitFrontEnd& frontEnd_;
  ArchTable table_;
  // Comes from the first load and serves sizes and bank data. The configuration used for linking
  // is result_.paging, whose templates were filled with the final switch address.
  PagingConfig sizingConfig_;
  DiagnosticSink sink_;
  std::vector<std::string> prefixes_;
  std::vector<ModuleUnit> units_;
  std::vector<SharedVariablePair> pairs_;
  // Parallel to units_, as is sizing_. Holds the packing sizes until secondSizingPass overwrites
  // them.
  std::vector<std::int64_t> sizes_;
  BankLayoutChecks checks_;
  std::vector<BankContent> contents_;
  std::vector<FarCallSizing> sizing_;
  std::vector<std::string> mapLines_;
  std::vector<AsmObject> templates_;
  // Exclusive end of the main program together with the routines behind it.
  std::int64_t mainExtentEnd_ = 0;
  std::vector<UnitDebugRecord> debugRecords_;
  BankLayoutResult result_;
};

BankedBuildResult failedBuild(std::vector<std::string> lines) {
  BankedBuildResult r;
  r.diagnostic_lines = std::move(lines);
  r.has_errors = true;
  return r;
}

}  // namespace

// Runs just the preprocessor, which collects the modules in its context. Errors in the source come
// back with the list, so has_errors must be tested before the modules are used.
Result<ModuleList> listUsedModules(std::string_view text, std::string_view path, const CompileOptions& options) {
  auto table = loadArchTable(options);
  if (!table) return fail(table.error());
  PpContext context = initPreprocessor(*table, options);
  auto preprocessed = preprocessMainFile(context, text, path, options.sinclair);
  if (!preprocessed) return fail(preprocessed.error());
  ModuleList list;
  for (const auto& m : context.modules) list.modules.push_back(ModuleSource{m.name, m.path});
  list.lines = formatDiagnostics(path, context.sink);
  list.has_errors = context.sink.hasErrors();
  return list;
}

Result<AssembledUnit> assembleUnit(DiagnosticSink& sink, const ModuleUnit& unit, std::optional<std::int64_t> placement,
                                   const CompileOptions& options, const FarCallSizing& sizing,
                                   const ArchTable& archTable) {
  // A placement puts an ORG line in front of the assembly. Without one the text is assembled as it
  // is, and its own directives decide the address.
  const std::string text = placement ? fmt::format("org {}\n{}", *placement, unit.assembly) : unit.assembly;
  AsmUnitOptions asmOptions;
  asmOptions.source_directory = directoryOf(unit.file);
  asmOptions.include_settings = includeSettings(archTable, options);
  asmOptions.call_far_size = sizing.call_far_size;
  asmOptions.jp_far_size = sizing.jp_far_size;
  asmOptions.same_bank_prefixes = sizing.same_bank_prefixes;
  asmOptions.z80n = options.arch == "zxnext" || options.zxnext;
  // The assembler stops placing code once its sink holds an error, so a sink
  // shared by every unit would shrink each unit after the first problem of any
  // other. Each unit gets its own; its messages then join the caller's.
  DiagnosticSink own;
  auto context = makeAsmContext(text, own, std::move(asmOptions));
  if (!context) return fail(context.error());
  // The passes are wrapped so that a failure in any of them still reaches the code below, which
  // hands the unit's messages on before the error is returned.
  auto passes = [&]() -> Result<AsmObject> {
    if (auto s = asmLex(**context, 2); !s) return fail(s.error());
    if (auto s = asmPass1(**context); !s) return fail(s.error());
    return asmPass2(**context);
  };
  auto object = passes();
  // A unit past $FFFF is reported as such (by the layout once its size is
  // known); the values that wrapped with it are no news. After an ORG or
  // ALIGN past the top the assembler places nothing more: that is the error.
  AsmLabelState& labels = (*context)->labels;
  // The highest address reached by the current section or any recorded one. Together with the
  // lowest written byte it shows whether the unit began below the top and ran beyond it.
  std::int64_t reach = labels.location_counter;
  for (std::int64_t end : labels.section_ends) reach = std::max(reach, end);
  // A module placed past the top has its own message from the layout.
  const bool stopped = unit.name.empty() && own.hasErrors() && reach >= 0x10000 && !labels.byte_image.empty() &&
                       labels.byte_image.lowest() < 0x10000;
  // A unit that finished also counts when its end lies beyond the top: origin 65000 with 1000
  // bytes ends at 66000.
  const bool pastTop = stopped || (object && object->origin.value_or(0) + object->unit_size > 0x10000);
  // Normally every message is passed on. Past the top the warnings are dropped, and for a stopped
  // main program the errors as well, since the single message below replaces them.
  for (const auto& d : own.diagnostics())
    if (!pastTop || (d.kind != DiagnosticKind::warning && !stopped))
      if (auto s = sink.addDiagnostic(d.file, d.kind, d.pos, d.text); !s) return fail(s.error());
  if (stopped)
    if (auto s = report(sink, msg::mainUnitStoppedPastTop(labels.byte_image.lowest(), reach)); !s)
      return fail(s.error());
  if (!object) return fail(object.error());
  AssembledUnit out;
  out.object = std::move(*object);
  out.memory_map = formatMemoryMap((*context)->labels);
  resolveUnitDebugAddresses((*context)->labels, unit.debug, out);
  return out;
}

// Links an access in unit x to the module whose prefix its label starts with: "_gfx.buffer" used
// by the main program pairs unit 0 with module gfx. The main program is never an owner, a unit's
// own variables are skipped, and the first match ends the search, so one access gives at most one
// pair.
std::vector<SharedVariablePair> findSharedVariables(std::span<const ModuleUnit> units) {
  std::vector<std::string> prefixes;
  for (const auto& u : units) prefixes.push_back(moduleLabelPrefix(u.name));
  std::vector<SharedVariablePair> pairs;
  for (std::size_t x = 0; x < units.size(); ++x)
    for (const auto& access : units[x].accesses)
      for (std::size_t y = 1; y < units.size(); ++y) {
        if (y == x || !access.label.starts_with(prefixes[y])) continue;
        pairs.push_back(SharedVariablePair{x, y, access});
        break;
      }
  return pairs;
}

Result<BankLayoutResult> layoutBanks(std::string_view text, std::string_view path, const CompileOptions& options,
                                     const SplitFrontEnd& frontEnd) {
  return Layout(text, path, options, frontEnd).run();
}

Result<BankedBuildResult> buildSplitModules(std::string_view text, std::string_view path,
                                            const CompileOptions& options, const SplitFrontEnd& frontEnd) {
  auto layout = layoutBanks(text, path, options, frontEnd);
  if (!layout) return fail(layout.error());
  // Errors in the user's program are a normal result with lines to show, not a failed Result.
  if (layout->has_errors) return failedBuild(std::move(layout->diagnostic_lines));

  DiagnosticSink sink;
  const auto& objects = layout->objects;
  std::vector<std::optional<std::uint32_t>> keys;  // partitions in order of first appearance; absent: fixed region
  std::vector<LinkedImage> images;
  // Every object needs a fixed address before merging. If one lacks it, linking is skipped and
  // keys and images both stay empty; the error in the sink then ends the build below.
  const bool placed = std::all_of(objects.begin(), objects.end(), [](const AsmObject& o) { return o.origin; });
  if (!placed) {
    if (auto s = sink.error("", SourcePos{0, 0, 0, 1}, msg::kObjectWithoutOrigin); !s) return fail(s.error());
  } else {
    auto contexts = mergeObjects(sink, objects);
    if (!contexts) return fail(contexts.error());
    for (const auto& o : objects)
      if (std::find(keys.begin(), keys.end(), o.page) == keys.end()) keys.push_back(o.page);
    // One image is linked per page. applyFixups receives all objects and contexts each time, and
    // selection names those that belong to this page. The images are stored in the order of keys,
    // which the block loop below depends on.
    for (const auto& key : keys) {
      std::vector<std::size_t> selection;
      for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i].page == key) selection.push_back(i);
      auto image = applyFixups(sink, *contexts, objects, selection, &layout->paging);
      if (!image) return fail(image.error());
      images.push_back(std::move(*image));
    }
  }
  auto lines = std::move(layout->diagnostic_lines);
  const auto linkLines = formatDiagnostics(path, sink);
  lines.insert(lines.end(), linkLines.begin(), linkLines.end());
  if (sink.hasErrors()) return failedBuild(std::move(lines));

  BankedBuildResult result;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (images[k].image.empty()) continue;
    // A block's load address is 16-bit; one that starts or ends beyond it cannot be written.
    const std::int64_t base = images[k].base;
    // The end may equal 65536: a base of 65000 takes 536 bytes but not 537.
    if (base < 0 || base + static_cast<std::int64_t>(images[k].image.size()) > 65536)
      return fail(ErrorCode::LimitExceeded);
    result.layout.blocks.push_back(PlacedBlock{std::move(images[k].image), keys[k], static_cast<std::uint16_t>(base)});
  }
  if (options.debug) {
    if (!frontEnd.write_debug_sidecar) return fail(ErrorCode::NotBuiltYet);
    // The assets are not among the blocks yet, so the debug data is given the bytes of the linked
    // code alone, in block order.
    std::vector<std::uint8_t> joined;
    for (const auto& block : result.layout.blocks) joined.insert(joined.end(), block.bytes.begin(), block.bytes.end());
    const bool banked = std::any_of(layout->placed_units.begin(), layout->placed_units.end(),
                                    [](const PlacedUnit& u) { return u.paged; });
    // The paging configuration is passed along only when some unit really sits in a bank;
    // otherwise the writer gets null.
    auto sidecar = frontEnd.write_debug_sidecar(layout->debug_tables, joined, options.arch,
                                                banked ? &layout->paging : nullptr);
    if (!sidecar) return fail(sidecar.error());
    result.debug_sidecar = std::move(*sidecar);
  }
  for (auto& asset : layout->asset_blocks) result.layout.blocks.push_back(std::move(asset));
  // The first placed unit is the main program, because placeMain runs before placeModules. Its
  // start serves as both load origin and entry point.
  const auto entry = static_cast<std::uint16_t>(layout->placed_units.front().address);
  result.layout.origin = entry;
  result.layout.entry = entry;
  result.memory_map = std::move(layout->memory_map);
  result.diagnostic_lines = std::move(lines);
  return result;
}

}  // namespace mvn
