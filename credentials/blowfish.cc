// Blowfish block cipher: key schedule, block operations and wiping of the subkeys.
#include "credentials/blowfish.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace dbrunner {

void BlowfishInit(BlowfishContext& context, std::span<const std::uint8_t> key) {
  blowfish_internal::KeySchedule(context, key);
}

void BlowfishEncipher(const BlowfishContext& context, std::uint32_t& left, std::uint32_t& right) {
  blowfish_internal::Encipher(context, left, right);
}

void BlowfishDecipher(const BlowfishContext& context, std::uint32_t& left, std::uint32_t& right) {
  using blowfish_internal::F;
  std::uint32_t l = left;
  std::uint32_t r = right;
  for (int i = 17; i > 1; i -= 2) {
    l ^= context.P[i];
    r ^= F(context, l);
    r ^= context.P[i - 1];
    l ^= F(context, r);
  }
  left = r ^ context.P[0];
  right = l ^ context.P[1];
}

void BlowfishClear(BlowfishContext& context) {
  // Writes through a volatile pointer, so the stores survive even when the
  // context is never read again (a plain memset there may be removed).
  volatile std::uint32_t* p = context.P;
  for (std::size_t i = 0; i < 18; ++i) p[i] = 0;
  for (int box = 0; box < 4; ++box) {
    volatile std::uint32_t* s = context.S[box];
    for (std::size_t i = 0; i < 256; ++i) s[i] = 0;
  }
}

}  // namespace dbrunner
