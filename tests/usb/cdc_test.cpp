// The CDC ACM class ("Cdc0") enumerated by the host model.
#include "usb_support.h"

#include "Norvane/usb/usbCdc.h"

namespace {

using usbtest::hex;
using usbtest::Usb;

class Cdc : public Usb {};

TEST_F(Cdc, EnumeratesAtHighSpeed) {
    std::vector<std::string> trace;
    sim_setTraceSink(
        [](void *ctx, const char *t) {
            static_cast<std::vector<std::string> *>(ctx)->push_back(t);
        },
        &trace);
    CommDriver *d = open("Cdc0");
    ASSERT_NE(d, nullptr);
    bool ok = plugAndEnumerate();
    for (auto &l : trace)
        printf("%s\n", l.c_str());
    printf("%s\n", console().c_str());
    ASSERT_TRUE(ok);
    EXPECT_TRUE(sim_usbCheckFailures().empty());
    sim_setTraceSink(nullptr, nullptr);
}

} // namespace
