// kxsign: the host's tool for the reader's keys, signatures and lock codes.
// The first argument names a subcommand of the table below.
#include <cstdio>
#include <cstring>

#include "kxsign.h"

namespace {

const KxsignCommand commands[] = {
    {"lock", "PIN [-k KEY] [-s SEED] [COMMAND...]", kxsign_lock},
    {"unlock", "PIN [-k KEY] [-s SEED] [COMMAND...]", kxsign_unlock},
    {"reset", "PIN [-k KEY] [-s SEED]", kxsign_reset},
    {"keygen", "PRIVATE.key PUBLIC.pub", kxsign_keygen},
    {"sign", "script|image PRIVATE.key IN OUT", kxsign_sign},
};

int usage(FILE *out, int status) {
    std::fprintf(out, "usage:\n");
    for (const KxsignCommand &c : commands)
        std::fprintf(out, "  kxsign %s %s\n", c.name, c.usage);
    return status;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return usage(stderr, 2);
    if (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"))
        return usage(stdout, 0);
    for (const KxsignCommand &c : commands) {
        if (!std::strcmp(argv[1], c.name))
            return c.run(argc - 2, argv + 2);
    }
    std::fprintf(stderr, "kxsign: unknown command %s\n", argv[1]);
    return usage(stderr, 2);
}
