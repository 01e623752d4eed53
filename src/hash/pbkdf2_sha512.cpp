/*
 * Derives one 32-byte key per salt from a shared passphrase, either in groups through vector code
 * or one at a time through OpenSSL. The same lane source is included in two namespaces, each
 * supplying its own vector type, lane count and small operations, and so yields two group
 * functions with one signature. A shared driver prepares big-endian words, calls the chosen
 * function through a pointer and writes the keys back in salt order. Processor support is checked
 * before that call, because an unsupported instruction would end the program.
 */
#include "hash/pbkdf2_sha512.h"

#include <immintrin.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>

namespace qm {

namespace {

// The initial state and the round constants below are fixed by the SHA-512 standard; changing one
// bit would give keys that no other implementation can reproduce.
constexpr uint64_t kSha512Iv[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                   0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                   0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

constexpr uint64_t kSha512K[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL, 0x3956c25bf348b538ULL,
    0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL, 0xd807aa98a3030242ULL, 0x12835b0145706fbeULL,
    0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL, 0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL,
    0xc19bf174cf692694ULL, 0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL, 0x983e5152ee66dfabULL,
    0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL, 0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL,
    0x06ca6351e003826fULL, 0x142929670a0e6e70ULL, 0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL,
    0x53380d139d95b3dfULL, 0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL, 0xd192e819d6ef5218ULL,
    0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL, 0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL,
    0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL, 0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL,
    0x682e6ff3d6b2b8a3ULL, 0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL, 0xca273eceea26619cULL,
    0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL, 0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL,
    0x113f9804bef90daeULL, 0x1b710b35131c471bULL, 0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL,
    0x431d67c49c100d4cULL, 0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

// Eight lanes: rotations are one instruction (vprorq) and each three-input boolean function of
// SHA-512 (the xors of the sigmas, choose, majority) one vpternlogq.
namespace avx512 {
// Enables these instructions for the marked functions alone, so the rest of the file still runs on
// processors without them. Both macros are undefined after the include so that the next namespace
// can set its own.
#define LANE_FN __attribute__((target("avx512f")))
#define LANE_INLINE __attribute__((target("avx512f"), always_inline)) inline
using V = __m512i;
constexpr size_t kLanes = 8;
LANE_INLINE V set1(uint64_t x) { return _mm512_set1_epi64(static_cast<long long>(x)); }
// The aligned forms fault on a pointer that is not 64-byte aligned; the AVX2 pair below needs 32
// bytes.
LANE_INLINE V load(const uint64_t* p) { return _mm512_load_si512(p); }
LANE_INLINE void store(uint64_t* p, V x) { _mm512_store_si512(p, x); }
LANE_INLINE V add(V a, V b) { return _mm512_add_epi64(a, b); }
LANE_INLINE V xor2(V a, V b) { return _mm512_xor_si512(a, b); }
// The constant is a truth table indexed by the bits a, b, c, with a highest. 0x96 has bits 1, 2, 4
// and 7 set, the indices with an odd number of ones.
LANE_INLINE V xor3(V a, V b, V c) { return _mm512_ternarylogic_epi64(a, b, c, 0x96); }
// Bits 1 and 3 are set for e = 0, where g is 1, and bits 6 and 7 for e = 1, where f is 1: e
// selects f or g.
LANE_INLINE V ch(V e, V f, V g) { return _mm512_ternarylogic_epi64(e, f, g, 0xca); }
// Bits 3, 5, 6 and 7 are set, the indices where at least two inputs are 1.
LANE_INLINE V maj(V a, V b, V c) { return _mm512_ternarylogic_epi64(a, b, c, 0xe8); }
// The all-lanes masked forms: the same instructions, without the unmasked forms' undefined
// source operand that g++ 12 warns of.
template <int N>
LANE_INLINE V shr(V x) {
  return _mm512_maskz_srli_epi64(0xff, x, N);
}
template <int N>
LANE_INLINE V rotr(V x) {
  return _mm512_maskz_ror_epi64(0xff, x, N);
}
#include "hash/sha512_lanes.inc"
#undef LANE_FN
#undef LANE_INLINE
}  // namespace avx512

// Four lanes: a rotation is two shifts and an or (a byte shuffle for 8).
namespace avx2 {
#define LANE_FN __attribute__((target("avx2")))
#define LANE_INLINE __attribute__((target("avx2"), always_inline)) inline
using V = __m256i;
constexpr size_t kLanes = 4;
LANE_INLINE V set1(uint64_t x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }
LANE_INLINE V load(const uint64_t* p) { return _mm256_load_si256(reinterpret_cast<const V*>(p)); }
LANE_INLINE void store(uint64_t* p, V x) { _mm256_store_si256(reinterpret_cast<V*>(p), x); }
LANE_INLINE V add(V a, V b) { return _mm256_add_epi64(a, b); }
LANE_INLINE V xor2(V a, V b) { return _mm256_xor_si256(a, b); }
LANE_INLINE V xor3(V a, V b, V c) { return _mm256_xor_si256(_mm256_xor_si256(a, b), c); }
// Choose without a negation: where e is 1 the two g terms cancel and leave f, and where e is 0
// only g remains.
LANE_INLINE V ch(V e, V f, V g) { return _mm256_xor_si256(g, _mm256_and_si256(e, _mm256_xor_si256(f, g))); }
LANE_INLINE V maj(V a, V b, V c) {
  return _mm256_or_si256(_mm256_and_si256(a, b), _mm256_and_si256(c, _mm256_or_si256(a, b)));
}
template <int N>
LANE_INLINE V shr(V x) {
  return _mm256_srli_epi64(x, N);
}
template <int N>
LANE_INLINE V rotr(V x) {
  if constexpr (N == 8) {
    // Each byte takes its next higher neighbour and the lowest goes to the top, which on
    // little-endian words is a right rotation by 8. The indices repeat because the shuffle works
    // within each 128-bit half.
    const V bytes = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8,  //
                                     1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8);
    return _mm256_shuffle_epi8(x, bytes);
  } else {
    return _mm256_or_si256(_mm256_srli_epi64(x, N), _mm256_slli_epi64(x, 64 - N));
  }
}
#include "hash/sha512_lanes.inc"
#undef LANE_FN
#undef LANE_INLINE
}  // namespace avx2

// SHA-512 reads its input as big-endian words, so bytes 01 02 ... 08 become 0x0102030405060708
// whatever the processor's own order.
uint64_t load_be64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}

void store_be64(unsigned char* p, uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}

// HMAC's key as one block: the passphrase zero-padded to 128 bytes, or its SHA-512 when longer.
bool key_block(std::string_view passphrase, uint64_t (&words)[16]) {
  unsigned char block[128] = {};
  // A passphrase of exactly 128 bytes is used as it is. A longer one leaves its 64-byte digest in
  // the first half of the block, and the second half stays zero.
  if (passphrase.size() > sizeof block) {
    unsigned int n = 0;
    if (EVP_Digest(passphrase.data(), passphrase.size(), block, &n, EVP_sha512(), nullptr) != 1) return false;
  } else {
    std::copy(passphrase.begin(), passphrase.end(), block);
  }
  for (int i = 0; i < 16; ++i) words[i] = load_be64(block + 8 * i);
  // A plain memset before the array goes out of scope could be optimised away; this call is not.
  OPENSSL_cleanse(block, sizeof block);
  return true;
}

using GroupFn = void (*)(const uint64_t*, const uint64_t (*)[2], size_t, int, uint64_t (*)[4]);

// Needs lanes of at most 8, the size of the local arrays, and keys already as long as salts. Ten
// salts in eight lanes make two calls, with counts 8 and 2.
bool derive_in_lanes(GroupFn group, size_t lanes, std::string_view passphrase, std::span<const KdfSalt> salts,
                     int rounds, std::vector<KdfKey>& keys) {
  uint64_t key_words[16];
  if (!key_block(passphrase, key_words)) return false;
  uint64_t salt_words[8][2];
  uint64_t out[8][4];
  for (size_t first = 0; first < salts.size(); first += lanes) {
    const size_t count = std::min(lanes, salts.size() - first);
    for (size_t l = 0; l < count; ++l) {
      // A 16-byte salt is exactly two words.
      salt_words[l][0] = load_be64(salts[first + l].data());
      salt_words[l][1] = load_be64(salts[first + l].data() + 8);
    }
    group(key_words, salt_words, count, rounds, out);
    for (size_t l = 0; l < count; ++l) {
      // Four words make the 32-byte key, the first half of a 64-byte SHA-512 result, so one PBKDF2
      // output block per salt is enough.
      for (int i = 0; i < 4; ++i) store_be64(keys[first + l].data() + 8 * i, out[l][i]);
    }
  }
  // Both arrays hold secrets that would otherwise stay on the stack after the return.
  OPENSSL_cleanse(key_words, sizeof key_words);
  OPENSSL_cleanse(out, sizeof out);
  return true;
}

KdfPath resolve(KdfPath path) {
  // A named path is passed through without asking the processor, so a caller about to run it must
  // check kdf_path_available first.
  if (path != KdfPath::best) return path;
  // The wider set is asked for first, as a processor with AVX-512 normally reports AVX2 too.
  if (__builtin_cpu_supports("avx512f")) return KdfPath::avx512;
  if (__builtin_cpu_supports("avx2")) return KdfPath::avx2;
  return KdfPath::plain;
}

}  // namespace

bool kdf_path_available(KdfPath path) {
  switch (path) {
    case KdfPath::avx512:
      return __builtin_cpu_supports("avx512f");
    case KdfPath::avx2:
      return __builtin_cpu_supports("avx2");
    case KdfPath::best:
    case KdfPath::plain:
      return true;
  }
  // Reached only by a value outside the enumeration, which is then refused like an unsupported
  // path.
  return false;
}

size_t kdf_lanes(KdfPath path) {
  // For a named path this is its group size even where the processor can't run it.
  switch (resolve(path)) {
    case KdfPath::avx512:
      return avx512::kLanes;
    case KdfPath::avx2:
      return avx2::kLanes;
    default:
      return 1;
  }
}

std::optional<std::vector<KdfKey>> pbkdf2_sha512_keys(std::string_view passphrase, std::span<const KdfSalt> salts,
                                                      int rounds, KdfPath path) {
  // A group costs about the same however few of its lanes are used, and one lane of it more
  // than the library's scalar code: a lone salt goes there.
  path = path == KdfPath::best && salts.size() == 1 ? KdfPath::plain : resolve(path);
  // Stops a named but unsupported path before any vector code runs. An empty salt list is not
  // refused here; it leads to an empty vector rather than none.
  if (rounds < 1 || !kdf_path_available(path)) return std::nullopt;
  std::vector<KdfKey> keys(salts.size());
  bool ok = true;
  switch (path) {
    case KdfPath::avx512:
      ok = derive_in_lanes(avx512::pbkdf2_group, avx512::kLanes, passphrase, salts, rounds, keys);
      break;
    case KdfPath::avx2:
      ok = derive_in_lanes(avx2::pbkdf2_group, avx2::kLanes, passphrase, salts, rounds, keys);
      break;
    // best has been resolved by now, so this is the plain path. The loop ends at the first failed
    // derivation.
    default:
      for (size_t i = 0; ok && i < salts.size(); ++i) {
        ok = PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), salts[i].data(),
                               static_cast<int>(salts[i].size()), rounds, EVP_sha512(),
                               static_cast<int>(keys[i].size()), keys[i].data()) == 1;
      }
  }
  // The result is all or nothing: keys finished before a failure are wiped, not returned.
  if (!ok) {
    OPENSSL_cleanse(keys.data(), keys.size() * sizeof(KdfKey));
    return std::nullopt;
  }
  return keys;
}

}  // namespace qm
