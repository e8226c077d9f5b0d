#include "driver/compile_asm.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "codegen/codegen.h"
#include "common/fs.h"
#include "common/text.h"
#include "images/debug.h"
#include "optimizer/optimizer.h"
#include "semantic/passes.h"
#include "semantic/symbols.h"
#include "semantic/types.h"

namespace mvn::driver {
namespace {

constexpr std::string_view kDefaultPatternDirectory = "arch/z80/peephole/opts";

// Calls `f` with every piece of `text` cut at each "\n"; the piece after the
// last one is given too, empty or not.
template <class F>
void forEachPiece(std::string_view text, F&& f) {
  for (std::size_t start = 0;;) {
    auto nl = text.find('\n', start);
    f(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) return;
    start = nl + 1;
  }
}

template <class Set>
std::vector<std::string> sortedKeys(const Set& set) {
  std::vector<std::string> out;
  for (const auto& key : set) out.emplace_back(key);
  std::sort(out.begin(), out.end());
  return out;
}

// The patterns of the target's directories; the first directory that cannot be
// found or read ends the loading with a warning, and the compile goes on. A
// compile that applies no pattern (-O0) lists the directories without reading
// their files.
Status loadPatterns(FrontEndResult& fe, PatternSet& set, bool applied) {
  std::span<const std::string_view> dirs = patternDirectoriesOf(fe.backend.arch);
  std::vector<std::string_view> fallback{kDefaultPatternDirectory};
  if (dirs.empty()) dirs = fallback;
  for (std::string_view dir : dirs) {
    std::string found = findResourceDir(dir);
    auto loaded = isDirectory(found) ? loadPeepholePatterns(set, found, applied) : Status(fail(ErrorCode::FileNotFound));
    if (!loaded) {
      return fe.sink.addDiagnostic(
          "", DiagnosticKind::warning, SourcePos{0, 0, 0, 0},
          fmt::format("could not load peephole optimization patterns: {}", errorName(loaded.error())));
    }
  }
  return {};
}

// The pieces of the optimized text with every held-out key replaced by the
// inline block it stands for. The text is large: without held-out blocks it is
// handed back as it is, and otherwise read in place.
std::string putBackHeldOutLines(std::string text, const BackendContext& backend) {
  if (backend.inlineAsmBlocks.empty()) return text;
  std::string out;
  out.reserve(text.size());
  bool first = true;
  auto add = [&](std::string_view piece) {
    if (!first) out += '\n';
    out += piece;
    first = false;
  };
  forEachPiece(text, [&](std::string_view piece) {
    auto held = backend.inlineAsmBlocks.find(piece);
    if (held == backend.inlineAsmBlocks.end()) {
      add(piece);
      return;
    }
    for (std::string_view block : held->second) forEachPiece(block, add);
  });
  return out;
}

bool isNameStart(char c) { return c == '.' || c == '_' || std::isalpha(static_cast<unsigned char>(c)); }
bool isNameChar(char c) { return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }


// Variables placed AT one another's address, directly or through others.
Status checkCircularAddresses(FrontEndResult& fe) {
  CompileContext& ctx = fe.ctx;
  if (!ctx.declarations) return {};
  for (AstNode* decl : ctx.declarations->as<BlockNode>().statements) {
    if (!decl->is(NodeKind::var_decl)) continue;
    AstNode* var = decl->as<VarDeclNode>().symbol;
    IdentifierRefState state;
    std::vector<std::pair<AstNode*, AstNode*>> pairs;
    if (auto st = collectIdentifierRefs(state, pairs, var); !st) return st;
    const Symbol& s = var->symbol();
    for (const auto& [referrer, referenced] : pairs) {
      if (!referenced || &referenced->symbol() != &s) continue;
      std::string_view other = referrer ? referrer->symbol().name : std::string_view("?");
      auto text = guardAlloc([&] { return fmt::format("Circular dependency between '{}' and '{}'", s.name, other); });
      if (!text) return fail(text.error());
      if (auto st = ctx.sink.errorWithCode(s.line, s.file, "002", *text); !st) return st;
      break;
    }
  }
  return {};
}

std::int64_t staticDataSize(const Symbol& s) {
  if (s.cls() == SymbolClass::array) return arrayByteSize(s);
  switch (s.type.code) {
    case TypeCode::byte:
    case TypeCode::ubyte:
    case TypeCode::boolean: return 1;
    case TypeCode::integer:
    case TypeCode::uinteger:
    case TypeCode::string: return 2;
    case TypeCode::long_:
    case TypeCode::ulong:
    case TypeCode::fixed: return 4;
    case TypeCode::float_: return 5;
    // A record is as large as its fields.
    case TypeCode::record: return s.type.record ? s.type.record->size : 0;
    default: return 0;
  }
}

// The global declarations as assembly lines (directives of the code generator
// such as its "#include once" lines left out).
Result<AsmLines> declarationLines(FrontEndResult& fe) {
  BackendContext& backend = fe.backend;
  CompileContext& ctx = fe.ctx;
  backend.quads.clear();
  TranslatorState ts(backend, ctx.temporaries, fe.strings, fe.sink, ctx, ctx.optLevel);
  if (auto st = emitScratchVariables(backend); !st) return fail(st.error());
  if (ctx.optLevel >= 3 && ctx.declarations) {
    std::optional<std::int64_t> largest;
    for (AstNode* decl : ctx.declarations->as<BlockNode>().statements) {
      AstNode* symbol = nullptr;
      if (decl->is(NodeKind::var_decl)) symbol = decl->as<VarDeclNode>().symbol;
      if (decl->is(NodeKind::array_decl)) symbol = decl->as<ArrayDeclNode>().symbol;
      if (!symbol || !isStaticDataSymbol(symbol->symbol())) continue;
      largest = std::max(largest.value_or(0), staticDataSize(symbol->symbol()));
    }
    if (largest) {
      auto label = newTempLabel(fe.labels, ctx.arena.texts);
      if (!label) return fail(label.error());
      auto size = ctx.arena.texts.copy(std::to_string(*largest));
      if (!size) return fail(size.error());
      if (auto st = emitQuad(backend.quads, "var", {*label, *size}); !st) return fail(st.error());
      ts.sharedScratchLabel = *label;
    }
  }
  if (ctx.declarations) {
    auto st = translatorVisitor(ts, ctx.declarations);
    if (!st && !translatorReported(st.error())) return fail(st.error());
  }
  auto lines = emitQuads(backend, ctx.arena.texts, fe.labels, nullptr, false);
  if (!lines) return fail(lines.error());
  AsmLines kept;
  for (auto& line : *lines)
    if (!trim(line, " \t\r\n").starts_with("#")) kept.push_back(std::move(line));
  return kept;
}

// A constant has no storage: every unit that names it folds its value in, so
// there is no label to make public or to take from another unit.
bool isModuleLabelSymbol(const Symbol& s) {
  if (s.isPrivate || s.label.empty()) return false;
  switch (s.cls()) {
    case SymbolClass::unknown:
    case SymbolClass::var_:
    case SymbolClass::label:
    case SymbolClass::array: return true;
    case SymbolClass::func: return s.func().kind != SymbolKind::module && s.func().kind != SymbolKind::const_;
    default: return false;
  }
}

struct FrameText {
  std::string text;
  void add(std::string_view line) { appendAsmLine(text, line); }
  void add(const AsmLines& lines) {
    for (const auto& line : lines) add(line);
  }
};

Result<AsmCompileResult> errorResult(FrontEndResult& fe) {
  AsmCompileResult r;
  r.lines = std::move(fe.lines);
  r.hasErrors = true;
  r.labelPrefix = std::string(fe.labels.prefix);
  return r;
}

}  // namespace

std::optional<std::string_view> initLineName(std::string_view piece) {
  std::size_t p = 0;
  auto blanks = [&] {
    std::size_t from = p;
    while (p < piece.size() && (piece[p] == ' ' || piece[p] == '\t')) ++p;
    return p - from;
  };
  if (piece.empty() || piece[p] != '#') return std::nullopt;
  ++p;
  blanks();
  if (piece.size() - p < 4 || !equalsIgnoreCase(piece.substr(p, 4), "init")) return std::nullopt;
  p += 4;
  if (blanks() == 0) return std::nullopt;
  bool quoted = p < piece.size() && piece[p] == '"';
  if (quoted) ++p;
  if (p >= piece.size() || !isNameStart(piece[p])) return std::nullopt;
  std::size_t start = p;
  while (p < piece.size() && isNameChar(piece[p])) ++p;
  std::string_view name = piece.substr(start, p - start);
  if (quoted) {
    if (p >= piece.size() || piece[p] != '"') return std::nullopt;
    ++p;
  }
  blanks();
  if (p != piece.size()) return std::nullopt;
  return name;
}

constexpr std::string_view kDynamicArrayScratch[] = {
    ".core.__DYN_SCRATCH_LO",      ".core.__DYN_SCRATCH_HI",      ".core.__DYN_SCRATCH_CNT",
    ".core.__DYN_SCRATCH_DIMSZ",   ".core.__DYN_SCRATCH_LB",      ".core.__DYN_SCRATCH_UB",
    ".core.__DYN_SCRATCH_DATA",    ".core.__DYN_SCRATCH_TBL",     ".core.__DYN_SCRATCH_AT",
    ".core.__DYN_SCRATCH_OLDTBL",  ".core.__DYN_SCRATCH_OLDDATA", ".core.__DYN_SCRATCH_NEWDATA",
    ".core.__DYN_SCRATCH_MINSIZE",
};

Status emitScratchVariables(BackendContext& backend) {
  if (backend.recordScratchUsed)
    if (auto st = emitQuad(backend.quads, "var", {".core.__RECORD_SCRATCH", "2"}); !st) return st;
  if (backend.recordHeldUsed)
    if (auto st = emitQuad(backend.quads, "var", {".core.__RECORD_HELD", "2"}); !st) return st;
  if (backend.dynScratchUsed)
    for (std::string_view label : kDynamicArrayScratch)
      if (auto st = emitQuad(backend.quads, "var", {label, "2"}); !st) return st;
  return {};
}

void appendAsmLine(std::string& text, std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n'))
    line.remove_suffix(1);
  if (line.empty()) {
    text += '\n';
    return;
  }
  if (line.front() != '#' && line.find(':') == std::string_view::npos) text += '\t';
  text += line;
  text += '\n';
}

std::vector<std::string> generatedLinesAt(std::string_view text, std::uint32_t line) {
  std::vector<std::string> found;
  std::uint32_t current = 1;
  std::string_view file;  // empty: the compiler's own text
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto marker = matchLineMarker(text, pos);
    if (marker.matched) {
      current = marker.line;
      if (marker.file) file = *marker.file;
      pos += marker.length;
      continue;
    }
    auto nl = text.find('\n', pos);
    std::string_view piece = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (current == line) {
      std::string_view shown = trim(piece, " \t\r");
      auto slash = file.find_last_of('/');
      found.push_back(file.empty() ? fmt::format("\"{}\"", shown)
                                   : fmt::format("{}:{} \"{}\"", slash == std::string_view::npos ? file
                                                                                       : file.substr(slash + 1),
                                                 line, shown));
    }
    ++current;
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return found;
}

namespace {

// Where the user's code ends in generated text: the start of its end line, 0
// when there is none (then no included file's line counts as the user's).
std::size_t userCodeEnd(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t nl = text.find('\n', pos);
    if (trim(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos), " \t\r") ==
        ";; --- end of user code ---")
      return pos;
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return 0;
}

}  // namespace

