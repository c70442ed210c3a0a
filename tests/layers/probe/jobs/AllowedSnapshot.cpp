// allowed: the snapshot store below the jobs
#include "snapshot/CSnapshotFolder.h"
