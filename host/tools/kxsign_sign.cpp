// kxsign keygen and sign: RSA key pairs for the reader and signatures of
// scripts and upgrade images in the form the reader checks.
//
// Files: the private key is the library's DER export of the whole key;
// the public key is what the reader keeps, the DER INTEGER of the modulus
// followed by the DER INTEGER of the exponent (65537).
//
// A signature: the message (32-bit little-endian length of the signed
// bytes, then their SHA-1 digest) OAEP-encoded (SHA-1, empty label) and
// put through the private key's RSA operation, so that the public key
// opens it; written as 128 items (printable bytes other
// than '%' as themselves, every other byte as "%" and two hexadecimal
// digits) and a line feed. A signed script is "//jsSignatureStart", the
// signature, then the script; a signed image is the signature, then the
// image.
#define LTM_DESC
#include <tomcrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kxsign.h"

namespace {

bool readFile(const char *path, std::string *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeFile(const char *path, const std::string &data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
    return bool(out);
}

void setUp() {
    ltc_mp = ltm_desc;
    register_hash(&sha1_desc);
    register_prng(&sprng_desc);
}

// A DER INTEGER of a non-negative number.
std::string derInteger(void *number) {
    unsigned long n = ltc_mp.unsigned_size(number);
    std::vector<unsigned char> bytes(n ? n : 1, 0);
    if (n)
        ltc_mp.unsigned_write(number, bytes.data());
    std::string body;
    if (bytes[0] & 0x80)
        body.push_back('\0');
    body.append(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    std::string out(1, '\x02');
    if (body.size() < 0x80) {
        out.push_back(char(body.size()));
    } else if (body.size() < 0x100) {
        out.push_back('\x81');
        out.push_back(char(body.size()));
    } else {
        out.push_back('\x82');
        out.push_back(char(body.size() >> 8));
        out.push_back(char(body.size() & 0xFF));
    }
    return out + body;
}

std::string encodeBlock(const unsigned char *block, unsigned long len) {
    std::string out;
    for (unsigned long i = 0; i < len; ++i) {
        unsigned char b = block[i];
        if (b > 0x20 && b < 0x7F && b != '%') {
            out.push_back(char(b));
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", b);
            out += hex;
        }
    }
    out.push_back('\n');
    return out;
}

} // namespace

int kxsign_keygen(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kxsign keygen PRIVATE.key PUBLIC.pub\n");
        return 2;
    }
    setUp();
    rsa_key key;
    int r = rsa_make_key(nullptr, find_prng("sprng"), 1024 / 8, 65537, &key);
    if (r != CRYPT_OK) {
        std::fprintf(stderr, "kxsign: key generation failed: %s\n", error_to_string(r));
        return 1;
    }
    unsigned char der[4096];
    unsigned long derLen = sizeof der;
    r = rsa_export(der, &derLen, PK_PRIVATE, &key);
    std::string pub = derInteger(key.N) + derInteger(key.e);
    rsa_free(&key);
    if (r != CRYPT_OK) {
        std::fprintf(stderr, "kxsign: key export failed: %s\n", error_to_string(r));
        return 1;
    }
    if (!writeFile(argv[0], std::string(reinterpret_cast<const char *>(der), derLen)) ||
        !writeFile(argv[1], pub)) {
        std::fprintf(stderr, "kxsign: cannot write the key files\n");
        return 1;
    }
    return 0;
}

int kxsign_sign(int argc, char **argv) {
    if (argc != 4 || (std::strcmp(argv[0], "script") != 0 && std::strcmp(argv[0], "image") != 0)) {
        std::fprintf(stderr, "usage: kxsign sign script|image PRIVATE.key IN OUT\n");
        return 2;
    }
    bool script = std::strcmp(argv[0], "script") == 0;
    setUp();
    std::string keyDer, data;
    if (!readFile(argv[1], &keyDer)) {
        std::fprintf(stderr, "kxsign: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!readFile(argv[2], &data)) {
        std::fprintf(stderr, "kxsign: cannot read %s\n", argv[2]);
        return 1;
    }
    if (data.size() > 0xFFFFFFFFu) {
        std::fprintf(stderr, "kxsign: %s is too long\n", argv[2]);
        return 1;
    }
    rsa_key key;
    int r = rsa_import(reinterpret_cast<const unsigned char *>(keyDer.data()),
                       (unsigned long)keyDer.size(), &key);
    if (r != CRYPT_OK || key.type != PK_PRIVATE) {
        std::fprintf(stderr, "kxsign: %s is not a private key\n", argv[1]);
        if (r == CRYPT_OK)
            rsa_free(&key);
        return 1;
    }
    unsigned char message[24];
    uint32_t length = uint32_t(data.size());
    for (int i = 0; i < 4; ++i)
        message[i] = (unsigned char)(length >> (8 * i));
    unsigned long digestLen = 20;
    r = hash_memory(find_hash("sha1"), reinterpret_cast<const unsigned char *>(data.data()),
                    (unsigned long)data.size(), message + 4, &digestLen);
    // OAEP-encoded, then the private key's operation: the reader opens the
    // block with the public key.
    unsigned char encoded[512], block[512];
    unsigned long encodedLen = sizeof encoded, blockLen = sizeof block;
    unsigned long modulusBits = (unsigned long)ltc_mp.count_bits(key.N);
    if (r == CRYPT_OK)
        r = pkcs_1_oaep_encode(message, sizeof message, nullptr, 0, modulusBits, nullptr,
                               find_prng("sprng"), find_hash("sha1"), encoded, &encodedLen);
    if (r == CRYPT_OK)
        r = rsa_exptmod(encoded, encodedLen, block, &blockLen, PK_PRIVATE, &key);
    rsa_free(&key);
    if (r != CRYPT_OK || blockLen != 128) {
        std::fprintf(stderr, "kxsign: signing failed (%s; a 1024-bit key is needed)\n",
                     r == CRYPT_OK ? "block size" : error_to_string(r));
        return 1;
    }
    std::string out = script ? "//jsSignatureStart" : "";
    out += encodeBlock(block, blockLen);
    out += data;
    if (!writeFile(argv[3], out)) {
        std::fprintf(stderr, "kxsign: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
