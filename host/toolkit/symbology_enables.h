// The enable property of each symbology bit, and the settings that turn on
// every symbology the library reads: kxdecode's --all and the benchmarks'
// "every symbology" share them so that the two cannot drift apart.
// Header only: the users link the decoder library for KXD_SetInt.
#pragma once

#include <cstring>
#include <utility>
#include <vector>

#include "kxd.h"
#include "result_text.h"

// The enable property of each symbology bit (the name tables of
// result_text.h give the names); 0 where a bit has no enable of its own.
inline constexpr int kSymbologyEnableIds[32] = {
    decoderParam_TRMKenable,      decoderParam_DATMenable,
    decoderParam_QRCOenable,      decoderParam_AZTCenable,
    decoderParam_MAXCenable,      decoderParam_P417enable,
    decoderParam_P417MicroPDF417, decoderParam_COMPenableCCA,
    decoderParam_COMPenableCCB,   decoderParam_COMPenableCCC,
    decoderParam_CO39enable,      decoderParam_I2O5enable,
    decoderParam_CBARenable,      decoderParam_C128enable,
    decoderParam_CO93enable,      decoderParam_UPC0enableUPCA,
    decoderParam_UPC0enableUPCE,  decoderParam_UPC0enableEAN13,
    decoderParam_UPC0enableEAN8,  decoderParam_GS1Denable,
    decoderParam_GS1Dstacked,     decoderParam_GS1Dlimited,
    decoderParam_GS1Dexpanded,    decoderParam_GS1DExpandedStack,
    decoderParam_HAXNenable,      decoderParam_QRCOMicroQR,
    decoderParam_QRCOMode1QR,     decoderParam_GDMXenable,
    decoderParam_DTCOenable,      0,
    decoderParam_QRCOcustomQR,    0,
};

inline constexpr int kSymbologyEnableIdsEx[32] = {
    decoderParam_CO11enable,
    decoderParam_CO32enable,
    decoderParam_MSIPenablePLE,
    decoderParam_MSIPenable,
    decoderParam_TELPenable,
    decoderParam_TRIOenable,
    decoderParam_PHCOenable,
    decoderParam_M2O5enable,
    decoderParam_S2O5enable,
    decoderParam_CO49enable,
    0,
    decoderParam_CODFenable,
    decoderParam_USPOenable,
    decoderParam_USPLenable,
    decoderParam_USIMenable,
    decoderParam_AUPOenable,
    decoderParam_KIX0enable,
    decoderParam_JAPOenable,
    decoderParam_UKROenable,
    decoderParam_UPUIenable,
    decoderParam_KOPOenable,
    decoderParam_H2O5enable,
    decoderParam_N2O5enable,
    decoderParam_A2O5enable,
    decoderParam_CAPOenable,
    decoderParam_B412enable,
    decoderParam_TLC39enable,
    0,
    0,
    0,
    0,
    0,
};

// Calls f(name, enableId) for every symbology with an enable of its own.
template <typename F> void symbology_forEach(F f) {
    for (int t = 0; t < 2; ++t) {
        const char *const *names = t ? kResultSymbologyNamesEx : kResultSymbologyNames;
        const int *ids = t ? kSymbologyEnableIdsEx : kSymbologyEnableIds;
        for (int b = 0; b < 32; ++b) {
            if (ids[b] != 0 && std::strncmp(names[b], "Reserved", 8) != 0) {
                f(names[b], ids[b]);
            }
        }
    }
}

// The (property, value) settings that enable every symbology: the two group
// enables, then each symbology's own enable (the group enables leave out
// BC412, TLC39, Trelmark and custom QR; the reserved bits stay off).
inline std::vector<std::pair<int, int>> symbology_everySettings() {
    std::vector<std::pair<int, int>> s = {{decoderParam_enableAll, 1},
                                          {decoderParam_enableExGroup, 1}};
    symbology_forEach([&](const char *, int id) { s.emplace_back(id, 1); });
    return s;
}

// Applies symbology_everySettings to a decoder handle.
inline void symbology_enableEvery(int handle) {
    for (const auto &p : symbology_everySettings()) {
        KXD_SetInt(handle, p.first, p.second);
    }
}
