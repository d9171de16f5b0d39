// The qualification words in RAM (see qualData.h): one word per type, kept
// with a flag that tells a stored word from an absent one.
#include "Norvane/qualData/qualData.h"

#include "Norvane/configMgr/configMgr.h"
#include "hal/camera.h"
#include "kxerrors.h"

namespace {

constexpr int wordCount = 3;

struct Word {
    uint32_t value;
    bool stored;
};
Word words[wordCount];

Word *wordOf(uint32_t word) {
    if (word < qualData_qualData0 || word > qualData_qualData2)
        return nullptr;
    return &words[word - qualData_qualData0];
}

enum Access : uint8_t {
    settable,
    readOnly,  // set by a test of its own: a set is ignored
    dualField, // only on a reader with two fields
};

struct Field {
    uint8_t index;
    uint8_t word;
    uint8_t shift;
    uint8_t width; // 1: a flag, 8: a byte
    Access access;
};

constexpr Field fields[] = {
    {qualDataParam_foi2wfFarWmag, qualData_qualData0, 0, 1, settable},
    {qualDataParam_foi1NearQual, qualData_qualData1, 0, 1, settable},
    {qualDataParam_foi1FarQual, qualData_qualData1, 1, 1, settable},
    {qualDataParam_foi0NearQual, qualData_qualData1, 2, 1, dualField},
    {qualDataParam_foi0FarQual, qualData_qualData1, 3, 1, dualField},
    {qualDataParam_rs232Mode, qualData_qualData1, 4, 1, settable},
    {qualDataParam_usbMode, qualData_qualData1, 5, 1, settable},
    {qualDataParam_targeting, qualData_qualData1, 6, 1, settable},
    {qualDataParam_feedbackLed, qualData_qualData1, 7, 1, settable},
    {qualDataParam_illumination, qualData_qualData1, 8, 1, settable},
    {qualDataParam_speaker, qualData_qualData1, 9, 1, settable},
    {qualDataParam_standDetection, qualData_qualData1, 10, 1, settable},
    {qualDataParam_trigger, qualData_qualData1, 11, 1, settable},
    {qualDataParam_button1, qualData_qualData1, 12, 1, readOnly},
    {qualDataParam_button2, qualData_qualData1, 13, 1, readOnly},
    {qualDataParam_bluetooth, qualData_qualData1, 14, 1, readOnly},
    {qualDataParam_motor, qualData_qualData1, 15, 1, settable},
    {qualDataParam_wirelessChargingTest, qualData_qualData1, 16, 1, readOnly},
    {qualDataParam_batteryTest, qualData_qualData1, 17, 1, readOnly},
    {qualDataParam_dataLED, qualData_qualData1, 18, 1, readOnly},
    {qualDataParam_wirelessLed, qualData_qualData1, 19, 1, readOnly},
    {qualDataParam_foi0CleanlinessTest, qualData_qualData1, 21, 1, settable},
    {qualDataParam_foi1CleanlinessTest, qualData_qualData1, 22, 1, settable},
    {qualDataParam_processorRtcTest, qualData_qualData1, 26, 1, settable},
    {qualDataParam_imagerSignals, qualData_qualData1, 31, 1, settable},
    {qualDataParam_foi0Focus, qualData_qualData2, 0, 8, settable},
    {qualDataParam_foi1Focus, qualData_qualData2, 8, 8, settable},
    {qualDataParam_foi0Presc, qualData_qualData2, 16, 8, settable},
    {qualDataParam_foi1Presc, qualData_qualData2, 24, 8, settable},
};

const Field *fieldOf(int index) {
    for (const Field &f : fields) {
        if (f.index == index)
            return &f;
    }
    return nullptr;
}

uint32_t maskOf(const Field &f) {
    return (f.width == 8 ? 0xFFu : 1u) << f.shift;
}

bool oneField() {
    return camera_getNumFields() < 2;
}

uint32_t moduleID = 0;

} // namespace

uint32_t qualData_moduleID() {
    return configMgr_handleModuleID(&moduleID);
}

uint8_t convertQualToFlash(uint32_t word) {
    return uint8_t((word & 0xFu) | 0x10u);
}

uint32_t qualData_getQualData(uint32_t word) {
    const Word *w = wordOf(word);
    return w && w->stored ? w->value : 0;
}

int qualData_setQualData(uint32_t word, uint32_t mask, uint32_t value) {
    Word *w = wordOf(word);
    if (!w)
        return ERR_NOTSUPP;
    uint32_t old = w->stored ? w->value : 0;
    uint32_t next = value | (old & ~mask);
    if (next == old)
        return 0;
    *w = Word{next, true};
    return 0;
}

int qualData_clearQualData() {
    for (Word &w : words)
        w = Word{};
    return 0;
}

int qualData_setParam(int index, uintptr_t value) {
    const Field *f = fieldOf(index);
    if (!f)
        return ERR_NOTSUPP;
    if (f->access == readOnly || (f->access == dualField && oneField()))
        return 0;
    uint32_t v = uint32_t(value);
    uint32_t bits = f->width == 8 ? (v & 0xFFu) : (v != 0 ? 1u : 0u);
    int r = qualData_setQualData(f->word, maskOf(*f), bits << f->shift);
    return r < 0 ? r : 0;
}

int qualData_getParam(int index, uintptr_t *out) {
    const Field *f = fieldOf(index);
    if (!f)
        return ERR_NOTSUPP;
    if (f->access == dualField && oneField()) {
        *out = 0;
        return 0;
    }
    *out = (qualData_getQualData(f->word) & maskOf(*f)) >> f->shift;
    return 0;
}

void qualData_testReset() {
    qualData_clearQualData();
}
