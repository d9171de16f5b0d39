// kxsign's subcommands: each takes the arguments after its name and
// answers the process's exit status.
#pragma once

typedef int (*KxsignCommandFn)(int argc, char **argv);

typedef struct KxsignCommand_ {
    const char *name;
    KxsignCommandFn run;
    const char *usage;
} KxsignCommand;

// Key pairs and signatures (kxsign_sign.cpp).
int kxsign_keygen(int argc, char **argv);
int kxsign_sign(int argc, char **argv);
