// The firmware's main on the chip (the reset code enters it after the
// low-level start-up). Host builds leave this file out: there the simulator
// hands rtTasks_main to the reset code instead.
#include "common/rtTasks/rtTasks.h"

int main() {
    rtTasks_main();
    return 0;
}
