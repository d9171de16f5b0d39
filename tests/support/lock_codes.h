// Lock codes of the configuration lock, made here from first principles
// (LibTomCrypt's SHA-1 and HMAC-SHA-1, the chained-XOR scramble) as
// oracles for the firmware's checks and for kxsign.
#pragma once
#include <cstdint>
#include <string>

namespace lockcodes {

constexpr uint8_t defaultSeed = 0x41;

// The PIN scrambled: each byte XOR the byte scrambled before it, the first
// XOR the seed.
std::string scramble(const std::string &pin, uint8_t seed = defaultSeed);
// 40 lower-case hexadecimal digits of SHA-1 (empty key) or HMAC-SHA-1.
std::string digestHex(const std::string &data, const std::string &key = "");
// The lock code of a form ("XLK" lock, "XUK" unlock, "XRK" unlock
// window) for pin, whose digest covers the code without its digest and
// rest (EOT and ETX removed): the code alone (rest not appended).
std::string code(const std::string &form, const std::string &pin, const std::string &rest = "",
                 const std::string &key = "", uint8_t seed = defaultSeed);
// code() followed by rest: a whole configuration barcode.
std::string barcode(const std::string &form, const std::string &pin, const std::string &rest = "",
                    const std::string &key = "", uint8_t seed = defaultSeed);
// The 20 bytes of the SHA-1 digest of the PIN right-aligned in 8 bytes
// with spaces before (what the reader stores).
std::string storedPinDigest(const std::string &pin);

} // namespace lockcodes
