// State of the search frame: passes, sweeps, analysers.
#pragma once

struct SearchState {
    int reserved; // placeholder until the owning module fills this record in
};
