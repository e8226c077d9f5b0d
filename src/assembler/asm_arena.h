#pragma once
// The per-unit arena: expression nodes, symbols and token texts live here until
// the unit's context goes away, so the parsers can hand out plain pointers and
// string views without tracking ownership.
//
// Objects that need no destructor and texts are carved out of large blocks one
// after the other (no per-object heap block or bookkeeping: a unit of a million
// instructions makes millions of expression nodes); other objects are kept
// singly and destroyed with the arena.
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace mvn {

class AsmArena {
 public:
  AsmArena() = default;
  AsmArena(const AsmArena&) = delete;
  AsmArena& operator=(const AsmArena&) = delete;

  // A stable copy of `text`; the view stays valid as long as the arena.
  std::string_view keepText(std::string_view text) {
    if (text.empty()) return std::string_view("", 0);
    auto* copy = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    return std::string_view(copy, text.size());
  }

  // A stable copy of a list of plain values (pointers, numbers).
  template <class T>
  std::span<T> keepArray(std::span<const T> items) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    if (items.empty()) return {};
    auto* copy = static_cast<T*>(allocate(items.size_bytes(), alignof(T)));
    std::memcpy(static_cast<void*>(copy), items.data(), items.size_bytes());
    return std::span<T>(copy, items.size());
  }

  // A new object of type T that lives as long as the arena.
  template <class T, class... Args>
  T* make(Args&&... args) {
    if constexpr (std::is_trivially_destructible_v<T>) {
      return ::new (allocate(sizeof(T), alignof(T))) T{std::forward<Args>(args)...};
    } else {
      auto holder = std::make_unique<Holder<T>>(std::forward<Args>(args)...);
      T* object = &holder->value;
      items_.push_back(std::move(holder));
      return object;
    }
  }

 private:
  static constexpr std::size_t blockSize = 64 * 1024;

  void* allocate(std::size_t size, std::size_t align) {
    std::size_t start = (used_ + align - 1) & ~(align - 1);
    if (blocks_.empty() || start + size > capacity_) {
      // A request larger than a block gets a block of its own; the current
      // block stays the one that is filled.
      if (size > blockSize / 4) {
        blocks_.insert(blocks_.empty() ? blocks_.end() : blocks_.end() - 1, std::make_unique<std::byte[]>(size));
        return (blocks_.size() == 1 ? blocks_.back() : blocks_[blocks_.size() - 2]).get();
      }
      blocks_.push_back(std::make_unique<std::byte[]>(blockSize));
      capacity_ = blockSize;
      start = 0;
    }
    used_ = start + size;
    return blocks_.back().get() + start;
  }

  struct Item {
    virtual ~Item() = default;
  };
  template <class T>
  struct Holder final : Item {
    template <class... Args>
    explicit Holder(Args&&... args) : value{std::forward<Args>(args)...} {}
    T value;
  };
  std::vector<std::unique_ptr<std::byte[]>> blocks_;  // the last one is being filled
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  std::vector<std::unique_ptr<Item>> items_;
};

}  // namespace mvn
