// The table of entry points the search calls outside its own files.
#include "frame/search_locators.h"

#include "aztec/locator_api.h"
#include "cellgrid/locator_api.h"
#include "databar/reader_api.h"
#include "datamatrix/locator_api.h"
#include "frame/dpm_api.h"
#include "frame/run_walker.h"
#include "frame/search_pass.h"
#include "hanxin/hanxin_api.h"
#include "linear/search_api.h"
#include "qr/locator_api.h"

// Binds each entry point by position and hands callers the active table, the default unless a test
// swaps it. Keep the field order: percdp00, percrd01 and perced01 share one signature, so a mix-up
// would still compile.
const SearchLocators searchLocatorsDefault = {
    lctqts00, lctddf00, lctavl00, lctavf00, lctarf00, lctmfo00, lctgfd00, lcagfb00,        lctddtd0,
    cd1vld00, uil1gt01, lct1gt00, lctbgt00, rbs1dpb0, rbs1dc00, cd1pdp00, analyseScanLine, dtcsmo00,
    percdp00, percrd01, perced01, perced00, uiiyem00, lctddf01, hsmldc00,
};

namespace {
const SearchLocators *activeTable = &searchLocatorsDefault;
}

const SearchLocators &searchLocators() {
    return *activeTable;
}

void search_setLocatorsForTests(const SearchLocators *table) {
    // Keeps the pointer without copying, so a test's table must stay alive until replaced.
    activeTable = table != nullptr ? table : &searchLocatorsDefault;
}
