#pragma once
// The compile's allocator: nodes, symbols, scopes, record types and texts are
// taken from it one by one and stay put until the arena goes; nothing is freed
// piecemeal, so every pointer and text view it hands out is stable.
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace mvn {

// Runs `f` and turns an allocation failure into OutOfMemory, so that no
// std::bad_alloc crosses a stage boundary.
template <class F>
auto guardAlloc(F&& f) -> Result<decltype(f())> {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return fail(ErrorCode::OutOfMemory);
  }
}

// The same for a step that yields nothing.
template <class F>
Status guardStatus(F&& f) {
  try {
    f();
    return {};
  } catch (const std::bad_alloc&) {
    return fail(ErrorCode::OutOfMemory);
  }
}

// Stable storage for objects of one type.
template <class T>
class ObjectPool {
 public:
  Result<T*> make() {
    return guardAlloc([&] { return &items_.emplace_back(); });
  }
  std::size_t size() const { return items_.size(); }

 private:
  std::deque<T> items_;
};

// Text storage: copies go into large chunks; views into them never move.
class TextPool {
 public:
  Result<std::string_view> copy(std::string_view s);
  Result<std::string_view> concat(std::initializer_list<std::string_view> parts);

 private:
  Result<char*> reserve(std::size_t n);
  static constexpr std::size_t kChunk = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* cur_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace mvn
