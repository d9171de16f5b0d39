// Scratch of the QR Code family readers.
#pragma once

struct QrState {
    int reserved; // placeholder until the owning module fills this record in
};
