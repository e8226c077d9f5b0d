#pragma once
// The INI configuration file: read after the command line to fill what it left
// unset, written back by --save-config.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "driver/options.h"

namespace mvn::driver {

inline constexpr std::string_view kDefaultConfigPath = "project.ini";
inline constexpr std::size_t kConfigFileLimit = 1048576;

struct IniEntry {
  std::string key;
  std::string value;
};

struct IniSection {
  std::string name;
  std::vector<IniEntry> entries;
};

struct IniFile {
  std::vector<IniSection> sections;
};

// Fails with DuplicateSection or DuplicateOption.
Result<IniFile> parseIniFile(std::string_view text);
const IniSection* findConfigSection(const IniFile& file);
std::optional<bool> parseBoolWord(std::string_view text);

// Fill the options the command line left unset; unreadable values are left
// out and, with `unread`, named there ("'org' has the value 'x'").
void applyConfigNumbers(const IniSection& section, CompileOptions& options, const OptionSetFlags& set,
                        std::vector<std::string>* unread = nullptr);
void applyConfigBooleans(const IniSection& section, CompileOptions& options, const OptionSetFlags& set,
                         bool& basicLoader, std::vector<std::string>* unread = nullptr);

// The sections of the file at `path` that saving keeps (all but "mvnc"). A missing
// file keeps none. A file that exists but cannot be read or parsed fails with the
// reason, so that saving never replaces it and loses what it holds.
Result<IniFile> sectionsKeptBySave(const std::string& path);
// The whole file text: the kept sections, then a new "mvnc" section.
std::string formatConfig(const IniFile& kept, const CompileOptions& options, bool basicLoader);
Status writeConfig(const std::string& path, const IniFile& kept, const CompileOptions& options, bool basicLoader);

}  // namespace mvn::driver
