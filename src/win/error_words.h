// What an error number means, in words, for the log and the messages: a Windows error, an
// HRESULT, an NTSTATUS, or one of the guard's own numbers.
#pragma once

#include <cstdint>
#include <string>

namespace quillfence {

// The guard's own error numbers: customer codes of the error severity (0xE...), which no
// Windows error, HRESULT or NTSTATUS uses.
inline constexpr std::uint32_t kErrorTooLarge = 0xE0000001u;
inline constexpr std::uint32_t kErrorFileSwapped = 0xE0000002u;
inline constexpr std::uint32_t kErrorFileIsLink = 0xE0000003u;
inline constexpr std::uint32_t kErrorNotSealed = 0xE0000004u;
inline constexpr std::uint32_t kErrorTooMany = 0xE0000005u;

// The words for the number, one line without the closing full stop; empty when nothing
// knows it.
std::string ErrorMeaning(std::int32_t status);

// "error 5: Access denied", "error 0xC0000022: ...": the number as Windows tools show it
// (in hexadecimal when its top bit is set, as HRESULTs and NTSTATUS codes are written),
// then its words when there are any.
std::string ErrorWords(std::int32_t status);

}  // namespace quillfence
