/*
 * Reads and writes the configuration file as an INI text of named sections with key and value
 * entries. When loading, parseIniFile builds the sections, findConfigSection picks the compiler's
 * own, and the two apply functions copy its values into the options that the command line left
 * alone. When saving, sectionsKeptBySave reads the old file and drops that section, and
 * writeConfig puts a freshly formatted one after the rest. Duplicate sections or keys make parsing
 * fail, so later lookups can rely on names being unique.
 */
#include "driver/config.h"

#include <fmt/format.h>

#include <unordered_set>

#include "common/fs.h"
#include "common/text.h"

namespace mvn::driver {
namespace {

// Keys are compared exactly, case included. The pointer leads into `section` and is valid only
// while its entries do not change; null means the key is absent, which differs from an empty
// value.
const std::string* findValue(const IniSection& section, std::string_view key) {
  for (const auto& e : section.entries)
    if (e.key == key) return &e.value;
  return nullptr;
}

// A value that is there but unreadable is left out, and named in `unread`.
void noteUnread(std::vector<std::string>* unread, std::string_view key, const std::string& value) {
  // Callers that do not want the report may pass a null list.
  if (unread) unread->push_back(fmt::format("'{}' has the value '{}'", key, value));
}

// An absent key and an unreadable value both give nothing, but only the second is noted. Numbers
// are read in base 10, as T, the type of the field they are meant for.
template <std::integral T>
std::optional<T> configNumber(const IniSection& section, std::string_view key, std::vector<std::string>* unread) {
  const std::string* v = findValue(section, key);
  if (!v) return std::nullopt;
  auto n = parseInteger<T>(trim(*v, " \t"), 10);
  if (!n) {
    noteUnread(unread, key, *v);
    return std::nullopt;
  }
  return *n;
}

// The field changes only when a number was read, so the value it had before serves as the default.
template <std::integral T>
void applyNumber(const IniSection& section, std::string_view key, bool setByCommandLine, T& field,
                 std::vector<std::string>* unread) {
  if (setByCommandLine) return;
  if (auto n = configNumber<T>(section, key, unread)) field = *n;
}

// Serves fields that may be unset, such as org and the heap settings. The std::integral constraint
// keeps an optional from matching the overload above.
template <std::integral T>
void applyNumber(const IniSection& section, std::string_view key, bool setByCommandLine, std::optional<T>& field,
                 std::vector<std::string>* unread) {
  if (setByCommandLine) return;
  if (auto n = configNumber<T>(section, key, unread)) field = *n;
}

void applyBool(const IniSection& section, std::string_view key, bool setByCommandLine, bool& field,
               std::vector<std::string>* unread) {
  // The return comes before the lookup, so a bad value is not reported when the command line has
  // overruled it.
  if (setByCommandLine) return;
  const std::string* v = findValue(section, key);
  if (!v) return;
  if (auto b = parseBoolWord(*v))
    field = *b;
  else
    noteUnread(unread, key, *v);
}

void addEntry(IniSection& section, std::string key, std::string value) {
  section.entries.push_back(IniEntry{std::move(key), std::move(value)});
}

std::string boolWord(bool b) { return b ? "true" : "false"; }

}  // namespace

// Lines before the first section and lines without "=" are skipped without an error. "#" and ";"
// start a comment only at the beginning of a line, so "org = 1 ; x" has the value "1 ; x".
Result<IniFile> parseIniFile(std::string_view text) {
  IniFile file;
  // Hashed, so that a file of many lines is read in linear time.
  std::unordered_set<std::string> sectionNames;
  // Holds the keys of the current section alone and is cleared at each header, so two sections may
  // use the same key.
  std::unordered_set<std::string> keys;
  bool inSection = false;
  for (const auto& raw : split(text, '\n')) {
    std::string_view line = trim(raw, " \t\r");
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      // The name is taken as it stands between the brackets, with any blanks inside them, so "[
      // mvnc ]" is not the section "mvnc".
      std::string name(line.substr(1, line.size() - 2));
      if (!sectionNames.insert(name).second) return fail(ErrorCode::DuplicateSection);
      file.sections.push_back(IniSection{std::move(name), {}});
      keys.clear();
      inSection = true;
      continue;
    }
    auto eq = line.find('=');
    // Without an open section there is no sections.back() to add to, so inSection also guards the
    // end of the loop.
    if (eq == std::string_view::npos || !inSection) continue;
    std::string key(trim(line.substr(0, eq), " \t"));
    if (!keys.insert(key).second) return fail(ErrorCode::DuplicateOption);
    // Only the first "=" divides the line: "a = b=c" gives the key "a" and the value "b=c".
    addEntry(file.sections.back(), std::move(key), std::string(trim(line.substr(eq + 1), " \t")));
  }
  return file;
}

const IniSection* findConfigSection(const IniFile& file) {
  for (const auto& s : file.sections)
    if (s.name == "mvnc") return &s;
  return nullptr;
}

// Case does not matter, but blanks do, as nothing is trimmed here; parseIniFile has already
// trimmed its values. The length test avoids lowering a long text that could not match, the
// longest accepted word having five letters.
std::optional<bool> parseBoolWord(std::string_view text) {
  if (text.size() > 16) return std::nullopt;
  std::string w = asciiLower(text);
  if (w == "1" || w == "yes" || w == "true" || w == "on") return true;
  if (w == "0" || w == "no" || w == "false" || w == "off") return false;
  return std::nullopt;
}

