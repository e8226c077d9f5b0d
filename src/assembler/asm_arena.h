#pragma once
// The per-unit arena: expression nodes, symbols and token texts live here until
// the unit's context goes away, so the parsers can hand out plain pointers and
// string views without tracking ownership.
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mvn {

class AsmArena {
 public:
  AsmArena() = default;
  AsmArena(const AsmArena&) = delete;
  AsmArena& operator=(const AsmArena&) = delete;

  // A stable copy of `text`; the view stays valid as long as the arena.
  std::string_view keepText(std::string text) {
    texts_.push_back(std::move(text));
    return texts_.back();
  }

  // A new object of type T that lives as long as the arena.
  template <class T, class... Args>
  T* make(Args&&... args) {
    auto holder = std::make_unique<Holder<T>>(std::forward<Args>(args)...);
    T* object = &holder->value;
    items_.push_back(std::move(holder));
    return object;
  }

 private:
  struct Item {
    virtual ~Item() = default;
  };
  template <class T>
  struct Holder final : Item {
    template <class... Args>
    explicit Holder(Args&&... args) : value{std::forward<Args>(args)...} {}
    T value;
  };
  std::deque<std::string> texts_;
  std::vector<std::unique_ptr<Item>> items_;
};

}  // namespace mvn
