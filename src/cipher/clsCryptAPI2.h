// Password-based string cipher over the Windows CryptoAPI (Base provider): SHA-1 of the
// password gives an RC4 key, RC4 transforms the text. Enciphering and deciphering are the
// same operation; the output is exactly as long as the input and may hold any byte.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <cstdint>
#include <string>

#include "win/unique.h"

namespace quillfence {

// Error number raised by every failing cipher step.
inline constexpr std::int32_t kCipherErrorNumber = static_cast<std::int32_t>(0x80040000u);

class clsCryptAPI2 {
 public:
  clsCryptAPI2() = default;
  clsCryptAPI2(const clsCryptAPI2&) = delete;
  clsCryptAPI2& operator=(const clsCryptAPI2&) = delete;
  ~clsCryptAPI2();

  // Acquires the provider with the program's key container, creating it on first use.
  // Reports nothing; a failure shows at the first string operation.
  void SessionStart();
  // Releases the provider. The handle is cleared so that a later string operation fails
  // cleanly at its first step instead of using a released handle.
  void SessionEnd();

  // Throw quillfence::Error(kCipherErrorNumber, "", description) on failure.
  std::string EncryptString(std::string text, const std::string& Password);
  std::string DecryptString(std::string text, const std::string& Password);

  HCRYPTPROV provider() const { return provider_.get(); }

 private:
  std::string Transform(std::string text, const std::string& password, bool encrypt);

  UniqueProvider provider_;
};

}  // namespace quillfence
