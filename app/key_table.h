// The keys the station answers to, as readkey gives them: scancode × 256 + ASCII.
#pragma once

#include "app/station.h"

struct key_binding {
    int value;
    const char *name;
    void (*run)(station &st);
};

constexpr int KEY_BINDINGS = 11;
extern const key_binding key_table[KEY_BINDINGS];

// The binding of a key value; null for 0 (no key) and for keys that no command uses.
const key_binding *find_binding(int value);

// Carries out the command of one key: nothing for 0; a key that no command uses is said, and
// ends the program unless the station is told to go on (VANTOR_KEYS=commands).
void dispatch_key(station &st, int value);
