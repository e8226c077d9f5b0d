#include "driver/roads.h"

#include "common/resources.h"
#include "driver/frontend_run.h"
#include "images/images.h"
#include "nex/nex.h"

namespace mvn::driver {

// Code generation is not linked into this build yet; the roads that need it say
// so rather than producing anything.

Result<TextRoadResult> asmOutputMode(std::string_view, std::string_view, const CompileOptions&) {
  return fail(ErrorCode::NotBuiltYet);
}

namespace {

constexpr std::string_view kDynamicArrayScratch[] = {
    ".core.__DYN_SCRATCH_LO",      ".core.__DYN_SCRATCH_HI",      ".core.__DYN_SCRATCH_CNT",
    ".core.__DYN_SCRATCH_DIMSZ",   ".core.__DYN_SCRATCH_LB",      ".core.__DYN_SCRATCH_UB",
    ".core.__DYN_SCRATCH_DATA",    ".core.__DYN_SCRATCH_TBL",     ".core.__DYN_SCRATCH_AT",
    ".core.__DYN_SCRATCH_OLDTBL",  ".core.__DYN_SCRATCH_OLDDATA", ".core.__DYN_SCRATCH_NEWDATA",
    ".core.__DYN_SCRATCH_MINSIZE",
};

// The scratch variables the translated code uses, then the global declarations.
Status listDeclarations(FrontEndResult& fe, std::string& listing) {
  BackendContext& backend = fe.backend;
  backend.quads.clear();
  TranslatorState ts(backend, fe.ctx.temporaries, fe.strings, fe.sink, fe.ctx, fe.ctx.optLevel);
  if (backend.recordScratchUsed)
    if (auto st = emitQuad(backend.quads, "var", {".core.__RECORD_SCRATCH", "2"}); !st) return st;
  if (backend.dynScratchUsed)
    for (std::string_view label : kDynamicArrayScratch)
      if (auto st = emitQuad(backend.quads, "var", {label, "2"}); !st) return st;
  if (fe.ctx.declarations) {
    auto st = translatorVisitor(ts, fe.ctx.declarations);
    if (!st && !translatorReported(st.error())) return st;
  }
  return writeIrListing(listing, backend.quads.quads());
}

// The flat build goes as far as the front end until code generation is linked:
// a program with errors gets its diagnostics, any other build NotBuiltYet.
Result<FlatBuildResult> frontEndOnlyFlatBuild(std::string_view text, std::string_view path,
                                              const CompileOptions& options) {
  auto table = loadArchTable(options);
  if (!table) return fail(table.error());
  auto fe = compileFrontEnd(text, path, options, UnitRecord{}, *table);
  if (!fe) return fail(fe.error());
  if (!(*fe)->hasErrors) return fail(ErrorCode::NotBuiltYet);
  FlatBuildResult result;
  result.diagnostic_lines = std::move((*fe)->lines);
  result.has_errors = true;
  return result;
}

}  // namespace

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
  return frontEndOnlyFlatBuild(text, path, options);
}

Result<BankedBuildResult> buildSplitModules(std::string_view, std::string_view, const CompileOptions&) {
  return fail(ErrorCode::NotBuiltYet);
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
