// Helpers shared by the fuzz targets: taking an input apart into the pieces a target feeds to
// the code under test, and stopping with a message when a property fails (libFuzzer then keeps
// the input that broke it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// The input cut into fields at every byte equal to its first byte; no fields for an empty input.
inline std::vector<std::string> FuzzFields(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return {};
    }
    std::vector<std::string> fields(1);
    const char separator = static_cast<char>(data[0]);
    for (std::size_t i = 1; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == separator) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

inline void FuzzCheck(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "property failed: %s\n", property);
        std::abort();
    }
}
