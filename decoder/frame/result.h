// The result record that decoders fill and the result delivery completes.
#pragma once

struct DecodeResult {
    int reserved; // placeholder until the owning module fills this record in
};
