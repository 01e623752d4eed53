// PBKDF2-HMAC-SHA512 of many salts at once, on every vector path, against the crypto library's
// own one-salt-at-a-time derivation.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>
#include <string>
#include <tuple>

#include "hash/pbkdf2_sha512.h"
#include "hash/sha256_file.h"

namespace qm {
namespace {

// Derives keys for a list of salts in one call and compares each with the key OpenSSL gives for
// that salt alone. The cases are crossed with the paths, and a path the processor lacks is
// skipped. Expected keys come from reference, which keeps them in a static map, so a case met
// again on another path costs no second derivation.
struct KdfCase {
  const char* name;
  std::string passphrase;
  size_t salts;
  int rounds;
};

std::string long_passphrase(size_t n) {
  std::string s;
  // Steps by 7 through the 90 characters from '!' to 'z', so the text is printable and neighbours
  // differ: '!', '(', '/'.
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('!' + (i * 7) % 90);
  return s;
}

// Distinct salts; the first is all ones, so a carry or sign slip in the word loads shows.
std::vector<KdfSalt> salts_of(size_t n) {
  std::vector<KdfSalt> salts(n);
  for (size_t i = 0; i < n; ++i) {
    // Values wrap to one byte. Salt 1 starts with 37 + 13 = 50, salt 2 with 87.
    for (size_t j = 0; j < 16; ++j) salts[i][j] = i == 0 ? 0xff : static_cast<unsigned char>(i * 37 + j * 101 + 13);
  }
  return salts;
}

// The library's key, remembered across the paths' cases so the long ones are derived once.
std::string reference(const std::string& passphrase, const KdfSalt& salt, int rounds) {
  static std::map<std::tuple<std::string, KdfSalt, int>, std::string> known;
  // Inserts an empty string when the key is new, and fresh then tells that it still has to be
  // filled.
  auto [it, fresh] = known.try_emplace({passphrase, salt, rounds});
  if (fresh) {
    KdfKey key{};
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a string.
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), salt.data(), salt.size(),
                                rounds, EVP_sha512(), key.size(), key.data()),
              1);
    it->second = to_hex(key.data(), key.size());
  }
  return it->second;
}

const KdfPath kPaths[] = {KdfPath::best, KdfPath::avx512, KdfPath::avx2, KdfPath::plain};
const char* path_name(KdfPath p) {
  switch (p) {
    case KdfPath::best:
      return "Best";
    case KdfPath::avx512:
      return "Avx512";
    case KdfPath::avx2:
      return "Avx2";
    case KdfPath::plain:
      return "Plain";
  }
  return "?";
}

class ManySalts : public ::testing::TestWithParam<std::tuple<KdfPath, KdfCase>> {};

TEST_P(ManySalts, EqualsTheLibraryDerivationOfEachSalt) {
  const auto& [path, c] = GetParam();
  // Asked before the derivation, so an unsupported path is never run.
  if (!kdf_path_available(path)) GTEST_SKIP() << "this processor lacks " << path_name(path);
  const auto salts = salts_of(c.salts);
  const auto keys = pbkdf2_sha512_keys(c.passphrase, salts, c.rounds, path);
  ASSERT_TRUE(keys.has_value());
  ASSERT_EQ(keys->size(), salts.size());
  for (size_t i = 0; i < salts.size(); ++i) {
    EXPECT_EQ(to_hex((*keys)[i].data(), 32), reference(c.passphrase, salts[i], c.rounds)) << "salt " << i;
  }
}

// The salt counts matter as much as the text: a 512-bit register holds eight 64-bit words, so 8
// salts fill it while 9 and 17 leave one over. SHA-512 has blocks of 128 bytes, and HMAC hashes a
// longer key first, so 128 and 129 bytes fall on either side of that rule.
INSTANTIATE_TEST_SUITE_P(
    Kdf, ManySalts,
    ::testing::Combine(
        ::testing::ValuesIn(kPaths),
        ::testing::Values(KdfCase{"OneSaltOneRound", "lumen-starkel", 1, 1},
                          KdfCase{"ThreeSaltsTwoRounds", "lumen-starkel", 3, 2},
                          KdfCase{"EightSalts", "lumen-starkel", 8, 1000},
                          KdfCase{"NineSalts", "another", 9, 2},
                          KdfCase{"SeventeenSalts", "another", 17, 1000},
                          KdfCase{"EmptyPassphrase", "", 3, 1000},
                          KdfCase{"NonAsciiPassphrase", "案件密钥-ключ-ü", 9, 2},
                          KdfCase{"PassphraseOfOneBlock", long_passphrase(128), 3, 2},
                          KdfCase{"PassphraseOfOneBlockAndAByte", long_passphrase(129), 3, 2},
                          KdfCase{"PassphraseOf200Bytes", long_passphrase(200), 9, 1000},
                          KdfCase{"NoSalts", "lumen-starkel", 0, 2},
                          KdfCase{"CaseDatabaseRounds", "lumen-starkel", 3, 256000})),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so the names are spelled out
      // here.
      return std::string(path_name(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    });

TEST(Kdf, RoundsBelowOneGiveNoKeys) {
  const auto salts = salts_of(2);
  for (KdfPath path : kPaths) {
    if (!kdf_path_available(path)) continue;
    // Zero rounds give no result at all, unlike an empty salt list, which gives an empty list of
    // keys.
    EXPECT_FALSE(pbkdf2_sha512_keys("x", salts, 0, path).has_value()) << path_name(path);
  }
}

}  // namespace
}  // namespace qm
