// State of the toolbox: probe edge slots, found symbols, work image.
#pragma once

struct ToolboxState {
    int reserved; // placeholder until the owning module fills this record in
};
