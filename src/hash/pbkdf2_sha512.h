#pragma once
// PBKDF2-HMAC-SHA512 of many salts under one passphrase at once: the salts run side by side in
// the lanes of the processor's vector registers, so a group of them costs about what one does.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qm {

using KdfSalt = std::array<unsigned char, 16>;
using KdfKey = std::array<unsigned char, 32>;

//! How the keys are computed: the widest vector set the processor has, or one named.
enum class KdfPath { best, avx512, avx2, plain };

//! The first 32 bytes of PBKDF2-HMAC-SHA512(passphrase, salt, rounds) for each salt, in the
//! salts' order; none when rounds is below 1 or the crypto library fails.
std::optional<std::vector<KdfKey>> pbkdf2_sha512_keys(std::string_view passphrase, std::span<const KdfSalt> salts,
                                                      int rounds, KdfPath path = KdfPath::best);

//! Whether this processor can run the path (best and plain always can).
bool kdf_path_available(KdfPath path);

//! How many salts the path computes at once; 1 for plain. A caller splitting salts among
//! threads hands each thread whole groups of this size.
size_t kdf_lanes(KdfPath path = KdfPath::best);

}  // namespace qm
