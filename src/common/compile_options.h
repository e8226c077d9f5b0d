/*
 * Plain settings record whose defaults stand until something overwrites them. Its members are
 * values, so changing one copy leaves the others alone. Bank data nests: the layout holds banks,
 * and each bank has its own module names and binary assets, beside assets held by the layout
 * itself.
 */
#pragma once
// CompileOptions: the record the driver fills and every stage of mvnc reads. It is
// copied whole into each build.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mvn {

struct BinAsset {
  std::string file;
  std::uint16_t addr = 0;
};

struct BankLayoutBank {
  // Signed 64-bit, unlike the 16-bit address in BinAsset, so a negative or oversized number is
  // still held intact here.
  std::optional<std::int64_t> address;
  std::optional<std::int64_t> length;
  std::vector<std::string> modules;
  std::vector<BinAsset> bin_assets;
  std::uint32_t id = 0;
  bool exclude = false;
};

struct BankLayout {
  std::vector<BankLayoutBank> banks;
  std::vector<BinAsset> bin_assets;
  bool present = false;
  std::optional<std::string> dir;
  std::optional<std::string> path;  // the document's file, as the command line names it
};

enum class OutputKind : std::uint8_t { asm_text = 0, ir = 1, binary = 2 };
enum class ImageFormat : std::uint8_t { tap = 0, tzx = 1, sna = 2, z80 = 3 };

struct CompileOptions {
  std::string arch = "zx48k";
  std::string lib_root = "lib";
  std::vector<std::string> include_dirs;
  std::string module_root = "lib/modules";
  std::vector<std::string> module_dirs;
  std::string user_module_dir;
  std::int64_t string_base = 0;
  std::int64_t array_base = 0;
  // The trailing underscore is needed because explicit is a C++ keyword.
  bool explicit_ = false;  // --explicit
  bool strict = false;
  bool default_byref = false;
  bool enable_break = false;
  bool headerless = false;
  bool autorun = false;
  bool array_check = false;
  bool memory_check = false;
  bool cow_strings = false;
  bool bool_short_circuit = false;
  bool case_insensitive = false;
  std::vector<std::string> defines;
  std::vector<std::string> disabled_warnings;
  std::string opt_strategy = "auto";
  BankLayout bank_layout;
  std::uint32_t expected_warnings = 0;
  // Unset is distinct from 0, which is itself a valid 16-bit value. Check the range before
  // converting: 65536 would wrap to 0.
  std::optional<std::uint16_t> org;
  std::optional<std::uint16_t> heap_size;
  std::optional<std::uint16_t> heap_address;
  std::optional<std::uint16_t> loader_sp;
  std::uint8_t optimization_level = 2;
  bool debug = false;
  bool sinclair = false;
  bool zxnext = false;
  bool hide_warning_codes = false;
};

}  // namespace mvn
