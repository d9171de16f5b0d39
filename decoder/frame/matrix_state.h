// Scratch of the matrix toolbox: Reed-Solomon work area, module matrix.
#pragma once

struct MatrixState {
    int reserved; // placeholder until the owning module fills this record in
};
