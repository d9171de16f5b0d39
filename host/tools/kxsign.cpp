// kxsign: the host's tool for the reader's keys and signatures. The first
// argument names a subcommand of the table below.
#include <cstdio>
#include <cstring>

#include "kxsign.h"

namespace {

const KxsignCommand commands[] = {
    {"keygen", kxsign_keygen, "keygen PRIVATE.key PUBLIC.pub"},
    {"sign", kxsign_sign, "sign script|image PRIVATE.key IN OUT"},
};

int usage() {
    std::fprintf(stderr, "usage: kxsign COMMAND ...\n");
    for (const KxsignCommand &c : commands)
        std::fprintf(stderr, "  kxsign %s\n", c.usage);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return usage();
    for (const KxsignCommand &c : commands) {
        if (std::strcmp(argv[1], c.name) == 0)
            return c.run(argc - 2, argv + 2);
    }
    std::fprintf(stderr, "kxsign: unknown command '%s'\n", argv[1]);
    return usage();
}
