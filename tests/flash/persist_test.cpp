// The chips' content in a file: created erased, changed in place by one
// process through the drivers, read back by the next; files of another
// size refused.
#include "support/flash_board.h"

#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kxerrors.h"
#include "support/temp_dir.h"
#include "common/init/initCommon.h"

namespace {

// Runs `body` in a child process: its exit code (0: every step held).
template <class F> int inChild(F body) {
    // fork copies unflushed stdio buffers, so pending output goes out first; otherwise a flush in
    // the child would print it a second time.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Stays 99 if the body throws, which keeps an exception apart from the small step codes
        // the bodies return.
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        // Leaves at once: returning would carry the child on into the rest of the test, with its
        // own copies of the parent's objects to destroy.
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus its number, so an abort (6) shows as 134 and never
    // as 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs inside the children only, after the file is mapped; the test process itself stays unbooted,
// hence TEST without the board fixture.
void bootDrivers() {
    SimConfig cfg;
    cfg.echoConsole = false;
    simtest::boot(cfg);
    interrupt_init();
    timer_init();
    os_init();
    cpu_enableInterrupts();
    uart_init(1);
    init_serialFlash();
}

// sizeof counts the closing zero too: 25 bytes here and 27 below, all of them written and
// compared.
const uint8_t serialText[] = "kept in the serial flash";
const uint8_t norText[] = "kept in the parallel flash";

TEST(FlashFile, WhatOneProcessWritesTheNextReads) {
    TempDir tmp("flash-file");
    const std::string path = tmp.file("f.img");
    int written = inChild([&] {
        std::string error;
        if (!sim_flashMapFile(path.c_str(), &error))
            return 1;
        bootDrivers();
        if (spiFlash_open() != 0)
            return 2;
        if (spiFlash_write(0x400000, serialText, sizeof serialText) != 0)
            return 3;
        // While write protection is on, flash_write returns ERR_FLASHLOCKED and the child would
        // exit with 4.
        flash_enableWrite();
        if (flash_write(0x4000, norText, sizeof norText) != 0)
            return 4;
        return 0;
    });
    ASSERT_EQ(written, 0);
    // 1 MB of NOR, then 16 MB of serial flash; everything else erased.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), size_t(SIM_FLASH_FILE_BYTES));
    EXPECT_EQ(bytes.compare(0x4000, sizeof norText, reinterpret_cast<const char *>(norText),
                            sizeof norText),
              0);
    // The serial chip's bytes follow the NOR's, so its address 0x400000 is at 0x500000 in the
    // file.
    EXPECT_EQ(bytes.compare(SIM_NOR_BYTES + 0x400000, sizeof serialText,
                            reinterpret_cast<const char *>(serialText), sizeof serialText),
              0);
    size_t erased = 0;
    for (unsigned char c : bytes)
        erased += c == 0xFF;
    EXPECT_EQ(erased, bytes.size() - sizeof norText - sizeof serialText); // no 0xFF in the texts
    // The parent never maps this file, so the second child inherits nothing of the first one's
    // writes in memory; the texts can only come from the file.
    int read = inChild([&] {
        if (!sim_flashMapFile(path.c_str(), nullptr))
            return 1;
        bootDrivers();
        if (spiFlash_open() != 0)
            return 2;
        uint8_t back[sizeof serialText] = {};
        if (spiFlash_read(0x400000, back, sizeof back) != 0 ||
            std::memcmp(back, serialText, sizeof back) != 0)
            return 3;
        uint8_t nback[sizeof norText] = {};
        flash_read(0x4000, nback, sizeof nback);
        return std::memcmp(nback, norText, sizeof nback) == 0 ? 0 : 4;
    });
    EXPECT_EQ(read, 0);
}

TEST(FlashFile, AFileOfAnotherSizeIsRefused) {
    TempDir tmp("flash-file");
    const std::string path = tmp.file("short.img");
    {
        // The inner scope closes the stream, so all 17 bytes are in the file before its size is
        // checked.
        std::ofstream out(path, std::ios::binary);
        out << "not a flash image";
    }
    std::string error;
    EXPECT_FALSE(sim_flashMapFile(path.c_str(), &error));
    EXPECT_EQ(error, path + ": 17 bytes; a flash image holds 17825792");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 17); // left as it was
    EXPECT_FALSE(sim_flashMapFile(tmp.file("no/such/dir").c_str(), &error));
    EXPECT_NE(error.find("no/such/dir: "), std::string::npos);
}

TEST(FlashFile, SharedMemoryLastsAcrossTheProcessesForkedAfterIt) {
    // As kxreader keeps the content across its boots without a file.
    int code = inChild([] {
        // Has to come before the inner fork: in private memory the grandchild's writes would land
        // in its own copy-on-write pages and be lost when it exits.
        if (!sim_flashShareMemory(nullptr))
            return 1;
        int first = inChild([] {
            sim_spiFlashBytes()[0x1234] = 0x42;
            sim_norBytes()[0x10] = 0x17;
            return 0;
        });
        if (first != 0)
            return 2;
        // Byte 0, which nobody wrote, also shows that the shared memory starts out erased.
        bool kept = sim_spiFlashBytes()[0x1234] == 0x42 && sim_norBytes()[0x10] == 0x17 &&
                    sim_spiFlashBytes()[0] == 0xFF;
        return kept ? 0 : 3;
    });
    EXPECT_EQ(code, 0);
}

} // namespace
