// the core never sees a front end
#include "cli/InitCommands.h"
