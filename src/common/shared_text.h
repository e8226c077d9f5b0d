#pragma once
// An immutable text that its copies share. The handle is one pointer wide and
// copying it costs a count, not a heap block: an assembled unit of a large
// program keeps hundreds of thousands of records that name the same few
// thousand labels and instruction patterns.
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace mvn {

class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string_view text) : block_(makeBlock(text)) {}  // NOLINT: stands for the text it holds
  SharedText(const std::string& text) : SharedText(std::string_view(text)) {}  // NOLINT
  SharedText(const char* text) : SharedText(std::string_view(text)) {}  // NOLINT
  SharedText(const SharedText& other) noexcept : block_(other.block_) {
    if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  SharedText(SharedText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedText& operator=(const SharedText& other) noexcept {
    SharedText copy(other);
    std::swap(block_, copy.block_);
    return *this;
  }
  SharedText& operator=(SharedText&& other) noexcept {
    SharedText taken(std::move(other));
    std::swap(block_, taken.block_);
    return *this;
  }
  ~SharedText() { release(); }

  std::string_view view() const { return block_ ? std::string_view(textOf(block_), block_->size) : std::string_view(); }
  operator std::string_view() const { return view(); }  // NOLINT: reads like the text
  std::string str() const { return std::string(view()); }
  bool empty() const { return block_ == nullptr; }
  std::size_t size() const { return block_ ? block_->size : 0; }
  bool starts_with(std::string_view prefix) const { return view().starts_with(prefix); }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.block_ == b.block_ || a.view() == b.view(); }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a.view() == std::string_view(b); }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.view() == std::string_view(b); }
  friend auto operator<=>(const SharedText& a, const SharedText& b) { return a.view() <=> b.view(); }
  friend auto operator<=>(const SharedText& a, std::string_view b) { return a.view() <=> b; }

 private:
  // The count and the length, then the characters.
  struct Block {
    std::atomic<std::size_t> refs;
    std::size_t size;
  };
  static const char* textOf(const Block* b) { return reinterpret_cast<const char*>(b + 1); }

  static Block* makeBlock(std::string_view text) {
    if (text.empty()) return nullptr;
    void* memory = ::operator new(sizeof(Block) + text.size());
    auto* block = ::new (memory) Block{{1}, text.size()};
    std::memcpy(static_cast<char*>(memory) + sizeof(Block), text.data(), text.size());
    return block;
  }
  void release() noexcept {
    if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      block_->~Block();
      ::operator delete(block_);
    }
    block_ = nullptr;
  }

  Block* block_ = nullptr;
};

// Hands out one SharedText per distinct text, so that records made from the
// same name share it.
class SharedTextPool {
 public:
  SharedText intern(std::string_view text) {
    if (auto it = texts_.find(text); it != texts_.end()) return it->second;
    SharedText kept(text);
    texts_.emplace(kept.view(), kept);  // the key views the kept text, which never moves
    return kept;
  }

 private:
  std::unordered_map<std::string_view, SharedText> texts_;
};

}  // namespace mvn
