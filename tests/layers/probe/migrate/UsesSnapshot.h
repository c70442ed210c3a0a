// nothing below the snapshot store sees it
#include "snapshot/CSnapshotReader.h"
