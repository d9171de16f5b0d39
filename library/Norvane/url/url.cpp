/*
 * Converts hexadecimal digits and percent escapes to bytes; url_decode uses url_hexVal both to
 * test a digit and to value it.
 */
#include "Norvane/url/url.h"

#include "Norvane/log/log.h"

int url_hexVal(char c) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    if (v < -1 || v > 15)
        log_assertionFailure("v >= -1 && v <= 15", "url", __LINE__, true);
    return v;
}

size_t url_decode(const char *input, uint8_t *output, size_t len) {
    if (!input || !output)
        log_assertionFailure("input && output", "url", __LINE__, true);
    size_t out = 0;
    size_t i = 0;
    while (i < len) {
        // Both digits must lie within len, otherwise the percent sign is copied as it stands:
        // "%41b" gives 0x41 and 'b', while "%4" stays two characters.
        if (input[i] == '%' && i + 2 < len && url_hexVal(input[i + 1]) >= 0 &&
            url_hexVal(input[i + 2]) >= 0) {
            output[out++] = uint8_t(url_hexVal(input[i + 1]) * 16 + url_hexVal(input[i + 2]));
            i += 3;
        } else {
            output[out++] = uint8_t(input[i]);
            ++i;
        }
    }
    return out;
}

int url_encode(const char *) {
    return 0;
}
