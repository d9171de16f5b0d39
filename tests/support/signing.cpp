/*
 * Signs test data by running the kxsign program on files in a temporary directory, and reads
 * public key files. KXSIGN_PATH and KX_KEYS_DIR must be defined when this is compiled.
 */
#include "support/signing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

namespace signing {

namespace {

std::string slurp(const std::string &path) {
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

std::string tool() {
    return KXSIGN_PATH;
}

std::string sign(const std::string &kind, const std::string &data, const std::string &key) {
    TempDir dir("kx_sign");
    {
        // The stream closes at the end of this block, so the bytes are written out before kxsign
        // reads them.
        std::ofstream out(dir.file("in"), std::ios::binary);
        out.write(data.data(), std::streamsize(data.size()));
    }
    std::string command = tool() + " sign " + kind + " " + KX_KEYS_DIR + "/" + key + ".key " +
                          dir.file("in") + " " + dir.file("out");
    int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    return status == 0 ? slurp(dir.file("out")) : std::string();
}

std::string publicKey(const std::string &key) {
    return slurp(std::string(KX_KEYS_DIR) + "/" + key + ".pub");
}

} // namespace signing
