// Stand-in for the start-up sequence's driver set-up until it lands in the
// firmware library: nothing is set up before main.
extern "C" void init_lowlevel() {}
