// kxdecode: decode barcode symbols in image files through the KXD_ interface.
#include <cstdio>

#include "kxd.h"

int main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return 1;
}
