// A temporary directory for tests that write files.
#pragma once

#include <string>

// Creates a new directory under the system's temporary directory, named
// after `prefix`, and removes it with everything in it when it goes. When it
// cannot be created the constructor throws, which fails the test: nothing is
// written elsewhere and nothing else is removed.
class TempDir {
  public:
    explicit TempDir(const std::string &prefix = "kx_test");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    // path() + "/" + name.
    std::string file(const std::string &name) const;

  private:
    std::string path_;
};
