// seed and migrate never see each other
#include "migrate/CTableMover.h"
