/*
 * Makes a uniquely named directory with mkdtemp and removes it with its contents on destruction.
 */
#include "support/temp_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

TempDir::TempDir(const std::string &prefix) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
        throw std::runtime_error("no temporary directory: " + ec.message());
    const std::string pattern = (base / (prefix + "_XXXXXX")).string();
    // mkdtemp writes over the six X's in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary directory " + pattern + ": " +
                                 std::strerror(errno));
    // Set last: when the constructor throws, the destructor does not run, so nothing is removed.
    path_ = name.data();
}

TempDir::~TempDir() {
    // With an error code a failed removal is printed, not thrown from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    if (ec)
        std::fprintf(stderr, "could not remove %s: %s\n", path_.c_str(), ec.message().c_str());
}

std::string TempDir::file(const std::string &name) const {
    return path_ + "/" + name;
}
