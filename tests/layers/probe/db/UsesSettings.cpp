// the database layer reaches up
#include "settings/CInstallation.h"
