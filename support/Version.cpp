/*
 * Returns KOBALIN_VERSION, a macro whose value is fixed at compile time.
 */
#include "support/Version.h"

const char* KobalinVersion() { return KOBALIN_VERSION; }
