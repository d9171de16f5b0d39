// Scratch of the Data Matrix readers.
#pragma once

struct DataMatrixState {
    int reserved; // placeholder until the owning module fills this record in
};
