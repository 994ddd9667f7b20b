// The public keys a program carries, read from its resources: one to eight whole keys, and any
// damage read as one key under which no signature verifies, never as no key at all.
#include "resources/public_key.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/manifest_signature.h"
#include "platform/resource_bundle.h"

namespace {

const std::string kManifest = "<files serial=\"1\"/>\n";

// A real Ed25519 key pair (OpenSSL), independent of the code under test.
class KeyPair {
 public:
  KeyPair() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {
    std::size_t length = raw_.size();
    EXPECT_EQ(EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw_.data()),
                                          &length),
              1);
  }
  const std::string& PublicKey() const { return raw_; }
  std::string Sign(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    EXPECT_EQ(EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()), 1);
    EXPECT_EQ(
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()),
        1);
    return signature;
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
  std::string raw_ = std::string(resources::kPublicKeySize, '\0');
};

// The resources of a program whose "PUBLICKEY" holds `stored`, or that has none.
platform::ProgramResources Carrying(const std::optional<std::string>& stored) {
  platform::ResourceBundle bundle;
  if (stored)
    bundle.Set({platform::ResourceType::kRawData,
                platform::ResourceKey::Name(resources::kPublicKeyResourceName),
                platform::Bytes(stored->begin(), stored->end())});
  return platform::ProgramResources(std::move(bundle));
}

std::string Repeated(const std::vector<KeyPair>& pairs, std::size_t count) {
  std::string joined;
  for (std::size_t i = 0; i < count; ++i) joined += pairs[i % pairs.size()].PublicKey();
  return joined;
}

TEST(PublicKeys, EveryWholeKeyIsCarriedInItsOrder) {
  const std::vector<KeyPair> pairs(8);
  const KeyPair stranger;
  for (const std::size_t count : {0, 1, 2, 8}) {
    SCOPED_TRACE(count);
    const platform::ProgramResources resources =
        Carrying(count ? std::optional(Repeated(pairs, count)) : std::nullopt);
    const std::vector<std::string> keys = resources::FindPublicKeys(resources);
    ASSERT_EQ(keys.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(keys[i], pairs[i].PublicKey()) << i;
      EXPECT_TRUE(engine::VerifyManifestSignature(keys[i], kManifest, pairs[i].Sign(kManifest)));
      EXPECT_TRUE(resources::CarriesPublicKey(resources, pairs[i].PublicKey())) << i;
    }
    EXPECT_FALSE(resources::CarriesPublicKey(resources, stranger.PublicKey()));
  }
}

// A damaged resource must not switch the check off (no key) nor let some of its bytes pass
// for a key: the program carries one key, and no signature verifies under it.
TEST(PublicKeys, ADamagedResourceIsOneKeyThatVerifiesNothing) {
  const std::vector<KeyPair> pairs(2);
  const std::string first = pairs[0].PublicKey();
  const struct Row {
    const char* name;
    std::string stored;
  } rows[] = {
      {"empty", ""},
      {"31 bytes", first.substr(0, 31)},
      {"33 bytes", first + "x"},
      {"a key and a half", first + first.substr(0, 16)},
      {"nine keys", Repeated(pairs, 9)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const platform::ProgramResources resources = Carrying(row.stored);
    const std::vector<std::string> keys = resources::FindPublicKeys(resources);
    ASSERT_EQ(keys.size(), 1u);
    for (const KeyPair& pair : pairs) {
      EXPECT_FALSE(engine::VerifyManifestSignature(keys[0], kManifest, pair.Sign(kManifest)));
      EXPECT_FALSE(resources::CarriesPublicKey(resources, pair.PublicKey()));
    }
  }
}

TEST(PublicKeys, OnlyOneToEightWholeKeysAreJoined) {
  const std::vector<KeyPair> pairs(2);
  const std::string key = pairs[0].PublicKey();
  const struct Row {
    const char* name;
    std::vector<std::string> keys;
    bool joined;
  } rows[] = {
      {"none", {}, false},
      {"one", {key}, true},
      {"eight", std::vector<std::string>(8, key), true},
      {"nine", std::vector<std::string>(9, key), false},
      {"a short one", {key, key.substr(1)}, false},
      {"a long one", {key + "x"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<std::string> joined = resources::JoinPublicKeys(row.keys);
    ASSERT_EQ(joined.has_value(), row.joined);
    if (joined) {
      EXPECT_EQ(resources::FindPublicKeys(Carrying(joined)), row.keys);
    }
  }
}

}  // namespace
