// Settings of the decoder context: everything the caller sets through KXD_Set.
#pragma once

struct DecoderSettings {
    int reserved; // placeholder until the owning module fills this record in
};
