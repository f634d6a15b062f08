#include "cipher/clsCryptAPI2.h"

#include "cipher/key_container.h"
#include "win/error.h"

namespace quillfence {
namespace {

constexpr char kProviderName[] = "Microsoft Base Cryptographic Provider v1.0";

[[noreturn]] void Raise(const char* description) {
  throw Error(kCipherErrorNumber, "", description);
}

}  // namespace

clsCryptAPI2::~clsCryptAPI2() = default;

void clsCryptAPI2::SessionStart() {
  provider_.reset();
  // The first run creates the container; later runs find it and open it instead. When
  // both fail the handle stays empty and the first string operation reports it. A failed
  // call may leave anything in its output, so only a success is kept.
  HCRYPTPROV acquired = 0;
  if (::CryptAcquireContextA(&acquired, kKeyContainerName, kProviderName, PROV_RSA_FULL,
                             CRYPT_NEWKEYSET)) {
    provider_.reset(acquired);
    return;
  }
  acquired = 0;
  if (::CryptAcquireContextA(&acquired, kKeyContainerName, kProviderName, PROV_RSA_FULL, 0)) {
    provider_.reset(acquired);
  }
}

void clsCryptAPI2::SessionEnd() {
  provider_.reset();
}

std::string clsCryptAPI2::EncryptString(std::string text, const std::string& Password) {
  return Transform(std::move(text), Password, true);
}

std::string clsCryptAPI2::DecryptString(std::string text, const std::string& Password) {
  return Transform(std::move(text), Password, false);
}

std::string clsCryptAPI2::Transform(std::string text, const std::string& password, bool encrypt) {
  // The key is derived afresh on every call and both handles go before the call returns,
  // on every path (the key first: it was made from the hash).
  UniqueHash hash;
  if (!::CryptCreateHash(provider_.get(), CALG_SHA1, 0, 0, hash.put())) {
    Raise("Could not create a Hash Object (CryptCreateHash API)");
  }
  if (!::CryptHashData(hash.get(), reinterpret_cast<const BYTE*>(password.data()),
                       static_cast<DWORD>(password.size()), 0)) {
    Raise("Could not calculate a Hash Value (CryptHashData API)");
  }
  UniqueCryptKey key;
  if (!::CryptDeriveKey(provider_.get(), CALG_RC4, hash.get(), CRYPT_EXPORTABLE, key.put())) {
    Raise("Could not create a session key (CryptDeriveKey API)");
  }

  // data() is never null, also for an empty text, so the empty case runs through the same
  // calls and comes back empty.
  auto* buffer = reinterpret_cast<BYTE*>(text.data());
  DWORD length = static_cast<DWORD>(text.size());
  if (encrypt) {
    if (!::CryptEncrypt(key.get(), 0, TRUE, 0, buffer, &length, length)) {
      Raise("Error during CryptEncrypt.");
    }
  } else {
    if (!::CryptDecrypt(key.get(), 0, TRUE, 0, buffer, &length)) {
      Raise("Error during CryptDecrypt.");
    }
  }
  if (length < text.size()) text.resize(length);
  return text;
}

}  // namespace quillfence
