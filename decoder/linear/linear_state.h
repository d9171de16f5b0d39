// State of the linear scan-line engine: width estimates, slot arrays, votes.
#pragma once

struct LinearState {
    int reserved; // placeholder until the owning module fills this record in
};
