/*
 * Hashes a byte span with four 64-bit state words seeded from the instance's two key words. The
 * input goes in eight bytes at a time as little-endian words, and the tail goes in together with
 * the length. Three closing rounds then mix the state.
 */
#include "sensors/KeyedHash.h"

#include <bit>
#include <random>

namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;

    void Round() {
        v0 += v1;
        v1 = std::rotl(v1, 13) ^ v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16) ^ v2;
        v0 += v3;
        v3 = std::rotl(v3, 21) ^ v0;
        v2 += v1;
        v1 = std::rotl(v1, 17) ^ v2;
        v2 = std::rotl(v2, 32);
    }
    void Absorb(std::uint64_t word) {
        v3 ^= word;
        Round();
        v0 ^= word;
    }
};

std::uint64_t RandomWord() {
    std::random_device source;
    // Each draw gives an unsigned int, so two draws are joined into one word, with the first in
    // the high half.
    return static_cast<std::uint64_t>(source()) << 32 | source();
}

}  // namespace

KeyedHash::KeyedHash() : key0(RandomWord()), key1(RandomWord()) {}

std::size_t KeyedHash::operator()(std::span<const std::uint8_t> bytes) const {
    State state{key0 ^ 0x736f6d6570736575ull, key1 ^ 0x646f72616e646f6dull,
                key0 ^ 0x6c7967656e657261ull, key1 ^ 0x7465646279746573ull};
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word = 0;
        // Bytes are assembled little-endian whatever the host order, so bytes 01 02 … 08 make the
        // word 0x0807060504030201.
        for (std::size_t i = 0; i < 8; ++i) {
            word |= std::uint64_t{bytes[at + i]} << (8 * i);
        }
        state.Absorb(word);
    }
    // The last word carries the length in its top byte, so keys of different lengths differ.
    std::uint64_t last = std::uint64_t{bytes.size() & 0xff} << 56;
    // For example, 11 bytes give one full word, and then last = 11 << 56 with bytes 8 to 10 in its
    // low three bytes. An empty span absorbs only a last word of zero.
    for (std::size_t i = 0; at + i < bytes.size(); ++i) {
        last |= std::uint64_t{bytes[at + i]} << (8 * i);
    }
    state.Absorb(last);
    // Flipping the low byte of v2 separates the final absorb from the closing rounds.
    state.v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) {
        state.Round();
    }
    return static_cast<std::size_t>(state.v0 ^ state.v1 ^ state.v2 ^ state.v3);
}
