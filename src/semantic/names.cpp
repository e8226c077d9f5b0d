/*
 * Builds a name from the prefix and the decimal counter, and moves the counter on only once the
 * text is stored.
 */
#include "semantic/names.h"

#include <charconv>

namespace mvn {

Result<std::string_view> nextUniqueName(UniqueNameGenerator& gen, TextPool& texts) {
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, gen.counter);
  (void)ec;
  auto name = texts.concat({gen.prefix, std::string_view(digits, static_cast<std::size_t>(end - digits))});
  if (name) ++gen.counter;
  return name;
}

}  // namespace mvn
