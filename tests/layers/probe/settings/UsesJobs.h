// settings reach up to the jobs
#include "jobs/RunTables.h"
