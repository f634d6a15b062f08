#include "settings/file_seal.h"

#include <windows.h>
#include <bcrypt.h>

namespace quillfence {
namespace {

// The keyed hash of the bytes; nothing when the system cannot make it.
std::optional<std::string> Seal(const std::string& key, const char* bytes, std::size_t size) {
  // A label before the key, so that the seal of a file is never the record's own use of
  // the key, and an empty key is still a key.
  const std::string secret = std::string("quillfence kept file", 21) + key;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                    BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
    return std::nullopt;
  }
  std::optional<std::string> seal;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0,
                                        reinterpret_cast<PUCHAR>(const_cast<char*>(secret.data())),
                                        static_cast<ULONG>(secret.size()), 0))) {
    std::string out(kSealBytes, '\0');
    bool hashed = true;
    // In parts that fit a ULONG, whatever the size.
    constexpr std::size_t kPart = 1u << 30;
    for (std::size_t at = 0; hashed && at < size; at += kPart) {
      const std::size_t part = size - at < kPart ? size - at : kPart;
      hashed = BCRYPT_SUCCESS(
          ::BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes + at)),
                           static_cast<ULONG>(part), 0));
    }
    if (hashed && BCRYPT_SUCCESS(::BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(out.data()),
                                                    static_cast<ULONG>(out.size()), 0))) {
      seal = std::move(out);
    }
    ::BCryptDestroyHash(hash);
  }
  ::BCryptCloseAlgorithmProvider(algorithm, 0);
  return seal;
}

}  // namespace

std::string SealBytes(const std::string& key, std::string bytes) {
  std::optional<std::string> seal = Seal(key, bytes.data(), bytes.size());
  // Without a seal the file is written all the same; it is not used when read back.
  bytes += seal ? *seal : std::string(kSealBytes, '\0');
  return bytes;
}

std::optional<std::string> UnsealBytes(const std::string& key, const std::string& sealed) {
  if (sealed.size() < kSealBytes) return std::nullopt;
  const std::size_t size = sealed.size() - kSealBytes;
  const std::optional<std::string> seal = Seal(key, sealed.data(), size);
  if (!seal) return std::nullopt;
  // Compared whole, in a time that does not depend on where they differ.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < kSealBytes; ++i) {
    difference |= static_cast<unsigned char>((*seal)[i] ^ sealed[size + i]);
  }
  if (difference != 0) return std::nullopt;
  return sealed.substr(0, size);
}

}  // namespace quillfence
