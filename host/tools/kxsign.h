// kxsign's subcommands: each takes the arguments after its name and
// returns the exit status.
#pragma once

struct KxsignCommand {
    const char *name;
    const char *usage; // the arguments, for the help text
    int (*run)(int argc, char **argv);
};

// Lock, unlock and unlock-window codes of the configuration lock
// (kxsign_codes.cpp).
int kxsign_lock(int argc, char **argv);
int kxsign_unlock(int argc, char **argv);
int kxsign_reset(int argc, char **argv);

// Key pairs and signatures of scripts and upgrade images (kxsign_sign.cpp).
int kxsign_keygen(int argc, char **argv);
int kxsign_sign(int argc, char **argv);
