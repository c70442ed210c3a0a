#pragma once
#include <string>
#include <vector>

// The tables a run may change, as the restore's and the migration's plans give them: the
// migration's in the order it copies them, followed by those only the restore fills, in
// the restore's order.
std::vector<std::string> MigratedFirstTables();
