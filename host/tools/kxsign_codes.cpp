// Lock codes of the configuration lock: "CFLK", the form ("XLK" lock,
// "XUK" unlock, "XRK" a 30-second unlock window), the first half of the
// scrambled PIN, 40 hexadecimal digits of the digest, the second half.
// The PIN is scrambled by a chained XOR from a one-byte seed (the reader's
// built-in one is 0x41). The digest is SHA-1, or HMAC-SHA-1 under the
// reader's lock-code key, of the code without its digest followed by the
// commands that come after it in the barcode.
//
// Output: the code alone (a host command, "++++" before it), or with
// COMMANDs a whole configuration barcode: the code, ETX and each command,
// then ETX and EOT. Written as raw bytes without a line end.
#include <tomcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kxsign.h"

namespace {

constexpr unsigned builtInSeed = 0x41;

struct Options {
    std::string pin;
    std::string key;
    unsigned seed = builtInSeed;
    std::vector<std::string> commands;
};

bool parse(int argc, char **argv, bool commandsAllowed, Options *o) {
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "-k" || a == "--key") && i + 1 < argc) {
            o->key = argv[++i];
        } else if ((a == "-s" || a == "--seed") && i + 1 < argc) {
            char *end = nullptr;
            unsigned long v = std::strtoul(argv[++i], &end, 0);
            if (!*argv[i] || *end || v > 255) {
                std::fprintf(stderr, "kxsign: the seed is a number 0-255\n");
                return false;
            }
            o->seed = unsigned(v);
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "kxsign: %s needs a value or is no option\n", a.c_str());
            return false;
        } else if (o->pin.empty() && !a.empty()) {
            o->pin = a;
        } else if (commandsAllowed && !o->pin.empty()) {
            o->commands.push_back(a);
        } else {
            std::fprintf(stderr, "kxsign: unexpected argument %s\n", a.c_str());
            return false;
        }
    }
    if (o->pin.size() < 4 || o->pin.size() > 8 ||
        o->pin.find_first_not_of("0123456789") != std::string::npos) {
        std::fprintf(stderr, "kxsign: the PIN is 4 to 8 decimal digits\n");
        return false;
    }
    if (o->key.size() > 64) {
        std::fprintf(stderr, "kxsign: the key is at most 64 characters\n");
        return false;
    }
    for (const std::string &c : o->commands) {
        if (c.empty() || c.find_first_of("\x03\x04") != std::string::npos) {
            std::fprintf(stderr, "kxsign: a command is text without ETX or EOT\n");
            return false;
        }
    }
    return true;
}

bool digest(const std::string &data, const std::string &key, unsigned char out[20]) {
    int hash = register_hash(&sha1_desc);
    if (hash < 0)
        return false;
    unsigned long n = 20;
    static const unsigned char none = 0;
    const unsigned char *in =
        data.empty() ? &none : reinterpret_cast<const unsigned char *>(data.data());
    if (key.empty())
        return hash_memory(hash, in, data.size(), out, &n) == CRYPT_OK;
    return hmac_memory(hash, reinterpret_cast<const unsigned char *>(key.data()), key.size(), in,
                       data.size(), out, &n) == CRYPT_OK;
}

int make(const char *form, int argc, char **argv, bool commandsAllowed) {
    Options o;
    if (!parse(argc, argv, commandsAllowed, &o))
        return 2;
    std::string scrambled;
    unsigned char previous = static_cast<unsigned char>(o.seed);
    for (char c : o.pin) {
        previous = static_cast<unsigned char>(static_cast<unsigned char>(c) ^ previous);
        scrambled += static_cast<char>(previous);
    }
    for (char c : scrambled) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E || c == ',' || c == '"') {
            std::fprintf(stderr, "kxsign: this seed scrambles the PIN into unprintable "
                                 "characters; choose another\n");
            return 1;
        }
    }
    std::string head = std::string("CFLK") + form + scrambled.substr(0, scrambled.size() / 2);
    std::string tail = scrambled.substr(scrambled.size() / 2);
    std::string covered = head + tail;
    for (const std::string &c : o.commands)
        covered += c;
    unsigned char d[20];
    if (!digest(covered, o.key, d)) {
        std::fprintf(stderr, "kxsign: no SHA-1\n");
        return 1;
    }
    std::string out = head;
    char hex[3];
    for (unsigned char b : d) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    out += tail;
    if (!o.commands.empty()) {
        for (const std::string &c : o.commands)
            out += "\x03" + c;
        out += "\x03\x04";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int kxsign_lock(int argc, char **argv) {
    return make("XLK", argc, argv, true);
}

int kxsign_unlock(int argc, char **argv) {
    return make("XUK", argc, argv, true);
}

int kxsign_reset(int argc, char **argv) {
    return make("XRK", argc, argv, false);
}
