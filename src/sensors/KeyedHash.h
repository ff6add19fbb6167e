// A hash with a secret key drawn at random for each instance (SipHash-1-3), for tables whose
// keys the network chooses: without the key nobody can pick keys that all land in one bucket
// and make every look-up walk a long chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class KeyedHash {
  public:
    // Draws the key from the system's random source.
    KeyedHash();
    KeyedHash(std::uint64_t key0, std::uint64_t key1) : key0(key0), key1(key1) {}

    std::size_t operator()(std::span<const std::uint8_t> bytes) const;

  private:
    std::uint64_t key0;
    std::uint64_t key1;
};
