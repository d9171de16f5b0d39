// Scratch of the result formatting: prefixes, templates, GS1 element strings.
#pragma once

struct FormatState {
    int reserved; // placeholder until the owning module fills this record in
};
