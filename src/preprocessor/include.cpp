/*
 * Finds included files and modules on disk, decides whether each may be read again, and drives the
 * preprocessor over them. An include pushes its file onto the lexer in use until ENDFILE comes
 * back; a module gets a lexer of its own, and its output waits in moduleTexts. Both share the
 * context: includeStack and currentDirectory describe the open file, includedFiles holds what has
 * been seen under its fileKey, and includedBytes is checked against a limit. preprocessMainFile
 * joins the results at the end.
 */
#include <filesystem>
#include <string>

#include "common/fs.h"
#include "common/text.h"
#include "preprocessor/pp_internal.h"

namespace mvn::pp {
namespace {

namespace fs = std::filesystem;
using K = PpTokenKind;

struct FoundFile {
  std::string path;
  std::string bytes;
};

std::string normalisedPath(std::string_view path) {
  std::string normal = fs::path(path).lexically_normal().generic_string();
  return normal.empty() ? std::string(path) : normal;
}


// Only regular files: a FIFO or a terminal named by a source line would block the compile.
// `refused`, when given, receives why a file that is there cannot be used.
std::optional<std::string> readSource(const std::string& path, std::string* refused = nullptr) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  // A path that is not there leaves `refused` untouched, so the caller can tell "not found" from
  // "there but unusable".
  if (ec || !fs::exists(status)) return std::nullopt;
  auto refuse = [&](std::string why) -> std::optional<std::string> {
    // The first reason is kept: when several folders hold an unusable candidate, the message is
    // about the one searched first.
    if (refused && refused->empty()) *refused = std::move(why);
    return std::nullopt;
  };
  if (fs::is_directory(status)) return refuse("it is a folder");
  if (!fs::is_regular_file(status)) return refuse("it is not a regular file");
  auto bytes = readFile(path, kPpMaxFileSize);
  if (!bytes) {
    if (bytes.error() == ErrorCode::FileTooBig)
      return refuse("it is larger than " + std::to_string(kPpMaxFileSize >> 20) + " MiB");
    return refuse("it cannot be read (" + std::string(errorName(bytes.error())) + ")");
  }
  return std::move(*bytes);
}

// Ends with its own newline because it opens a text by itself; includeMarker has none, since
// ppInclude appends the newline token of the directive after it.
std::string enterFileMarker(std::string_view path) { return lineDirectiveText(1, path) + "\n"; }

// Searches the folders in order and reports the failure itself, so a caller that gets nullopt adds
// no message. An unusable candidate does not stop the search; its reason is reported only if no
// later folder has a readable file.
std::optional<FoundFile> findIncludeFile(PpContext& context, std::string_view name, std::uint32_t line, bool quoted,
                                         std::string_view arch) {
  std::string searched(name);
  for (char& c : searched)
    if (c == '\\') c = '/';
  std::string refused;
  if (fs::path(searched).is_absolute()) {
    if (auto bytes = readSource(searched, &refused)) return FoundFile{searched, std::move(*bytes)};
  } else {
    std::optional<std::string_view> first;
    if (quoted) first = context.currentDirectory;
    auto dirs = buildIncludeDirs(context.roots, first, arch);
    // An empty entry stands for the bare name, which resolves against the working directory of the
    // process.
    if (dirs.empty()) dirs.emplace_back();
    for (const std::string& dir : dirs) {
      std::string candidate = normalisedPath(dir.empty() ? searched : dir + "/" + searched);
      if (auto bytes = readSource(candidate, &refused)) return FoundFile{candidate, std::move(*bytes)};
    }
  }
  if (!refused.empty())
    errorHere(context, line, "file '" + std::string(name) + "' cannot be included: " + refused);
  else
    errorHere(context, line, "file '" + std::string(name) + "' not found");
  return std::nullopt;
}

IncludedFileInfo& includedEntry(PpContext& context, const std::string& path) {
  return context.includedFiles[fileKey(context, path)];
}

// Counts inclusion requests, even one that ppIncludeFile then turns down, and remembers where the
// first came from. It must run before the file goes onto includeStack, or firstPlace would name
// the file as its own includer.
void countInclusion(PpContext& context, IncludedFileInfo& entry, std::uint32_t line) {
  if (context.includeStack.empty()) return;
  if (entry.count == 0) {
    entry.firstPlace = context.includeStack.back();
    entry.line = line;
  }
  ++entry.count;
}

// Switches the lexer to the file; false when it is already being read or the
// include nesting is at its bound.
bool ppIncludeFile(PpContext& context, PpLexer& lexer, const FoundFile& file, const std::string& key,
                   std::uint32_t line) {
  // The three checks come before the first change, so a refused include leaves the context and the
  // lexer as they were.
  for (const std::string& open : context.includeStack)
    if (fileKey(context, open) == key) {
      warningHere(context, line, "Recursive inclusion");
      return false;
    }
  if (context.includeStack.size() >= kPpMaxIncludeDepth) {
    errorHere(context, line, "Too many nested includes");
    return false;
  }
  // Repeated includes of a large file would otherwise grow without bound.
  if (context.includedBytes + file.bytes.size() > kPpMaxIncludedBytes) {
    errorHere(context, line, "Too much included text");
    return false;
  }
  context.includedBytes += file.bytes.size();
  context.includeStack.push_back(file.path);
  context.currentDirectory = directoryOf(file.path);
  ppPushInput(lexer, file.path, file.bytes);
  return true;
}

std::string includeMarker(std::string_view path) { return lineDirectiveText(1, path); }

// An empty result means that nothing was entered, whether the file was missing, barred by `once`
// or refused.
std::string includePlain(PpContext& context, PpLexer& lexer, std::string_view name, std::uint32_t line, bool quoted,
                         std::string_view arch) {
  auto found = findIncludeFile(context, name, line, quoted, arch);
  if (!found) return {};
  const std::string key = fileKey(context, found->path);
  IncludedFileInfo& entry = context.includedFiles[key];
  if (entry.once) return {};
  countInclusion(context, entry, line);
  if (!ppIncludeFile(context, lexer, *found, key, line)) return {};
  return includeMarker(found->path);
}

// Enters the file only if its key has no entry yet, no matter which kind of include or module load
// made the entry. A repeat is skipped silently while count is below 2; from 2 on, the warning
// points at the first inclusion.
std::string includeOnce(PpContext& context, PpLexer& lexer, std::string_view name, std::uint32_t line, bool quoted,
                        std::string_view arch) {
  auto found = findIncludeFile(context, name, line, quoted, arch);
  if (!found) return {};
  const std::string key = fileKey(context, found->path);
  auto existing = context.includedFiles.find(key);
  if (existing == context.includedFiles.end()) {
    IncludedFileInfo& entry = context.includedFiles[key];
    countInclusion(context, entry, line);
    if (!ppIncludeFile(context, lexer, *found, key, line)) return {};
    return includeMarker(found->path);
  }
  const IncludedFileInfo& entry = existing->second;
  if (entry.count >= 2)
    warningHere(context, entry.line,
                "file '" + std::string(name) + "' already included more than once, in file '" + entry.firstPlace +
                    "' at line " + std::to_string(entry.line));
  return {};
}

// `quoted` decides whether the folder of the including file is searched. `valid` stays false after
// a reported bad name, which lets ppInclude drop the directive without failing the pass.
struct IncludeTarget {
  std::string name;
  bool quoted = false;
  bool valid = false;
};

Result<IncludeTarget> parseIncludeTarget(PpContext& context, PpCursor& cursor, bool once, std::uint32_t line) {
  if (!cursor.current) return fail(ErrorCode::UnexpectedEof);
  IncludeTarget target;
  if (cursor.current->kind == K::FILENAME) {
    target = {std::string(cursor.current->text), false, true};
    advance(cursor);
    return target;
  }
  // The lexer makes no string token without its closing quote, so the text has at least two
  // characters and the subtraction cannot wrap.
  if (cursor.current->kind == K::STRING && once) {
    std::string_view text = cursor.current->text;
    target = {std::string(text.substr(1, text.size() - 2)), true, true};
    advance(cursor);
    return target;
  }
  // Anything else, a quoted name without `once` included, goes through macro expansion, and the
  // expanded text must then carry its own quotes or angle brackets.
  auto text = ppExpandMacro(context, cursor, 0);
  if (!text) return fail(text.error());
  const std::string& t = *text;
  if (t.size() > 1 && t.front() == '"' && t.back() == '"') return IncludeTarget{t.substr(1, t.size() - 2), true, true};
  if (t.size() > 1 && t.front() == '<' && t.back() == '>') return IncludeTarget{t.substr(1, t.size() - 2), false, true};
  errorHere(context, line, "invalid filename " + t);
  return target;
}

}  // namespace

