// allowed: a layer below
#include "seed/CSeedTable.h"
