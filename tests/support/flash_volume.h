// A mounted file-system volume on the serial flash's model, for the tests
// of modules that keep files (log files, pictures, uploads): the flash
// erased, its drivers up and the volume formatted and mounted through the
// file system wrapper. The helpers read and write through the wrapper.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace flashvolume {

// After the test's own boot: the serial flash (the model's own memory)
// erased, its drivers registered and opened, the volume mounted. The
// console output of the mount is cleared.
void mountFresh();
// The same on whatever the serial flash holds (a remount after a power
// cycle): the drivers and the file system opened again.
void mountAgain();

// Leaves a formatted volume with its directory and one small file
// (".formatted") in the serial flash's model (the model's own memory), so
// that a firmware booted next mounts it without formatting and writes
// small files without an erase. Boots the board for this; the caller
// boots again.
void formatModel();

// The root directory's names in listing order.
std::vector<std::string> names();
// The root directory's files, name to content.
std::map<std::string, std::string> files();
bool exists(const std::string &name);
// The content ("" for a missing file: ask exists).
std::string read(const std::string &name);
// Creates or replaces a file; a test failure when the wrapper refuses.
void write(const std::string &name, const std::string &content);

// Faults at the serial flash's bus layer: after `after` more writes
// (programs) go through, the next `count` are refused (ERR_FLASHPROG) and
// change nothing.
void failWrites(uint32_t after, uint32_t count);
// Called before each write (program) passes the bus layer (null: none);
// the hook may, for example, put the calling task to sleep.
void onWrite(void (*hook)());
// The writes the bus layer saw since the mount.
uint32_t writesSeen();

} // namespace flashvolume
