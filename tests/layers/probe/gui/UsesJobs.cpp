// the window side never sees the jobs
#include "jobs/CInitData.h"
