#pragma once
// A scratch directory that the test runs in, and small file helpers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "nex/nex.h"

namespace nextest {

namespace fs = std::filesystem;

inline void writeFile(const fs::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes 0, 1, 2 ... wrapping at `modulus`, so every offset can be told apart.
inline std::string pattern(std::size_t size, unsigned seed = 0, unsigned modulus = 251) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i + seed) % modulus);
  return s;
}

// Runs every test inside a fresh directory, because script file names are
// relative to the current directory.
class InScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    std::string templ = (fs::temp_directory_path() / "nex_test_XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  mvn::NexBuilder freshBuilder() {
    auto b = mvn::initNexBuilder(&messages_);
    EXPECT_TRUE(b.has_value());
    return std::move(*b);
  }

  // One line run against the builder, numbered 1.
  mvn::Status run(mvn::NexBuilder& b, std::string_view line) { return mvn::runScriptLine(b, {line, 1}); }

  struct LineFailure {
    std::string_view line;
    mvn::ErrorCode error;
  };
  // Each line, run alone on a fresh builder, fails with its error.
  void expectEachFails(std::span<const LineFailure> cases) {
    for (const LineFailure& c : cases) {
      auto b = freshBuilder();
      auto s = run(b, c.line);
      ASSERT_FALSE(s.has_value()) << c.line;
      EXPECT_EQ(s.error(), c.error) << c.line;
    }
  }

  fs::path previous_;
  fs::path dir_;
  std::string messages_;
};

// A slot of the builder's bank memory.
inline std::string slot(const mvn::NexBuilder& b, std::size_t realBank, std::size_t offset, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(b.bankMemory.data()) + realBank * mvn::kNexBankSize + offset, size);
}

// The bytes as a text, for searching a file's contents.
inline std::string asText(const mvn::NexBytes& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace nextest