// Each key is paired with the flag that tells whether the command line set the same option; a new
// entry needs both to keep that precedence.
void applyConfigNumbers(const IniSection& section, CompileOptions& o, const OptionSetFlags& set,
                        std::vector<std::string>* unread) {
  applyNumber(section, "optimization_level", set.optimization_level, o.optimization_level, unread);
  applyNumber(section, "array_base", set.array_base, o.array_base, unread);
  applyNumber(section, "string_base", set.string_base, o.string_base, unread);
  applyNumber(section, "expected_warnings", set.expected_warnings, o.expected_warnings, unread);
  applyNumber(section, "org", set.org, o.org, unread);
  applyNumber(section, "heap_size", set.heap_size, o.heap_size, unread);
  applyNumber(section, "heap_address", set.heap_address, o.heap_address, unread);
}

void applyConfigBooleans(const IniSection& section, CompileOptions& o, const OptionSetFlags& set,
                         bool& basicLoader, std::vector<std::string>* unread) {
  applyBool(section, "strict", set.strict, o.strict, unread);
  applyBool(section, "headerless", set.headerless, o.headerless, unread);
  applyBool(section, "array_check", set.array_check, o.array_check, unread);
  applyBool(section, "memory_check", set.memory_check, o.memory_check, unread);
  applyBool(section, "case_insensitive", set.case_insensitive, o.case_insensitive, unread);
  applyBool(section, "zxnext", set.zxnext, o.zxnext, unread);
  applyBool(section, "hide_warning_codes", set.hide_warning_codes, o.hide_warning_codes, unread);
  // No flag is consulted here, so a readable value in the file replaces the current one.
  applyBool(section, "default_byref", false, o.default_byref, unread);
  applyBool(section, "use_basic_loader", set.basic_loader, basicLoader, unread);
  applyBool(section, "autorun", set.autorun, o.autorun, unread);
}

// A missing file counts as an empty one, so the first save can create it. Other failures are
// passed on, which lets saveConfigFile stop before it overwrites anything.
Result<IniFile> sectionsKeptBySave(const std::string& path) {
  auto text = readFile(path, kConfigFileLimit);
  if (!text) {
    if (text.error() == ErrorCode::FileNotFound) return IniFile{};
    return fail(text.error());
  }
  auto file = parseIniFile(*text);
  if (!file) return fail(file.error());
  // The old section has to go, because formatConfig adds a new one and two with the same name
  // would make the next parse fail.
  std::erase_if(file->sections, [](const IniSection& s) { return s.name == "mvnc"; });
  return file;
}

// The kept sections come first and "mvnc" last, wherever it stood before. Comments and other lines
// that the parser skipped are not part of IniFile and do not return.
std::string formatConfig(const IniFile& kept, const CompileOptions& o, bool basicLoader) {
  IniSection mvnc{"mvnc", {}};
  addEntry(mvnc, "optimization_level", std::to_string(o.optimization_level));
  addEntry(mvnc, "array_base", std::to_string(o.array_base));
  addEntry(mvnc, "string_base", std::to_string(o.string_base));
  addEntry(mvnc, "expected_warnings", std::to_string(o.expected_warnings));
  // An unset origin or heap size is written as a number, 32768 or 4768, and so becomes an explicit
  // setting when the file is read again.
  addEntry(mvnc, "org", std::to_string(o.org.value_or(32768)));
  addEntry(mvnc, "heap_size", std::to_string(o.heap_size.value_or(4768)));
  // The heap address has no such fallback; leaving the key out is what keeps it unset.
  if (o.heap_address) addEntry(mvnc, "heap_address", std::to_string(*o.heap_address));
  addEntry(mvnc, "explicit", boolWord(o.explicit_));
  addEntry(mvnc, "strict", boolWord(o.strict));
  addEntry(mvnc, "enable_break", boolWord(o.enable_break));
  addEntry(mvnc, "headerless", boolWord(o.headerless));
  addEntry(mvnc, "autorun", boolWord(o.autorun));
  addEntry(mvnc, "array_check", boolWord(o.array_check));
  addEntry(mvnc, "memory_check", boolWord(o.memory_check));
  addEntry(mvnc, "case_insensitive", boolWord(o.case_insensitive));
  addEntry(mvnc, "zxnext", boolWord(o.zxnext));
  addEntry(mvnc, "hide_warning_codes", boolWord(o.hide_warning_codes));
  addEntry(mvnc, "default_byref", boolWord(o.default_byref));
  addEntry(mvnc, "cow_strings", boolWord(o.cow_strings));
  addEntry(mvnc, "bool_short_circuit", boolWord(o.bool_short_circuit));
  addEntry(mvnc, "use_basic_loader", boolWord(basicLoader));
  addEntry(mvnc, "architecture", o.arch);
  addEntry(mvnc, "opt_strategy", o.opt_strategy);
  // The folders are joined into one value: "inc" and "lib" become "inc:lib".
  addEntry(mvnc, "include_path", join(o.include_dirs, ":"));

  std::string text;
  // Writes the form that parseIniFile reads, such as "org = 32768" under "[mvnc]", with a blank
  // line after each section.
  auto emit = [&text](const IniSection& s) {
    text += '[';
    text += s.name;
    text += "]\n";
    for (const auto& e : s.entries) {
      text += e.key;
      text += " = ";
      text += e.value;
      text += '\n';
    }
    text += '\n';
  };
  for (const auto& s : kept.sections) emit(s);
  emit(mvnc);
  return text;
}

Status writeConfig(const std::string& path, const IniFile& kept, const CompileOptions& options, bool basicLoader) {
  return writeFileAtomic(path, formatConfig(kept, options, basicLoader));
}

}  // namespace mvn::driver