// One spelling per file, so the recursion check and the included-files map see
// "a/../x.bas" and "x.bas" as the same file.
// A regular file that is no link has the key of its directory followed by its
// name, and the directory is resolved once per pass; any other path (a link, a
// name that is not there, a folder) is resolved whole.
std::string fileKey(PpContext& context, std::string_view path) {
  std::error_code ec;
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string_view dir = slash == std::string_view::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // symlink_status looks at the link itself, so a link is not taken for a regular file here and is
  // resolved to its target below.
  if (!name.empty() && fs::symlink_status(fs::path(path), ec).type() == fs::file_type::regular) {
    auto cached = context.canonicalDirs.find(dir);
    if (cached == context.canonicalDirs.end()) {
      fs::path canonicalDir = fs::canonical(fs::path(dir), ec);
      // A failed lookup is cached as nullopt too, so the folder is not tried again and its files
      // take the slower way below.
      cached = context.canonicalDirs
                   .emplace(std::string(dir), ec ? std::nullopt : std::optional(canonicalDir.generic_string()))
                   .first;
    }
    if (cached->second) return (fs::path(*cached->second) / fs::path(name)).generic_string();
  }
  fs::path canonical = fs::weakly_canonical(fs::path(path), ec);
  return ec ? normalisedPath(path) : canonical.generic_string();
}

