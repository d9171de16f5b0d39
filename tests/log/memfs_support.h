// An in-memory volume for the file system stand-in, with the file system
// wrapper's results: a missing file cannot be read, appended to or renamed
// (ERR_DEVIO), deleting one gives ERR_NODATA; a split keeps the first part
// and moves the rest to a new file.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace memfs {

extern std::map<std::string, std::string> files;
extern bool failAppend; // every append fails (ERR_DEVIO)

// Mounts the volume (empty) for the stand-in; unmount with fileSystemPending_mount(nullptr).
void mount();
void unmount();

} // namespace memfs
