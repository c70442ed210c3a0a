// the core never sees the window side
#include "gui/CProgressPopup.h"
