// Blowfish block cipher (16 rounds, as published) on 32-bit halves.
#ifndef DBRUNNER_CREDENTIALS_BLOWFISH_H_
#define DBRUNNER_CREDENTIALS_BLOWFISH_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "credentials/blowfish_tables.h"

namespace dbrunner {

// Subkeys P followed by the four S-boxes: 1042 words in all.
struct BlowfishContext {
  std::uint32_t P[18];
  std::uint32_t S[4][256];
};

namespace blowfish_internal {

constexpr std::uint32_t F(const BlowfishContext& context, std::uint32_t x) {
  const std::uint32_t a = context.S[0][x >> 24];
  const std::uint32_t b = context.S[1][(x >> 16) & 0xFF];
  const std::uint32_t c = context.S[2][(x >> 8) & 0xFF];
  const std::uint32_t d = context.S[3][x & 0xFF];
  return ((a + b) ^ c) + d;
}

constexpr void Encipher(const BlowfishContext& context, std::uint32_t& left, std::uint32_t& right) {
  std::uint32_t l = left;
  std::uint32_t r = right;
  for (int i = 0; i < 16; i += 2) {
    l ^= context.P[i];
    r ^= F(context, l);
    r ^= context.P[i + 1];
    l ^= F(context, r);
  }
  left = r ^ context.P[17];
  right = l ^ context.P[16];
}

// The key schedule for any key whose elements convert to bytes; one body for
// the run-time schedule and the one the compiler runs for the built-in key.
template <typename Key>
constexpr void KeySchedule(BlowfishContext& context, const Key& key) {
  for (int box = 0; box < 4; ++box) {
    for (int i = 0; i < 256; ++i) context.S[box][i] = kBlowfishInitS[box][i];
  }
  // Key bytes are taken cyclically, four at a time as one big-endian word.
  std::size_t next = 0;
  for (int i = 0; i < 18; ++i) {
    std::uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
      word = (word << 8) | (key.empty() ? 0u : static_cast<std::uint8_t>(key[next]));
      if (!key.empty()) next = (next + 1) % key.size();
    }
    context.P[i] = kBlowfishInitP[i] ^ word;
  }
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  for (int i = 0; i < 18; i += 2) {
    Encipher(context, left, right);
    context.P[i] = left;
    context.P[i + 1] = right;
  }
  for (int box = 0; box < 4; ++box) {
    for (int i = 0; i < 256; i += 2) {
      Encipher(context, left, right);
      context.S[box][i] = left;
      context.S[box][i + 1] = right;
    }
  }
}

}  // namespace blowfish_internal

// Computes all subkeys of `context` from `key` (521 encipherments). Key bytes
// are used cyclically as big-endian words. REQUIRES: key is not empty.
void BlowfishInit(BlowfishContext& context, std::span<const std::uint8_t> key);

// The same schedule as a value, for evaluation at compile time.
constexpr BlowfishContext BlowfishKeyed(std::string_view key) {
  BlowfishContext context{};
  blowfish_internal::KeySchedule(context, key);
  return context;
}

// The standard block operations; halves are updated in place.
void BlowfishEncipher(const BlowfishContext& context, std::uint32_t& left, std::uint32_t& right);
void BlowfishDecipher(const BlowfishContext& context, std::uint32_t& left, std::uint32_t& right);

// Clears every word of `context` in a way the optimiser cannot drop.
void BlowfishClear(BlowfishContext& context);

}  // namespace dbrunner

#endif  // DBRUNNER_CREDENTIALS_BLOWFISH_H_