// Handles one include directive from its keyword to the end of the included text. The cursor must
// stand on the keyword, since its line is read before any check. The one token of lookahead
// governs the order: the lexer is switched while NEWLINE is current, and the step past NEWLINE
// then reads the first token of the new file.
Status ppInclude(PpContext& context, PpCursor& cursor, std::string& output) {
  const std::uint32_t line = cursor.current->pos.line;
  advance(cursor);
  bool once = false;
  if (currentIs(cursor, K::ONCE)) {
    once = true;
    advance(cursor);
  }
  std::string arch;
  if (currentIs(cursor, K::LB)) {
    advance(cursor);
    const std::uint32_t modifierLine = cursor.current ? cursor.current->pos.line : line;
    auto name = expect(cursor, K::ID);
    if (!name) return fail(name.error());
    if (auto co = expect(cursor, K::CO); !co) return fail(co.error());
    auto value = expect(cursor, K::ID);
    if (!value) return fail(value.error());
    if (auto rb = expect(cursor, K::RB); !rb) return fail(rb.error());
    if (*name != "arch") {
      errorHere(context, modifierLine, "unknown modifier " + std::string(*name));
      return {};
    }
    arch = *value;
  }
  auto target = parseIncludeTarget(context, cursor, once, line);
  if (!target) return fail(target.error());
  if (!target->valid) return {};
  // The line must end here before the lexer is switched to the included file.
  if (!cursor.current) return fail(ErrorCode::UnexpectedEof);
  if (cursor.current->kind != K::NEWLINE) return fail(ErrorCode::UnexpectedToken);

  std::string marker;
  const std::size_t depthBefore = context.includeStack.size();
  // In a disabled region the directive is parsed but no file is opened, and the empty marker leads
  // to the newline alone.
  if (context.outputEnabled)
    marker = once ? includeOnce(context, *cursor.lexer, target->name, line, target->quoted, arch)
                  : includePlain(context, *cursor.lexer, target->name, line, target->quoted, arch);
  auto newline = expect(cursor, K::NEWLINE);
  if (!newline) return fail(newline.error());
  if (marker.empty()) {
    output += *newline;
    return {};
  }
  output += marker;
  output += *newline;
  const bool savedAtStart = cursor.atStart;
  // The first token of the file begins a line, whatever came before the directive.
  cursor.atStart = true;
  Status block = ppProcessFile(context, cursor, output, true);
  cursor.atStart = savedAtStart;
  if (!block) return block;
  // A conditional block that ran off the end of the file has already left it.
  if (context.includeStack.size() <= depthBefore) return {};
  auto back = expect(cursor, K::ENDFILE);
  if (!back) return fail(back.error());
  ppLeaveFile(context);
  if (!output.empty() && output.back() != '\n') output += '\n';
  output += *back;
  return {};
}

