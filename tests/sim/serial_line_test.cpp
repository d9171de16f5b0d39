// Serial lines between the chip and the outside, and the pseudo-terminal
// that stands for the host port's cable end.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "sim.h"
#include "sim_pty.h"

namespace {

struct Sink {
    std::string got;
    static void take(void *ctx, const uint8_t *bytes, size_t n) {
        static_cast<Sink *>(ctx)->got.append(reinterpret_cast<const char *>(bytes), n);
    }
};

struct TapRecord {
    std::vector<std::string> lines;
    static void tap(void *ctx, int line, bool fromHost, const uint8_t *bytes, size_t n,
                    bool delivered) {
        static_cast<TapRecord *>(ctx)->lines.push_back(
            std::to_string(line) + (fromHost ? " in " : " out ") +
            std::string(reinterpret_cast<const char *>(bytes), n) + (delivered ? "" : " dropped"));
    }
};

const uint8_t *u8(const char *s) {
    return reinterpret_cast<const uint8_t *>(s);
}

TEST(SerialLine, BytesReachTheOtherEndOrAreDroppedWhenNothingIsAttached) {
    SimConfig cfg;
    cfg.echoConsole = false;
    sim_powerOn(cfg);
    Sink device, host;
    TapRecord tap;
    sim_serialSetTap(TapRecord::tap, &tap);
    // The UART models take the device ends at power-on; take this one away.
    EXPECT_TRUE(sim_serialDeviceAttached(simLineHost));
    sim_serialAttachDevice(simLineHost, nullptr, nullptr);
    sim_serialFromHost(simLineHost, u8("early"), 5);
    EXPECT_FALSE(sim_serialDeviceAttached(simLineHost));
    sim_serialAttachDevice(simLineHost, Sink::take, &device);
    sim_serialAttachHost(simLineHost, Sink::take, &host);
    EXPECT_TRUE(sim_serialDeviceAttached(simLineHost));
    sim_serialFromHost(simLineHost, u8("typed"), 5);
    sim_serialFromDevice(simLineHost, u8("reply"), 5);
    sim_serialFromHost(7, u8("x"), 1); // no such line
    EXPECT_EQ(device.got, "typed");
    EXPECT_EQ(host.got, "reply");
    EXPECT_EQ(tap.lines,
              (std::vector<std::string>{"0 in early dropped", "0 in typed", "0 out reply"}));
    // Debug output leaves on the console line.
    Sink console;
    sim_serialAttachHost(simLineConsole, Sink::take, &console);
    hw_debugWrite("boot\r\n", 6);
    EXPECT_EQ(console.got, "boot\r\n");
    // Power-on detaches the host end; the UART model takes the device end.
    sim_powerOn(cfg);
    EXPECT_TRUE(sim_serialDeviceAttached(simLineHost));
    sim_serialFromDevice(simLineHost, u8("gone"), 4);
    EXPECT_EQ(host.got, "reply");
}

class Pty : public ::testing::Test {
  protected:
    SimPty pty;
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(simPty_open(&pty, &error)) << error;
    }
    void TearDown() override { simPty_close(&pty); }
    int openClient() { return open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); }
    static std::string readAll(int fd) {
        std::string s;
        char b[256];
        ssize_t n;
        while ((n = read(fd, b, sizeof b)) > 0)
            s.append(b, size_t(n));
        return s;
    }
};

TEST_F(Pty, RawPortOutputOnlyReachesAClientThatHoldsIt) {
    EXPECT_EQ(pty.path.rfind("/dev/pts/", 0), 0u);
    EXPECT_FALSE(simPty_checkClient(&pty));
    EXPECT_EQ(simPty_write(&pty, u8("nobody"), 6), 0u); // dropped, not queued

    int client = openClient();
    ASSERT_GE(client, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(client, &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_TRUE(simPty_checkClient(&pty));
    EXPECT_EQ(simPty_write(&pty, u8("hello"), 5), 5u);
    usleep(20000);
    EXPECT_EQ(readAll(client), "hello");
    ASSERT_EQ(write(client, "typed", 5), 5);
    usleep(20000);
    uint8_t buf[64];
    size_t n = simPty_read(&pty, buf, sizeof buf);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), n), "typed");
    EXPECT_EQ(simPty_read(&pty, buf, sizeof buf), 0u);

    // Output the client left unread is not handed to the next client.
    EXPECT_EQ(simPty_write(&pty, u8("stale"), 5), 5u);
    close(client);
    EXPECT_FALSE(simPty_checkClient(&pty));
    client = openClient();
    ASSERT_GE(client, 0);
    usleep(20000);
    EXPECT_EQ(readAll(client), "");
    EXPECT_EQ(simPty_write(&pty, u8("fresh"), 5), 5u);
    usleep(20000);
    EXPECT_EQ(readAll(client), "fresh");
    close(client);
}

TEST_F(Pty, OutputNeverWaitsForAClientThatDoesNotRead) {
    int client = openClient();
    ASSERT_GE(client, 0);
    std::vector<uint8_t> block(64 * 1024, 'z');
    size_t taken = 0;
    for (int i = 0; i < 16; ++i)
        taken += simPty_write(&pty, block.data(), block.size());
    EXPECT_LT(taken, 16 * block.size()); // the rest was dropped, nothing blocked
    close(client);
}

} // namespace
