// the snapshot store never sees the jobs that keep snapshots
#include "jobs/RunSnapshot.h"