namespace {

// "a.b.c" becomes "a/b/c.bas".
std::string moduleRelativePath(std::string_view dotted) {
  std::string rel(dotted);
  for (char& c : rel)
    if (c == '.') c = '/';
  return rel + ".bas";
}

// Walks from the current folder towards the root, trying "_modules" in each, and only then the
// configured roots: user folder, module root, further folders. The first readable file wins, and
// unusable ones are passed over without a reason being kept.
std::optional<FoundFile> findModule(const PpContext& context, const std::string& rel) {
  auto cwd = currentDirectory();
  fs::path start(context.currentDirectory);
  if (!start.is_absolute() && cwd) start = context.currentDirectory.empty() ? *cwd : *cwd / start;
  fs::path dir = start;
  for (int i = 0; i < 64; ++i) {
    fs::path candidate = dir / "_modules" / rel;
    if (auto bytes = readSource(candidate.string())) {
      std::string path = candidate.lexically_normal().generic_string();
      if (cwd) {
        // The path is made relative to the working directory: from "/w", "/w/_modules/a.bas"
        // becomes "_modules/a.bas". An empty result means that no relative form exists, so the
        // full path stays.
        std::string relative = candidate.lexically_normal().lexically_relative(*cwd).generic_string();
        if (!relative.empty()) path = relative;
      }
      return FoundFile{path, std::move(*bytes)};
    }
    if (dir == dir.parent_path() || dir.empty()) break;
    dir = dir.parent_path();
  }
  std::vector<std::string> roots;
  if (!context.roots.user_module_dir.empty()) roots.push_back(context.roots.user_module_dir);
  roots.push_back(context.roots.module_root);
  roots.insert(roots.end(), context.roots.module_dirs.begin(), context.roots.module_dirs.end());
  for (const std::string& root : roots) {
    std::string candidate = normalisedPath(root + "/" + rel);
    if (auto bytes = readSource(candidate)) return FoundFile{candidate, std::move(*bytes)};
  }
  return std::nullopt;
}

// Preprocesses a module on a lexer of its own; its text goes in front of the main text.
Status loadModule(PpContext& context, const UseReference& ref, const FoundFile& file) {
  // Both limits report an error and return success, so the remaining references are still handled.
  if (context.includeStack.size() >= kPpMaxIncludeDepth) {
    errorHere(context, ref.line, "Too many nested includes");
    return {};
  }
  if (context.includedBytes + file.bytes.size() > kPpMaxIncludedBytes) {
    errorHere(context, ref.line, "Too much included text");
    return {};
  }
  context.includedBytes += file.bytes.size();
  context.modules.push_back({ref.name, file.path});
  // The entry is made before the module is processed, so a module that leads back to itself finds
  // its key and is not loaded again.
  countInclusion(context, includedEntry(context, file.path), ref.line);
  const std::string savedDirectory = context.currentDirectory;
  context.includeStack.push_back(file.path);
  context.currentDirectory = directoryOf(file.path);
  PpLexer lexer = ppLexerInit(file.path, file.bytes, false);
  PpCursor cursor{&lexer, ppLex(lexer), true};
  std::string text = enterFileMarker(file.path);
  Status status = ppProcess(context, cursor, text);
  ppReportLexErrors(context, lexer);
  // Appended only after processing, so a module loaded meanwhile has its text in the list first
  // and comes out ahead of the one that uses it.
  context.moduleTexts.push_back(std::move(text));
  context.includeStack.pop_back();
  context.currentDirectory = savedDirectory;
  return status;
}

}  // namespace

