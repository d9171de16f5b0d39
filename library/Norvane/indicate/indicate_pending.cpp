// Stand-in for the indication module until it lands: indications are
// registered with their actions (kept in fixed tables), and each one asked
// for is written as a trace line ("indicate NAME" or "indicate NAME
// periodic") and recorded; nothing plays on the outputs.
#include <cstdio>
#include <cstring>

#include "Norvane/indicate/indicate.h"
#include "common/pending_calls.h"
#include "hw_board.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

enum { maxItems = 32, maxActions = 64, nameLength = 32 };

struct Item {
    char name[nameLength];
    bool used;
};
Item items[maxItems];
IndicateAction actions[maxActions];
int actionOwner[maxActions]; // item index + 1, 0 when free
uint32_t duplicateCounter = 0;

Item *find(const char *name) {
    if (!name)
        return nullptr;
    for (Item &it : items)
        if (it.used && std::strcmp(it.name, name) == 0)
            return &it;
    return nullptr;
}

int notFound(const char *name, const char *op, int err) {
    char text[96];
    std::snprintf(text, sizeof text, "Could not find %s! %s", name ? name : "(null)", op);
    utility_printStr(text);
    return err;
}

} // namespace

const char *indicate_allocIndication(const char *name, bool) {
    if (!name || std::strlen(name) >= nameLength) {
        char text[96];
        std::snprintf(text, sizeof text, "Gave too long a name to alloc indication: %.40s",
                      name ? name : "");
        utility_printStr(text);
        return nullptr;
    }
    for (Item &it : items) {
        if (it.used)
            continue;
        if (find(name)) {
            duplicateCounter = (duplicateCounter + 1) % 32;
            // "_n_" and the name, cut to 31 characters.
            char longName[48];
            std::snprintf(longName, sizeof longName, "_%lu_%s", (unsigned long)duplicateCounter,
                          name);
            std::snprintf(it.name, sizeof it.name, "%.31s", longName);
        } else {
            std::snprintf(it.name, sizeof it.name, "%s", name);
        }
        it.used = true;
        return it.name;
    }
    utility_printStr("Failed to allocate indication item!");
    return nullptr;
}

IndicateAction *indicate_attachIndicateAction(const char *name, OutputIndicator ioType) {
    Item *it = find(name);
    if (!it) {
        notFound(name, "indicate_attachIndicateAction", 0);
        return nullptr;
    }
    for (int i = 0; i < maxActions; ++i) {
        if (actionOwner[i])
            continue;
        actionOwner[i] = int(it - items) + 1;
        IndicateAction &a = actions[i];
        a = IndicateAction{};
        list_init(&a.node);
        a.ioType = ioType;
        a.numIndications = 1;
        a.onTime_ms = 100;
        a.offTime_ms = 20;
        a.freq = 2730;
        a.dutyCycle = 35;
        return &a;
    }
    return nullptr;
}

int indicate_indicate(const char *name, bool periodic) {
    if (!find(name))
        return notFound(name, "indicate_indicate", ERR_NODATA);
    char line[64];
    std::snprintf(line, sizeof line, "indicate %s%s", name, periodic ? " periodic" : "");
    hw_boardTrace(line);
    pending_recordArg("indicate_indicate", name);
    return 0;
}

int indicate_haltIndication(const char *name) {
    if (!find(name))
        return notFound(name, "indicate_haltIndication", ERR_NODATA);
    char line[64];
    std::snprintf(line, sizeof line, "indicate %s halt", name);
    hw_boardTrace(line);
    return 0;
}

int indicate_freeIndication(const char *name) {
    Item *it = find(name);
    if (!it)
        return notFound(name, "indicate_freeIndication", ERR_INVAL);
    int owner = int(it - items) + 1;
    for (int &o : actionOwner)
        if (o == owner)
            o = 0;
    it->used = false;
    return 0;
}

bool indicate_isBusy() {
    return false;
}
