// seed and migrate never see each other
#include "seed/CSeedTable.h"
