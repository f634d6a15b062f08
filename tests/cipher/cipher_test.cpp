/*
 * Checks clsCryptAPI2, the string cipher behind the databases. After SessionStart, EncryptString
 * and DecryptString must keep the length, give the same output for the same input, and be one and
 * the same transformation; they must also match a fixed vector. Without a provider, each call must
 * raise the same Error. Two sessions on the shared key container must agree.
 */
#include <gtest/gtest.h>

#include <string>

#include "build_settings.h"
#include "cipher/clsCryptAPI2.h"
#include "cipher/key_container.h"
#include "support/registry_values.h"
#include "win/error.h"

namespace quillfence {
namespace {

using test::Hex;

// All 256 byte values in order, NUL and high bytes included.
std::string AllByteValues() {
  std::string text;
  for (int i = 0; i < 256; ++i) text += static_cast<char>(i);
  return text;
}

class Cipher : public ::testing::Test {
 protected:
  // SessionStart must come before any cipher call; a nonzero provider shows it succeeded.
  void SetUp() override {
    cipher_.SessionStart();
    ASSERT_NE(cipher_.provider(), 0u);
  }
  clsCryptAPI2 cipher_;
  const std::string password_ = build::kDatabasePassword;
};

TEST_F(Cipher, RoundTripKeepsLengthAndIsDeterministic) {
  const std::string cases[] = {
      /* 0 */ "",
      /* 1 */ "a",
      /* 2 */ "<none>",
      /* 3 */ std::string("nul\0inside\0\0", 13),
      /* 4 */ std::string(1, '\0'),
      /* 5 */ AllByteValues(),
      /* 6 */ "http://www.example.test/search?q={searchTerms}&x=\xe9\xff",
      /* 7 */ std::string(3000, 'x'),
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const std::string& plain = cases[i];
    std::string cipherText = cipher_.EncryptString(plain, password_);
    EXPECT_EQ(cipherText.size(), plain.size());
    // Empty text enciphers to empty text, so the inequality only holds for non-empty input.
    if (!plain.empty()) {
      EXPECT_NE(cipherText, plain);
    }
    // Enciphering again gives the same bytes: the output depends on nothing but the text and the
    // password.
    EXPECT_EQ(cipher_.EncryptString(plain, password_), cipherText);
    EXPECT_EQ(cipher_.DecryptString(cipherText, password_), plain);
    // Enciphering and deciphering are the same transformation.
    EXPECT_EQ(cipher_.DecryptString(plain, password_), cipherText);
  }
}

TEST_F(Cipher, MatchesIndependentVector) {
  // RC4 keyed with the first 40 bits of SHA-1("password") and 88 zero bits.
  EXPECT_EQ(Hex(cipher_.EncryptString("hello world!!!!", "password")),
            "74 89 19 82 25 15 a1 02 6d d2 f6 2f 51 29 1b");
  EXPECT_EQ(cipher_.DecryptString("\x74\x89\x19\x82\x25\x15\xa1\x02\x6d\xd2\xf6\x2f\x51\x29\x1b",
                                  "password"),
            "hello world!!!!");
  // The password counts, the database password included.
  EXPECT_NE(cipher_.EncryptString("hello world!!!!", password_),
            cipher_.EncryptString("hello world!!!!", "password"));
  EXPECT_NE(cipher_.EncryptString("hello world!!!!", "Password"),
            cipher_.EncryptString("hello world!!!!", "password"));
}

// A stored text that was never enciphered still deciphers to six bytes, and enciphering those
// gives the text back.
TEST_F(Cipher, DeciphersTextThatWasNeverEnciphered) {
  std::string plain = cipher_.DecryptString("<none>", password_);
  EXPECT_EQ(plain.size(), 6u);
  EXPECT_EQ(cipher_.EncryptString(plain, password_), "<none>");
}

// Both a never-started object and an ended one must raise the same Error on every call, empty text
// included; a call that returns normally fails the test.
TEST(CipherWithoutProvider, RaisesCreateHashError) {
  clsCryptAPI2 neverStarted;
  clsCryptAPI2 ended;
  ended.SessionStart();
  ASSERT_NE(ended.provider(), 0u);
  ended.SessionEnd();
  EXPECT_EQ(ended.provider(), 0u);

  clsCryptAPI2* objects[] = {&neverStarted, &ended};
  for (size_t i = 0; i < std::size(objects); ++i) {
    SCOPED_TRACE("object " + std::to_string(i));
    for (bool encrypt : {true, false}) {
      for (const std::string text : {"abc", ""}) {
        try {
          if (encrypt) {
            objects[i]->EncryptString(text, "password");
          } else {
            objects[i]->DecryptString(text, "password");
          }
          ADD_FAILURE() << "encrypt " << encrypt << " raised nothing";
        } catch (const Error& error) {
          EXPECT_EQ(error.number(), static_cast<std::int32_t>(0x80040000u));
          EXPECT_EQ(error.number(), kCipherErrorNumber);
          EXPECT_EQ(error.description(), "Could not create a Hash Object (CryptCreateHash API)");
          EXPECT_EQ(error.source(), "");
        }
      }
    }
  }
}

TEST(CipherSessions, SecondStartOpensTheExistingContainer) {
  clsCryptAPI2 first;
  first.SessionStart();
  ASSERT_NE(first.provider(), 0u);

  // The container exists now, so creating it again is refused and only opening works.
  HCRYPTPROV probe = 0xdeadbeef;
  // With CRYPT_NEWKEYSET, acquiring a container that already exists must fail with NTE_EXISTS.
  EXPECT_FALSE(CryptAcquireContextA(&probe, kKeyContainerName, MS_DEF_PROV_A, PROV_RSA_FULL,
                                    CRYPT_NEWKEYSET));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_EXISTS));

  clsCryptAPI2 second;
  second.SessionStart();
  ASSERT_NE(second.provider(), 0u);
  const std::string texts[] = {"http://www.example.test/", std::string("a\0b", 3), ""};
  for (size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE("text " + std::to_string(i));
    std::string fromFirst = first.EncryptString(texts[i], build::kDatabasePassword);
    EXPECT_EQ(second.EncryptString(texts[i], build::kDatabasePassword), fromFirst);
    EXPECT_EQ(second.DecryptString(fromFirst, build::kDatabasePassword), texts[i]);
  }

  // Starting again replaces the provider and keeps working.
  second.SessionStart();
  ASSERT_NE(second.provider(), 0u);
  EXPECT_EQ(second.EncryptString("abc", "password"), first.EncryptString("abc", "password"));
}

}  // namespace
}  // namespace quillfence
