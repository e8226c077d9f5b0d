#pragma once
// mvnc's command line: argument rewriting, the option loop, number forms and the
// option checks. Nothing here prints or exits; the compiler's main does both.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/compile_options.h"
#include "common/version.h"

namespace mvn::driver {

inline constexpr std::string_view kVersion = kToolchainVersion;

enum class SetFormat : std::uint8_t { nex = 0, tap = 1, tzx = 2 };

// One accepted --set option.
struct SetOption {
  std::string text;  // as given, e.g. "--set:tap:sp"
  SetFormat format = SetFormat::nex;
  std::uint16_t value = 0;
};

// Which options the command line gave, so the configuration file fills only the rest.
struct OptionSetFlags {
  bool optimization_level = false;
  bool array_base = false;
  bool string_base = false;
  bool strict = false;
  bool headerless = false;
  bool autorun = false;
  bool array_check = false;
  bool memory_check = false;
  bool case_insensitive = false;
  bool zxnext = false;
  bool expected_warnings = false;
  bool hide_warning_codes = false;
  bool org = false;
  bool heap_size = false;
  bool heap_address = false;
  bool basic_loader = false;
};

// The values that stay with the driver and are not part of CompileOptions.
struct DriverValues {
  std::optional<std::string> output_path;       // -o
  std::optional<std::string> errmsg_path;       // -e
  std::string output_format = "bin";            // -f and the deprecated aliases
  bool basic_loader = false;                    // -B
  std::optional<std::string> mmap_path;         // -M
  bool parse_only = false;
  std::optional<std::string> config_path;       // -F
  std::optional<std::string> save_config_path;  // --save-config
  bool split_modules = false;
  std::optional<std::string> bank_layout_path;
  std::optional<std::string> dbg_path;  // --debug=FILE
  std::vector<std::string> append_binaries;
  std::vector<std::string> append_headless_binaries;
  std::vector<std::string> enabled_warnings;   // +W
  std::vector<std::string> disabled_warnings;  // -W, until check 5 moves them into the options
  std::vector<SetOption> set_options;
  std::vector<std::string> unrecognized;
  std::optional<std::string> program_path;
  std::optional<std::uint16_t> nex_sp;  // the --set:nex:sp value after the checks
};

struct CommandLine {
  CompileOptions options;
  DriverValues driver;
  OptionSetFlags set;
};

// Why the option loop stopped before the end: help or version asked for, or a
// command-line error whose message follows "mvnc: error: ".
struct OptionStop {
  enum class Kind : std::uint8_t { help, version, usage };
  Kind kind = Kind::usage;
  std::string message;
};

std::string_view shortUsageText();
// The line that follows a command-line error.
inline constexpr std::string_view kUsageHint = "try 'mvnc -h' for the list of options";
std::string_view longUsageText();
std::string versionLine();

// The three rewriting passes over the arguments (the program's own name first).
// `dbgPath` receives the path of the last --debug=FILE.
std::vector<std::string> prepareArguments(const std::vector<std::string>& args,
                                          std::optional<std::string>& dbgPath);

// An address or size in any of the number forms: decimal, 0x.., ..h, %.., $.., ..b.
std::optional<std::int64_t> parseOptionNumber(std::string_view text);

enum class SetOptionError : std::uint8_t { no_colon, unknown_format, unknown_key };
std::expected<SetFormat, SetOptionError> parseSetOption(std::string_view afterPrefix);
std::string_view setFormatName(SetFormat format);

bool isKnownWarningCode(std::string_view code);

// Reads the prepared arguments into a CommandLine over `defaults`. Deprecation
// notices are appended to `notices` as they are met, also when the loop stops.
std::expected<CommandLine, OptionStop> readOptions(const std::vector<std::string>& prepared,
                                                   const CompileOptions& defaults,
                                                   std::vector<std::string>& notices);

// The checks after the option loop. Each returns the usage message of the first
// failing check. Check 1:
std::optional<std::string> checkUnrecognized(const CommandLine& cmd);
// Check 2 (the document is read by the caller afterwards):
std::optional<std::string> checkBankLayoutNeedsSplit(const CommandLine& cmd);
// Check 3, against the architecture names found:
std::optional<std::string> checkArchitecture(const CommandLine& cmd, const std::vector<std::string>& names);
// Checks 5 to 13, run after the configuration file; they also settle the disabled
// warnings, `loader_sp` and the NEX stack pointer.
std::optional<std::string> checkOptionCombinations(CommandLine& cmd);
// What the accepted options ask for that does nothing, one warning text each.
std::vector<std::string> optionsWithoutEffect(const CommandLine& cmd);

// The road of a compile chosen from the output format.
OutputKind outputKindOf(std::string_view format);
// The default output file's extension for a format.
std::string_view outputExtension(std::string_view format);

}  // namespace mvn::driver
