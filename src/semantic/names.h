#pragma once
// The compile's generator of unique names: temporaries ("t0", "t1", ...) and
// the unique labels of symbols, parameters and labels.
#include <cstdint>
#include <string_view>

#include "semantic/arena.h"

namespace mvn {

struct UniqueNameGenerator {
  std::string_view prefix = "t";
  std::uint32_t counter = 0;
};

// The prefix and the counter's value in decimal; the counter then advances.
Result<std::string_view> nextUniqueName(UniqueNameGenerator& gen, TextPool& texts);

}  // namespace mvn
