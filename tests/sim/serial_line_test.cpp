// Serial lines between the chip and the outside, and the pseudo-terminal
// that stands for the host port's cable end.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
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
    // Reads what the client gets until `want` bytes came or a long
    // patience (10 s without a byte) ran out: a loaded machine only makes
    // it wait longer.
    static std::string readClient(int fd, size_t want) {
        std::string s;
        char b[256];
        while (s.size() < want) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0)
                break;
            ssize_t n = read(fd, b, sizeof b);
            if (n <= 0)
                break;
            s.append(b, size_t(n));
        }
        return s;
    }
    // The same for what the client wrote, through the port's reader.
    std::string readPort(size_t want) {
        std::string s;
        uint8_t b[256];
        while (s.size() < want) {
            pollfd p{pty.master, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0)
                break;
            size_t n = simPty_read(&pty, b, sizeof b);
            s.append(reinterpret_cast<char *>(b), n);
        }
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
    EXPECT_EQ(readClient(client, 5), "hello");
    ASSERT_EQ(write(client, "typed", 5), 5);
    EXPECT_EQ(readPort(5), "typed");
    uint8_t buf[64];
    EXPECT_EQ(simPty_read(&pty, buf, sizeof buf), 0u);

    // Output the client left unread is not handed to the next client: what
    // it reads first is what was written after it came.
    EXPECT_EQ(simPty_write(&pty, u8("stale"), 5), 5u);
    close(client);
    EXPECT_FALSE(simPty_checkClient(&pty));
    client = openClient();
    ASSERT_GE(client, 0);
    EXPECT_EQ(simPty_write(&pty, u8("fresh"), 5), 5u);
    EXPECT_EQ(readClient(client, 5), "fresh");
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
