// Keystroke escape sequences in typed data. SOH 'Y' RS "an/" text EOT
// types the text with escapes ('/' and a selector: keys, modifier
// toggles, pauses, raw reports); SOH 'Y' RS "ax/" text EOT types the text
// literally; a sequence without EOT runs to the end of the data; the rest
// is plain text. The whole transmission is wrapped in the wedge's lock-key
// set-up and restore.
#pragma once
#include <cstdint>

#include "Norvane/keyboard/hidKb.h"

enum {
    norvaneXmlStartChar = 0x01,
    norvaneXmlRs = 0x1E,
    norvaneXmlEndChar = 0x04,
    norvaneXml_pause_ms = 500,
};

// Types the data through `sink`; the status of the last step.
int norvaneXML_parseSequences(const uint8_t *data, uint32_t length, HidKbHandler sink);
// Whether the text is keystroke sequences only (false when empty).
bool norvaneXML_containsOnlyNorvaneXML(const char *text);
