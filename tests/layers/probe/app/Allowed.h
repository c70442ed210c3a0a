// allowed: the window side
#include "gui/CProgressPopup.h"
