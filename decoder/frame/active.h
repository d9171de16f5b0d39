// The settings frozen at the start of each decode.
#pragma once

struct ActiveSettings {
    int reserved; // placeholder until the owning module fills this record in
};
