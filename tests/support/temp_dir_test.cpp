// The temporary directory of the tests: made fresh, removed whole, and a
// directory that cannot be made fails the test instead of standing in for
// another one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

TEST(TempDir, IsNewAndGoesWithEverythingInIt) {
    std::string path;
    {
        TempDir a("kx_support"), b("kx_support");
        path = a.path();
        EXPECT_NE(a.path(), b.path());
        EXPECT_TRUE(fs::is_directory(path));
        EXPECT_TRUE(fs::is_empty(path));
        EXPECT_EQ(a.file("x.txt"), path + "/x.txt");
        fs::create_directory(a.file("sub"));
        std::ofstream(a.file("sub/y.txt")) << "y";
        std::ofstream(a.file("x.txt")) << "x";
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_directory(fs::temp_directory_path()));
}

TEST(TempDir, ThatCannotBeMadeThrowsAndRemovesNothing) {
    TempDir outer("kx_support");
    std::ofstream(outer.file("keep.txt")) << "keep";
    // A prefix inside a directory that does not exist: mkdtemp fails.
    const std::string prefix =
        fs::relative(outer.path(), fs::temp_directory_path()).string() + "/missing/kx";
    EXPECT_THROW(TempDir bad(prefix), std::runtime_error);
    EXPECT_TRUE(fs::exists(outer.file("keep.txt")));
    EXPECT_TRUE(fs::is_directory(fs::temp_directory_path()));
}
