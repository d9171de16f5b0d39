// The flash board with the file-system kit on the serial flash: requests
// to the kit in a line, the wrapper mounted, files compared whole.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "Norvane/storage/fileSystem.h"
#include "Norvane/storage/kit/flkit.h"
#include "support/flash_board.h"
#include "trueffs/flcustom.h"

namespace storagetest {

using Files = std::map<std::string, std::string>;

std::vector<FLWchar> wide(const std::string &path);

class KitBoard : public flashtest::FlashBoard {
  protected:
    void SetUp() override;
    // Power on again (the chips keep their bytes): drivers up, the kit and
    // the wrapper as at power-on.
    void powerCycle();
    // The kit on a region of the serial flash: flInit's status.
    FLStatus kitInit(uint32_t base = 0x400000, uint32_t size = 0xC00000);
    FLStatus kitFormat(uint32_t percentUse = 98, uint32_t spareUnits = 2);
    FLStatus kitMount();
    // One request.
    FLStatus call(FLFunctionNo f, IOreq &r) { return bdCall(f, &r); }
    // Whole files through the kit.
    FLStatus kitWrite(const std::string &path, const std::string &content);
    FLStatus kitRead(const std::string &path, std::string *content);
    FLStatus kitAppend(const std::string &path, const std::string &content);
    std::vector<std::string> kitList(const std::string &dir);
    FLCheckReport kitCheck(bool readData = false);
    // The wrapper on the reader's region (formatting a blank one).
    void mountWrapper();
    Files wrapperFiles();
    std::string wrapperRead(const std::string &name);
    std::string console() const;
};

// Distinct bytes for a file: content `seed` of `size` bytes.
std::string pattern(uint32_t size, uint32_t seed);

} // namespace storagetest
