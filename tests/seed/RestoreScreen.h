#pragma once
#include <array>
#include <string>
#include <vector>

// The restore as its screen shows it: the eleven tables in the order they are restored, with
// the message shown before each, its steps after it, and an old row the restore replaces.
struct RestoreRow {
    const char* table;
    const char* messageUtf8;  // null: none of its own
    int steps;
    const char* marker;  // an old row the restore must replace
    const char* markerWhere;
};

extern const std::array<RestoreRow, 11> kRestoreOrder;

// The statements that leave each of the eleven tables with its old row only.
std::vector<std::string> OldRowStatements();

// The screen of a run. A box at `table` (a failed load) either stops the run (-5) or lets
// it go on (-1).
std::vector<std::string> ExpectedEvents(const std::string& table = "", const std::string& box = "", int loadResult = 1);
