// A text of at most 255 characters held inside its record, so a whole slot table is one block.
// Anything longer is cut at 255 on assignment, never written past the end.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

class ShortString {
  public:
    static constexpr std::size_t capacity = 255;

    ShortString() = default;
    ShortString(std::string_view text) { Assign(text); }  // NOLINT: converts like a string

    ShortString& operator=(std::string_view text) {
        Assign(text);
        return *this;
    }

    std::string_view View() const { return {chars.data(), length}; }
    std::string Str() const { return std::string(View()); }
    bool Empty() const { return length == 0; }
    std::size_t Length() const { return length; }

    friend bool operator==(const ShortString& a, const ShortString& b) {
        return a.View() == b.View();
    }
    friend bool operator==(const ShortString& a, std::string_view b) { return a.View() == b; }

  private:
    void Assign(std::string_view text) {
        length = std::min(text.size(), capacity);
        std::copy_n(text.data(), length, chars.data());
    }

    std::array<char, capacity> chars{};
    std::size_t length = 0;
};
