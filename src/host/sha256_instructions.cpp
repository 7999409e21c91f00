// SHA-256 with the x86 SHA extensions (SHA-NI), checked for with cpuid.
#include "host/sha256_instructions.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace closeout {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Checks whether the processor has the SHA instructions and folds whole 64-byte blocks into a
// running SHA-256 state with them. The check must succeed before compression is called, because
// the instructions fault on a processor without them. Padding is left to the caller. On other
// architectures the check is false and compression leaves the state untouched.
constexpr unsigned kLeafExtendedFeatures = 7;
constexpr unsigned kShaBit = 1U << 29U;    // EBX of leaf 7
constexpr unsigned kSse41Bit = 1U << 19U;  // ECX of leaf 1
constexpr unsigned kSsse3Bit = 1U << 9U;   // ECX of leaf 1

}  // namespace

bool hasSha256Instructions() noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  // The byte shuffle and alignr need SSSE3, the blend SSE4.1.
  if ((c & kSse41Bit) == 0 || (c & kSsse3Bit) == 0) return false;
  if (__get_cpuid_count(kLeafExtendedFeatures, 0, &a, &b, &c, &d) == 0) return false;
  return (b & kShaBit) != 0;
}

__attribute__((target("sha,sse4.1,ssse3"))) void compressSha256Blocks(
    std::array<std::uint32_t, 8>& state, const std::uint8_t* data, std::size_t blocks) noexcept {
  // The instructions keep the state as ABEF and CDGH.
  const __m128i byteOrder = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i efgh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  const __m128i cdab = _mm_shuffle_epi32(abcd, 0xB1);
  efgh = _mm_shuffle_epi32(efgh, 0x1B);
  // Names list lanes from the highest down: AB from cdab's low half joins EF from efgh's high
  // half.
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (std::size_t block = 0; block < blocks; ++block, data += 64) {
    const __m128i abefBefore = abef;
    const __m128i cdghBefore = cdgh;
    __m128i words[16];  // NOLINT(cppcoreguidelines-avoid-c-arrays): a vector type's array
    for (std::size_t group = 0; group < 16; ++group) {
      if (group < 4) {
        // Message words are big-endian, so each word's four bytes are reversed.
        words[group] = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * group)), byteOrder);
      } else {
        __m128i next = _mm_sha256msg1_epu32(words[group - 4], words[group - 3]);
        // Adds W[t-7]: for group 4, words 9 to 12. msg2 then supplies the W[t-2] terms, two of
        // which depend on words it has just made.
        next = _mm_add_epi32(next, _mm_alignr_epi8(words[group - 1], words[group - 2], 4));
        words[group] = _mm_sha256msg2_epu32(next, words[group - 1]);
      }
      __m128i message = _mm_add_epi32(
          words[group],
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kSha256RoundConstants[4 * group])));
      // Two rounds turn the old ABEF into the new CDGH, so the variables swap roles here and the
      // second call swaps them back.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
      // The round instruction reads only the low two lanes.
      message = _mm_shuffle_epi32(message, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }

  // Undoes the entry shuffle, so zero blocks leave the state unchanged.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  abcd = _mm_blend_epi16(feba, dchg, 0xF0);
  efgh = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), abcd);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), efgh);
}

#else

bool hasSha256Instructions() noexcept { return false; }
void compressSha256Blocks(std::array<std::uint32_t, 8>&, const std::uint8_t*,
                          std::size_t) noexcept {}

#endif

}  // namespace closeout
