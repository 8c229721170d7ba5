// Texts of a fixed greatest length, held in place: the run read for a
// number, a script line and the report line are built without a heap.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace runtime {

template <std::size_t Capacity>
class FixedText {
 public:
  constexpr FixedText() = default;
  constexpr FixedText(std::string_view text) { *this += text; }

  // Appends as much of the text as there is room for.
  constexpr FixedText& operator+=(std::string_view text) {
    for (const char c : text) *this += c;
    return *this;
  }
  constexpr FixedText& operator+=(char c) {
    if (size_ < Capacity) bytes_[size_++] = c;
    return *this;
  }

  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr bool full() const { return size_ == Capacity; }
  constexpr std::string_view View() const { return {bytes_.data(), size_}; }
  constexpr operator std::string_view() const { return View(); }

  friend constexpr bool operator==(const FixedText& text, std::string_view other) { return text.View() == other; }

 private:
  std::array<char, Capacity> bytes_{};
  std::size_t size_ = 0;
};

}  // namespace runtime
