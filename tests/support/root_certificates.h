// Root certificates for the tests and benchmarks of the certificate row: two self-signed
// test roots, numbered copies of the first for a flood, and adding many to the user's
// Root store (in the sandbox) the way another program would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillfence::test {

// Two self-signed test roots (EC P-256), valid 2026-12-14 to 2036-12-11, as DER.
extern const std::string kRoot1;
extern const std::string kRoot2;
inline constexpr char kRoot1Thumbprint[] = "F6097FFE020C8F47FCB59FAD80364036CCBB27D4";
inline constexpr char kRoot2Thumbprint[] = "098DB77733104D5945751D3A0E83E1D752FB0A5A";
inline constexpr char kUserRootCertificates[] =
    "Software\\Microsoft\\SystemCertificates\\Root\\Certificates";

// `count` distinct certificates: copies of kRoot1 whose subject reads "Quillfence NNNN
// Root 1" (NNNN in hexadecimal, at most 65,536). Their signatures no longer match, which
// no store checks; each has a thumbprint of its own.
std::vector<std::string> NumberedRoots(std::size_t count);

// A certificate's SHA-1 thumbprint, upper-case hexadecimal, as the certificate row names it.
std::string Thumbprint(const std::string& certificate);

// Adds the certificates to the user's registry Root store through one opening of it: 0 or
// the Windows error.
std::int32_t AddRootCertificates(const std::vector<std::string>& certificates);

// How many certificates the user's Root store holds, counted by their registry keys.
std::size_t RootCertificateKeys();

}  // namespace quillfence::test