InlineAsmLines::InlineAsmLines(std::string_view text, std::string_view path) : path_(path) {
  const std::size_t userEnd = userCodeEnd(text);
  hasUserEnd_ = userEnd != 0;
  bool marked = false;
  std::string_view markedFile;
  std::uint32_t current = 1;
  for (std::size_t pos = 0; pos < text.size();) {
    auto marker = matchLineMarker(text, pos);
    if (marker.matched) {
      marked = true;
      if (marker.file) markedFile = *marker.file;
      current = marker.line;
      pos += marker.length;
      continue;
    }
    if (marked) lines_.push_back({current, markedFile, pos < userEnd});
    auto nl = text.find('\n', pos);
    ++current;
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  std::stable_sort(lines_.begin(), lines_.end(), [](const Marked& a, const Marked& b) { return a.line < b.line; });
}

std::span<const InlineAsmLines::Marked> InlineAsmLines::linesAt(std::uint32_t line) const {
  auto [from, to] = std::equal_range(lines_.begin(), lines_.end(), Marked{line, {}, false},
                                     [](const Marked& a, const Marked& b) { return a.line < b.line; });
  return {from, to};
}

bool InlineAsmLines::contains(std::string_view file, std::uint32_t line) const {
  // Library files carry markers too; only the program's own lines count: the
  // main file's, and before the end of the user's code, those of the files it
  // included.
  auto isProgram = [&](std::string_view f) { return f.empty() || f == path_; };
  for (const Marked& m : linesAt(line))
    if ((isProgram(m.file) && isProgram(file) && (m.userCode || !hasUserEnd_)) ||
        (m.userCode && !file.empty() && m.file == file))
      return true;
  return false;
}

std::string_view InlineAsmLines::includedFile(std::uint32_t line) const {
  std::string_view found;
  for (const Marked& m : linesAt(line)) {
    if (!m.userCode) continue;
    if (m.file.empty() || m.file == path_ || (!found.empty() && found != m.file)) return {};
    found = m.file;
  }
  return found;
}

std::string internalErrorNote(std::string_view path, std::string_view text, std::uint32_t line,
                              std::string_view message) {
  auto generated = generatedLinesAt(text, line);
  return fmt::format("{}: internal error: {} in the compiler's generated assembly, line {}: {}", path, message, line,
                     generated.empty() ? std::string("?") : join(generated, " or "));
}

std::string formatPublicLine(std::string_view label) { return "PUBLIC " + std::string(label); }
std::string formatExternLine(std::string_view label) { return "EXTERN " + std::string(label); }

std::vector<std::string> collectModuleLabels(const FrontEndResult& fe) {
  std::vector<std::string> labels;
  for (const Scope* scope : fe.ctx.symbols.openedScopes) {
    if (!scope->isModule) continue;
    for (std::string_view name : scope->names) {
      auto it = scope->exact.find(name);
      if (it == scope->exact.end()) continue;
      const Symbol& s = it->second->symbol();
      if (isModuleLabelSymbol(s)) labels.emplace_back(s.label);
    }
  }
  std::stable_sort(labels.begin(), labels.end());
  return labels;
}

Result<AsmCompileResult> compileToAsm(std::string_view text, std::string_view path, const CompileOptions& options,
                                      const UnitRecord& unit, const ArchTable& archTable) {
  auto made = compileFrontEnd(text, path, options, unit, archTable);
  if (!made) return fail(made.error());
  FrontEndResult& fe = **made;
  if (fe.stop != FrontEndStop::none) return errorResult(fe);
  BackendContext& backend = fe.backend;
  TextPool& texts = fe.ctx.arena.texts;

  // Labels that other units of a split build use count as used here, so that
  // the main unit includes their library files.
  if (!unit.isModuleUnit)
    for (const auto& label : unit.usedRuntimeLabels) {
      auto kept = texts.copy(label);
      if (!kept) return fail(kept.error());
      if (auto st = requireRuntimeLabel(backend, *kept); !st) return fail(st.error());
    }

  PatternSet patterns;
  if (auto st = loadPatterns(fe, patterns, options.optimization_level != 0); !st) return fail(st.error());

  // Every quad is a line once emitted, and the list is as large as the
  // listing: it goes before the last pass, and the declarations below start a
  // fresh one.
  auto emitted = emitQuads(backend, texts, fe.labels, &patterns, options.optimization_level != 0, true);
  if (!emitted) return fail(emitted.error());

  AsmOptimizer optimizer;
  if (auto st = resetAsmOptimizer(optimizer); !st) return fail(st.error());
  std::map<std::string, std::vector<std::string>, std::less<>> heldOut;
  for (const auto& [key, lines] : backend.inlineAsmBlocks)
    heldOut.emplace(std::string(key), std::vector<std::string>(lines.begin(), lines.end()));
  optimizer.patterns = patterns.patterns;
  optimizer.readAllLines = &heldOut;
  optimizer.z80n = backend.arch && (backend.arch->flags1 & 1) != 0;
  // The listing is large: the optimizer takes it over, and each form is let go
  // once the next one is made.
  std::vector<std::string> work = std::move(*emitted);
  auto optimized = asmOptimize(optimizer, work, options.optimization_level);
  if (!optimized) return fail(optimized.error());
  std::vector<std::string>().swap(work);
  optimized->push_back('\n');
  std::string programText = putBackHeldOutLines(std::move(*optimized), backend);
  std::string().swap(*optimized);

  PpContext asmPass = initPreprocessor(archTable, options);
  const CompileContext& ctx = fe.ctx;
  auto feature = [&](bool on, std::string_view name) {
    if (on) defineObjectMacro(asmPass, name, "");
  };
  feature(backend.localArrayBoundsUsed || unit.localArrayBoundsUsedElsewhere, "__MVN_USE_LOCAL_ARRAY_WITH_BOUNDS__");
  feature(backend.printUsed || unit.printUsedElsewhere, "___PRINT_IS_USED___");
  // When every PRINT of a single-unit program is seen to put out plain text
  // only, the print routine leaves out keywords and parameterised control codes.
  // Inline assembly may call it with any byte.
  bool userAsm = std::ranges::any_of(backend.inlineAsmBlocks, [](const auto& block) {
    return std::ranges::any_of(block.second, [](std::string_view line) {
      line = trim(line, " \t\r\n");
      return !line.empty() && !line.starts_with(';');
    });
  });
  feature(backend.printUsed && !backend.printRawBytes && !unit.isModuleUnit && !unit.splitBuild &&
              !unit.printUsedElsewhere && !userAsm,
          "__PRINT_PLAIN_TEXT__");
  // Without BOLD and ITALIC no glyph is ever reshaped.
  auto required = [&](std::string_view file) {
    auto it = backend.requiredFiles.find(file);
    return it != backend.requiredFiles.end() && it->second > 0;
  };
  feature(backend.printUsed && !required("bold.asm") && !required("italic.asm") && !unit.isModuleUnit &&
              !unit.splitBuild && !userAsm,
          "__PRINT_NO_STYLES__");
  feature(ctx.options.array_check, "__CHECK_ARRAY_BOUNDARY__");
  feature(ctx.options.memory_check, "__MEMORY_CHECK__");
  feature(ctx.options.cow_strings, "__TESSALY_QVC_COW_STRINGS__");
  auto withLibrary = preprocessAsmText(asmPass, programText, path);
  if (!withLibrary) return fail(withLibrary.error());

  // Errors of the assembly pass lie in generated text or in the runtime library.
  // An error on a line of the user's own inline assembly is the user's: it is
  // reported already, with its file and line. The notes are made here, so that
  // the program's text can go before its final form is made.
  std::vector<std::string> internalNotes;
  {
    const InlineAsmLines program(programText, path);
    for (const Diagnostic& d : asmPass.sink.diagnostics())
      if (d.kind != DiagnosticKind::error || program.contains(d.file, d.pos.line))
        continue;
      else if (d.file.empty() || d.file == path)
        internalNotes.push_back(internalErrorNote(path, programText, d.pos.line, d.text));
      else
        internalNotes.push_back(fmt::format("{}: internal error: the compiler's runtime library, {} line {}: {}",
                                            path, d.file, d.pos.line, d.text));
  }
  std::string().swap(programText);

  // Init lines are left out of the program's text; the names of their routines
  // are copied, since the text goes once it is in the frame.
  std::set<std::string_view> initRoutines = fe.initRoutines;
  initRoutines.insert(backend.initRoutines.begin(), backend.initRoutines.end());
  Status initNames;
  forEachPiece(*withLibrary, [&](std::string_view piece) {
    if (!initNames) return;
    if (auto name = initLineName(piece)) {
      auto kept = texts.copy(*name);
      if (!kept) initNames = fail(kept.error());
      else initRoutines.insert(*kept);
    }
  });
  if (!initNames) return fail(initNames.error());

  if (auto st = checkCircularAddresses(fe); !st) return fail(st.error());

  auto declarations = declarationLines(fe);
  if (!declarations) return fail(declarations.error());

  FrameText out;
  if (!unit.isModuleUnit) {
    auto frame = emitProgramFrame(backend, texts, initRoutines);
    if (!frame) return fail(frame.error());
    out.add(*frame);
    if (unit.splitBuild) {
      for (const auto& label : collectModuleLabels(fe)) out.add(formatExternLine(label));
      for (const ModuleBlock& m : ctx.moduleBlocks)
        if (m.topLevel) {
          auto label = moduleInitLabel(texts, m.ns);
          if (!label) return fail(label.error());
          out.add(formatExternLine(*label));
        }
    }
    for (const auto& label : unit.publicLabels) out.add(formatPublicLine(label));
  } else {
    // The unit's own label prefix: "_" and the last component of its name.
    std::string_view prefix = ctx.unitLabelPrefix;
    for (const auto& label : collectModuleLabels(fe)) {
      bool own = prefix.empty() ||
                 (label.size() > prefix.size() && label.starts_with(prefix) && label[prefix.size()] == '.');
      out.add(own ? formatPublicLine(label) : formatExternLine(label));
    }
    const ModuleBlock* ownBlock = nullptr;
    for (const ModuleBlock& m : ctx.moduleBlocks)
      if (m.topLevel && (prefix.empty() || m.ns == prefix)) {
        ownBlock = &m;
        break;
      }
    if (ownBlock) {
      auto label = moduleInitLabel(texts, ownBlock->ns);
      if (!label) return fail(label.error());
      out.add(formatPublicLine(*label));
    }
    for (const ModuleBlock& m : ctx.moduleBlocks) {
      if (!m.topLevel || (&m == ownBlock && !prefix.empty())) continue;
      auto label = moduleInitLabel(texts, m.ns);
      if (!label) return fail(label.error());
      out.add(formatExternLine(*label));
    }
    for (std::string_view label : backend.usedRuntimeLabels) out.add(formatExternLine(label));
  }
  out.add(*declarations);
  if (!unit.isModuleUnit) {
    out.add(".core.MARVEN_USER_DATA_END:");
    out.add(".core.__MAIN_PROGRAM__:");
    if (unit.splitBuild)
      for (const ModuleBlock& m : ctx.moduleBlocks)
        if (m.topLevel) {
          auto label = moduleInitLabel(texts, m.ns);
          if (!label) return fail(label.error());
          out.add(formatCall(backend, *label));
        }
  }
  // Room for all that follows (a line gains at most a tab and its end), so the
  // text is never copied into a buffer of twice its size.
  std::size_t rest = 64 + withLibrary->size() +
                     2 * (static_cast<std::size_t>(std::count(withLibrary->begin(), withLibrary->end(), '\n')) + 1);
  for (std::string_view line : backend.deferredDataLines) rest += line.size() + 2;
  out.text.reserve(out.text.size() + rest);
  forEachPiece(*withLibrary, [&](std::string_view piece) { out.add(initLineName(piece) ? std::string_view() : piece); });
  std::string().swap(*withLibrary);
  if (!unit.isModuleUnit) {
    for (std::string_view line : backend.deferredDataLines) out.add(line);
    out.add(backend.autorun ? "END .core.__START_PROGRAM" : "END");
  }

  AsmCompileResult result;
  result.text = std::move(out.text);
  result.hasErrors = fe.sink.hasErrors() || asmPass.sink.hasErrors();
  result.lines = formatDiagnostics(
      path, {&fe.preprocessor.sink.diagnostics(), &fe.sink.diagnostics(), &asmPass.sink.diagnostics()});
  for (auto& note : internalNotes) result.lines.push_back(std::move(note));
  result.modules = fe.modules();
  for (const auto& [file, count] : backend.requiredFiles)
    if (count > 0) result.requiredFiles.emplace_back(file);
  std::sort(result.requiredFiles.begin(), result.requiredFiles.end());
  result.initRoutines = sortedKeys(initRoutines);
  result.usedRuntimeLabels = sortedKeys(backend.usedRuntimeLabels);
  for (const PagedAccess& a : backend.pagedAccesses)
    result.sharedAccesses.push_back(CrossModuleAccess{std::string(a.label), std::string(a.name), a.line});
  result.labelPrefix = std::string(fe.labels.prefix);
  auto debug = gatherDebugInfo(fe.ctx, path, fe.labels.prefix, !unit.isModuleUnit);
  if (!debug) return fail(debug.error());
  result.debug = std::move(*debug);
  result.printUsed = backend.printUsed;
  result.localArrayBoundsUsed = backend.localArrayBoundsUsed;
  return result;
}

Result<UnitCompileResult> compileUnitForSplitBuild(std::string_view text, std::string_view path,
                                                   const CompileOptions& options, const ModuleCompileContext& context,
                                                   const ArchTable& archTable) {
  UnitRecord unit;
  unit.moduleName = context.module_name;
  if (!context.module_unit) unit.requiredFiles = context.module_runtime_files;
  if (!context.module_unit) {
    unit.publicLabels = context.export_labels;
    unit.usedRuntimeLabels = context.module_runtime_labels;
  }
  unit.ownModulePrefix = context.own_prefix;
  unit.farModulePrefixes = context.module_prefixes;
  unit.farCalls = context.split_build;
  unit.collectSharedAccesses = context.record_cross_module_accesses;
  unit.isModuleUnit = context.module_unit;
  unit.splitBuild = context.split_build;
  unit.printUsedElsewhere = context.print_used;
  unit.localArrayBoundsUsedElsewhere = context.local_array_bounds_used;
  auto compiled = compileToAsm(text, path, options, unit, archTable);
  if (!compiled) return fail(compiled.error());
  UnitCompileResult r;
  r.assembly = std::move(compiled->text);
  r.lines = std::move(compiled->lines);
  r.has_errors = compiled->hasErrors;
  if (options.debug) r.debug = std::move(compiled->debug);
  r.required_files = std::move(compiled->requiredFiles);
  r.used_labels = compiled->usedRuntimeLabels;
  // A module unit reaches the runtime through the main unit, which must make
  // every routine it calls public.
  if (context.module_unit) r.export_labels = std::move(compiled->usedRuntimeLabels);
  r.accesses = std::move(compiled->sharedAccesses);
  r.print_used = compiled->printUsed;
  r.local_array_bounds_used = compiled->localArrayBoundsUsed;
  return r;
}

}  // namespace mvn::driver