Status loadModules(PpContext& context, const std::vector<UseReference>& refs, std::vector<MacroItem>& items) {
  for (const UseReference& ref : refs) {
    auto found = findModule(context, moduleRelativePath(ref.name));
    if (!found) {
      errorHere(context, ref.line, "module '" + ref.name + "' not found");
      continue;
    }
    if (!context.includedFiles.contains(fileKey(context, found->path)))
      if (Status s = loadModule(context, ref, *found); !s) return s;
    // Blanks the items of the reference itself, lastItem excluded, also when the module had been
    // loaded earlier.
    for (std::size_t i = ref.firstItem; i < ref.lastItem; ++i) items[i].text.clear();
  }
  return {};
}

}  // namespace mvn::pp

namespace mvn {

// The library text is processed first, so what it leaves in the context is there when the main
// text is read. moduleTexts is joined only after the last ppProcess call, when it is complete.
Result<std::string> preprocessMainFile(PpContext& context, std::string_view text, std::string_view path,
                                       bool sinclair) {
  std::string sinclairText;
  if (sinclair) {
    auto found = pp::findIncludeFile(context, "sinclair.bas", 0, false, "");
    if (found && !context.includedFiles.contains(pp::fileKey(context, found->path))) {
      // Makes the entry without counting it, which is enough for a later includeOnce to skip the
      // file.
      pp::includedEntry(context, found->path);
      context.libraryFiles.push_back(found->path);
      context.includeStack.push_back(found->path);
      context.currentDirectory = pp::directoryOf(found->path);
      PpLexer lexer = ppLexerInit(found->path, found->bytes, false);
      PpCursor cursor{&lexer, ppLex(lexer), true};
      sinclairText = pp::enterFileMarker(found->path);
      Status status = ppProcess(context, cursor, sinclairText);
      ppReportLexErrors(context, lexer);
      pp::ppLeaveFile(context);
      if (!status) return fail(status.error());
    }
  }
  context.includeStack.emplace_back(path);
  context.currentDirectory = pp::directoryOf(path);
  PpLexer lexer = ppLexerInit(path, text, false);
  std::string mainText = pp::enterFileMarker(path);
  PpCursor cursor{&lexer, ppLex(lexer), true};
  Status status = ppProcess(context, cursor, mainText);
  ppReportLexErrors(context, lexer);
  if (!status) return fail(status.error());
  std::string result = std::move(sinclairText);
  for (const std::string& module : context.moduleTexts) result += module;
  result += mainText;
  return result;
}

// Runs the lexer in assembly mode on a text of its own: no line marker in front, and no library or
// module text joined.
Result<std::string> preprocessAsmText(PpContext& context, std::string_view text, std::string_view path) {
  context.includeStack.emplace_back(path);
  context.currentDirectory = pp::directoryOf(path);
  PpLexer lexer = ppLexerInit(path, text, true);
  PpCursor cursor{&lexer, ppLex(lexer), true};
  std::string output;
  Status status = ppProcess(context, cursor, output);
  ppReportLexErrors(context, lexer);
  if (!status) return fail(status.error());
  return output;
}

}  // namespace mvn
