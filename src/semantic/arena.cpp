/*
 * Packs short texts into shared chunks by moving a cursor forward. Storing a text takes its full
 * size in one reservation and then fills it, so the result is contiguous; no terminator is added.
 */
#include "semantic/arena.h"

#include <cstring>

namespace mvn {

Result<char*> TextPool::reserve(std::size_t n) {
  if (n > left_) {
    // With 10000 bytes left, a text of 20000 gets a chunk of its own size, while one of 12000
    // starts a new 65536-byte chunk and abandons the 10000.
    std::size_t size = n > kChunk / 4 ? n : kChunk;
    auto chunk = guardAlloc([&] { return std::make_unique<char[]>(size); });
    if (!chunk) return fail(chunk.error());
    // If growing the list fails, cur_ and left_ still describe the old chunk.
    auto pushed = guardAlloc([&] {
      chunks_.push_back(std::move(*chunk));
      return true;
    });
    if (!pushed) return fail(pushed.error());
    char* base = chunks_.back().get();
    // A large text gets its own chunk; the current chunk keeps serving small ones.
    if (size != kChunk) return base;
    cur_ = base;
    left_ = size;
  }
  char* p = cur_;
  cur_ += n;
  left_ -= n;
  return p;
}

Result<std::string_view> TextPool::copy(std::string_view s) {
  if (s.empty()) return std::string_view{};
  auto p = reserve(s.size());
  if (!p) return fail(p.error());
  std::memcpy(*p, s.data(), s.size());
  return std::string_view(*p, s.size());
}

Result<std::string_view> TextPool::concat(std::initializer_list<std::string_view> parts) {
  std::size_t n = 0;
  for (auto part : parts) n += part.size();
  if (n == 0) return std::string_view{};
  auto p = reserve(n);
  if (!p) return fail(p.error());
  char* out = *p;
  for (auto part : parts) {
    if (part.empty()) continue;
    std::memcpy(out, part.data(), part.size());
    out += part.size();
  }
  return std::string_view(*p, n);
}

}  // namespace mvn
