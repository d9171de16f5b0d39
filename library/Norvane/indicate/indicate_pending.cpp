// Stand-in for the indications until the reader control lands: names and
// actions are registered (a fixed table), and playing or halting any
// writes a trace line ("indicate NAME", "indicate NAME periodic",
// "indicate-halt NAME") instead of driving the outputs. Nothing is ever
// busy playing.
#include "Norvane/indicate/indicate.h"

#include <cstdio>
#include <cstring>

#include "hw_port.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

enum { maxItems = 16, maxActions = 32, nameLength = 32 };

struct Item {
    char name[nameLength];
    bool used;
};
Item items[maxItems];
IndicateAction actions[maxActions];
int actionsUsed = 0;

Item *find(const char *name) {
    if (!name)
        return nullptr;
    for (Item &i : items) {
        if (i.used && std::strcmp(i.name, name) == 0)
            return &i;
    }
    return nullptr;
}

void trace(const char *what, const char *name, const char *suffix) {
    char line[80];
    std::snprintf(line, sizeof line, "%s %s%s", what, name, suffix);
    hw_traceLine(line);
}

} // namespace

const char *indicate_allocIndication(const char *name, bool) {
    if (!name || std::strlen(name) >= nameLength)
        return nullptr;
    if (Item *i = find(name))
        return i->name;
    for (Item &i : items) {
        if (!i.used) {
            std::snprintf(i.name, sizeof i.name, "%s", name);
            i.used = true;
            return i.name;
        }
    }
    utility_printStr("Failed to allocate indication item!");
    return nullptr;
}

IndicateAction *indicate_attachIndicateAction(const char *name, OutputIndicator ioType) {
    if (!find(name))
        return nullptr;
    // Nothing plays the actions: the table is reused round (a module that
    // is set up again takes a slot again).
    IndicateAction *a = &actions[actionsUsed];
    actionsUsed = (actionsUsed + 1) % maxActions;
    *a = IndicateAction{};
    list_init(&a->node);
    a->ioType = ioType;
    a->numIndications = 1;
    a->onTime_ms = 100;
    a->offTime_ms = 20;
    a->freq = 2730;
    a->dutyCycle = 35;
    return a;
}

// Indications of modules not built yet ("error" of the feedback patterns)
// are not registered: they are traced all the same.
int indicate_indicate(const char *name, bool periodic) {
    if (!name)
        return ERR_NODATA;
    trace("indicate", name, periodic ? " periodic" : "");
    return find(name) ? 0 : ERR_NODATA;
}

int indicate_haltIndication(const char *name) {
    if (!name)
        return ERR_NODATA;
    trace("indicate-halt", name, "");
    return find(name) ? 0 : ERR_NODATA;
}

bool indicate_isBusy() {
    return false;
}
