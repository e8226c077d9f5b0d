#include "driver/roads.h"

#include <fmt/format.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "assembler/asm_context.h"
#include "common/resources.h"
#include "common/text.h"
#include "driver/compile_asm.h"
#include "driver/frontend_run.h"
#include "images/debug.h"
#include "images/images.h"
#include "linker/linker.h"
#include "nex/nex.h"

namespace mvn::driver {
namespace {

// The scratch variables the translated code uses, then the global declarations.
Status listDeclarations(FrontEndResult& fe, std::string& listing) {
  BackendContext& backend = fe.backend;
  backend.quads.clear();
  TranslatorState ts(backend, fe.ctx.temporaries, fe.strings, fe.sink, fe.ctx, fe.ctx.optLevel);
  if (auto st = emitScratchVariables(backend); !st) return st;
  if (fe.ctx.declarations) {
    auto st = translatorVisitor(ts, fe.ctx.declarations);
    if (!st && !translatorReported(st.error())) return st;
  }
  return writeIrListing(listing, backend.quads.quads());
}

std::string directoryOf(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// The assembler's messages over the generated text, each error followed by
// what the compiler generated there, unless it lies in the program's own
// inline assembly (then it is the program's mistake, reported already).
std::vector<std::string> assemblerLines(std::string_view path, std::string_view text, const DiagnosticSink& sink) {
  // A message of the second pass or the linker knows its line only: on a line
  // of an included file's inline assembly it is that file's.
  const InlineAsmLines program(text, path);
  auto fileOf = [&](const Diagnostic& d) {
    std::string_view file = d.file;
    if (file.empty()) file = program.includedFile(d.pos.line);
    return file;
  };
  // Formatted one by one: a program that does not fit can have a warning for
  // every instruction.
  const std::vector<Diagnostic>& all = sink.diagnostics();
  std::vector<std::string> lines;
  lines.reserve(all.size());
  for (const Diagnostic& d : all) {
    const std::string_view file = fileOf(d);
    if (!file.empty() || program.contains(file, d.pos.line)) {
      lines.push_back(formatDiagnostic(path, file, d));
      continue;
    }
    // A line of the compiler's own text is no line of the program: the
    // message names the program and where in the generated text it arose.
    Diagnostic whole = d;
    whole.pos.line = 0;
    whole.text = fmt::format("{} (in the compiler's generated assembly, line {})", d.text, d.pos.line);
    lines.push_back(formatDiagnostic(path, file, whole));
  }
  for (const Diagnostic& d : all)
    if (d.kind == DiagnosticKind::error && !program.contains(fileOf(d), d.pos.line))
      lines.push_back(internalErrorNote(path, text, d.pos.line, d.text));
  return lines;
}

// Hands the free parts of the heap back to the system (glibc keeps them otherwise).
void returnFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// One past the highest address pass one laid anything at.
std::uint64_t passOneEnd(const AsmLabelState& labels) {
  std::int64_t end = labels.location_counter;
  for (std::int64_t e : labels.section_ends) end = std::max(end, e);
  return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

// A program past $FFFF has addresses that wrap round: the assembler's messages
// about values that do not fit follow from that, so only the lines of the
// program's own inline assembly are kept beside the one error that says so.
std::vector<std::string> programPastTopLines(std::string_view path, std::string_view text, const DiagnosticSink& sink,
                                             std::uint64_t origin, std::uint64_t end, bool complete) {
  const InlineAsmLines program(text, path);
  std::vector<std::string> lines;
  for (const Diagnostic& d : sink.diagnostics()) {
    const std::string_view file = d.file.empty() ? program.includedFile(d.pos.line) : std::string_view(d.file);
    if (program.contains(file, d.pos.line)) lines.push_back(formatDiagnostic(path, file, d));
  }
  if (complete)
    lines.push_back(fmt::format("{}: error: the program ends at ${:X}, past $FFFF (origin ${:04X}, {} bytes): {} "
                                "bytes too many",
                                path, end - 1, origin, end - origin, end - 0x10000));
  else  // the assembler stops placing code at the first address past the top
    lines.push_back(fmt::format("{}: error: the program runs past $FFFF (origin ${:04X}): it has reached ${:X} "
                                "before its end, more than {} bytes",
                                path, origin, end, end - origin));
  return lines;
}

FlatBuildResult failedFlatBuild(std::vector<std::string> lines) {
  FlatBuildResult result;
  result.diagnostic_lines = std::move(lines);
  result.has_errors = true;
  return result;
}

}  // namespace

Result<TextRoadResult> asmOutputMode(std::string_view text, std::string_view path, const CompileOptions& options) {
  auto table = loadArchTable(options);
  if (!table) return fail(table.error());
  auto compiled = compileToAsm(text, path, options, UnitRecord{}, *table);
  if (!compiled) return fail(compiled.error());
  TextRoadResult result;
  result.text = std::move(compiled->text);
  result.lines = std::move(compiled->lines);
  result.has_errors = compiled->hasErrors;
  return result;
}

Result<TextRoadResult> irOutputMode(std::string_view text, std::string_view path, const CompileOptions& options) {
  auto table = loadArchTable(options);
  if (!table) return fail(table.error());
  auto fe = compileFrontEnd(text, path, options, UnitRecord{}, *table);
  if (!fe) return fail(fe.error());
  TextRoadResult result;
  if ((*fe)->stop != FrontEndStop::none) {
    result.lines = std::move((*fe)->lines);
    result.has_errors = true;
    return result;
  }
  if (auto st = writeIrListing(result.text, (*fe)->backend.quads.quads()); !st) return fail(st.error());
  if (auto st = listDeclarations(**fe, result.text); !st) return fail(st.error());
  result.lines = frontEndLines(**fe);
  result.has_errors = (*fe)->sink.hasErrors();
  return result;
}


Result<FlatBuildResult> buildFlat(std::string_view text, std::string_view path, const CompileOptions& options) {
  auto table = loadArchTable(options);
  if (!table) return fail(table.error());
  auto compiled = compileToAsm(text, path, options, UnitRecord{}, *table);
  if (!compiled) return fail(compiled.error());
  std::vector<std::string> lines = std::move(compiled->lines);
  if (compiled->hasErrors) return failedFlatBuild(std::move(lines));
  if (!options.debug) compiled->debug = DebugInfo{};
  // The front end and the code generator have let go of everything but the
  // text: what they used lies in many small holes that the assembler's
  // tables do not fill, so it goes back to the system before assembling.
  returnFreedMemory();

  DiagnosticSink sink;
  AsmUnitOptions asmOptions;
  asmOptions.source_directory = directoryOf(path);
  asmOptions.include_settings = makeSearchRoots(*table, options);
  asmOptions.z80n = options.arch == "zxnext" || options.zxnext;
  const std::string& assembly = compiled->text;
  auto context = makeAsmContext(assembly, sink, std::move(asmOptions));
  if (!context) return fail(context.error());
  auto appendAssemblerLines = [&] {
    auto more = assemblerLines(path, assembly, sink);
    lines.insert(lines.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  };
  if (auto st = asmLex(**context, 2); !st) return fail(st.error());
  if (auto st = asmPass1(**context); !st) return fail(st.error());
  auto pastTop = [&](std::uint64_t origin, std::uint64_t end, bool complete) {
    auto more = programPastTopLines(path, assembly, sink, origin, end, complete);
    lines.insert(lines.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return failedFlatBuild(std::move(lines));
  };
  constexpr std::uint64_t kMemoryEnd = 0x10000;
  if (sink.hasErrors()) {
    // An ORG or ALIGN that lands past the top is the same fault as code
    // running past it; pass one places nothing after that.
    AsmLabelState& labels = (*context)->labels;
    if (passOneEnd(labels) >= kMemoryEnd && !labels.byte_image.empty())
      return pastTop(static_cast<std::uint64_t>(std::max<std::int64_t>(labels.byte_image.lowest(), 0)),
                     passOneEnd(labels), false);
    appendAssemblerLines();
    return failedFlatBuild(std::move(lines));
  }
  auto object = asmPass2(**context);
  if (!object) return fail(object.error());
  // Jumps are at their final sizes now: the image's last address is known.
  if (const std::uint64_t origin = object->origin.value_or(0); origin + object->unit_size > kMemoryEnd)
    return pastTop(origin, origin + object->unit_size, true);

  // What is read of the unit's labels is taken before linking, and the unit
  // (its expressions and symbols) is let go: the object holds all the linker needs.
  FlatBuildResult result;
  AssembledUnit addresses;
  std::optional<DebugInfo> debug;
  if (options.debug) {
    debug = std::move(compiled->debug);
    resolveUnitDebugAddresses((*context)->labels, debug, addresses);
  }
  result.entry = (*context)->end_entry;
  result.memory_map = formatMemoryMap((*context)->labels);
  context->reset();
  // Its tables lie among the fix-ups: the holes go back to the system, so that
  // the link's image and messages do not add to the peak.
  returnFreedMemory();

  auto linked = linkSingleObject(sink, *object);
  if (!linked) return fail(linked.error());
  *object = AsmObject{};
  if (options.debug) {
    DbgJsonInput input{options.arch, linked->image, false, addresses.callback_address, nullptr};
    auto sidecar = writeDbgJson(dbgJsonTables(*debug, addresses), input);
    if (!sidecar) return fail(sidecar.error());
    result.debug_sidecar = std::move(*sidecar);
  }
  result.machine128k = options.arch == "zx128k";
  result.origin = static_cast<std::uint64_t>(linked->base);
  result.image = std::move(linked->image);
  result.has_errors = sink.hasErrors();
  appendAssemblerLines();
  // A zx81sd program keeps the display-file pointer D_FILE at 400Ch, which its
  // start-up code writes: code or data there would be overwritten.
  constexpr std::uint64_t kZx81DFile = 0x400C;
  if (options.arch == "zx81sd" && result.origin + result.image.size() > kZx81DFile) {
    lines.push_back(fmt::format("{}: error: the program is too large for zx81sd: it ends at ${:04X}, beyond $400C "
                                "where the display-file pointer D_FILE is kept ({} bytes from 256 at most)",
                                path, result.origin + result.image.size(), kZx81DFile - 256));
    result.has_errors = true;
  }
  result.diagnostic_lines = std::move(lines);
  return result;
}

Result<BankedBuildResult> buildSplitModules(std::string_view text, std::string_view path,
                                            const CompileOptions& options) {
  SplitFrontEnd frontEnd;
  frontEnd.compile_to_asm = compileUnitForSplitBuild;
  frontEnd.write_debug_sidecar = writeBankedDbgJson;
  return ::mvn::buildSplitModules(text, path, options, frontEnd);
}

namespace {

std::vector<::mvn::AppendedBlock> imageBlocks(const std::vector<AppendedBlock>& blocks) {
  std::vector<::mvn::AppendedBlock> out;
  out.reserve(blocks.size());
  for (const auto& b : blocks) out.push_back(::mvn::AppendedBlock{b.name, b.bytes});
  return out;
}

}  // namespace

Result<Bytes> writeFlatImage(ImageFormat format, const FlatBuildResult& build, std::string_view programName,
                             bool basicLoader, bool autorun, const std::vector<AppendedBlock>& named,
                             const std::vector<AppendedBlock>& headless) {
  return ::mvn::writeFlatImage(format, build, programName, basicLoader, autorun, imageBlocks(named),
                               imageBlocks(headless));
}

Result<Bytes> writeBankedImage(ImageFormat format, const ImageLayout& layout, std::string_view programName,
                               bool basicLoader, bool autorun) {
  return ::mvn::writeBankedImage(format, layout, programName, basicLoader, autorun);
}

Result<Bytes> writeNex(const ImageLayout& layout, std::uint16_t stackPointer, bool stackPointerGiven) {
  return ::mvn::writeNex(layout, stackPointer, stackPointerGiven);
}

std::string basicAreaMessage(const ImageLayout& layout, bool machine128k, bool basicLoader, bool autorun) {
  auto reserved = reservedTapeArea(layout.blocks, machine128k, basicLoader, autorun);
  auto block = reserved ? blockInReservedArea(layout.blocks, *reserved) : std::nullopt;
  if (!block) return std::string(errorName(ErrorCode::BlockOverBasicArea));
  return "the program " + describeReservedOverlap(*block, *reserved);
}

std::string defaultDbgPath(std::string_view outputPath) {
  auto slash = outputPath.rfind('/');
  std::string_view name = slash == std::string_view::npos ? outputPath : outputPath.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  std::string path;
  if (slash != std::string_view::npos) {
    path = outputPath.substr(0, slash);
    path += '/';
  }
  path += name;
  path += ".dbg";
  return path;
}

}  // namespace mvn::driver
