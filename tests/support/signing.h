// Signed scripts and images for the tests, made by the kxsign program with
// the key pairs kept in tests/keys ("signing": the build's key; "other": a
// pair the reader does not know).
#pragma once
#include <string>

namespace signing {

// kind "script" or "image": the signed form of data; a test failure (and
// "") when kxsign fails.
std::string sign(const std::string &kind, const std::string &data,
                 const std::string &key = "signing");
// The public key file's bytes (the modulus and exponent as DER INTEGERs).
std::string publicKey(const std::string &key = "signing");
// The path of kxsign.
std::string tool();

} // namespace signing
