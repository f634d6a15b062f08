// Registry values as the program holds them: a value's type and bytes, the text it reads
// as, and a named value of a key; with the Windows error codes the callers of the registry
// look at. Reading and writing them is RegistryKey's (settings/registry_key.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillfence {

// A value as the registry holds it: its type (REG_SZ, REG_BINARY, ...) and its bytes.
struct TypedValue {
  std::uint32_t type = 0;
  std::string bytes;
  bool operator==(const TypedValue&) const = default;
};

// The text a value reads as: texts as they are (a text stops at its first NUL), a DWORD as
// its decimal number, a list of texts joined by line ends; any other type as its bytes in
// hexadecimal ("hex:01ab"). And the name of a type ("REG_BINARY").
std::string TypedValueText(const TypedValue& value);
std::string TypeName(std::uint32_t type);

struct NamedValue {
  std::string name;
  std::string text;
  // A value item as the registry holds it, which an undo writes back; none for a subkey
  // name and for an item of an earlier build's record.
  std::optional<TypedValue> typed = std::nullopt;
  bool operator==(const NamedValue&) const = default;
};

// The Windows error code of a refused access, for callers that tell the user why.
inline constexpr std::int32_t kAccessDenied = 5;
// What a value or key that does not exist answers.
inline constexpr std::int32_t kNotFound = 2;
// What a file held by another program, which shares neither writing nor replacing,
// answers.
inline constexpr std::int32_t kSharingViolation = 32;
inline constexpr std::int32_t kLockViolation = 33;

}  // namespace quillfence
