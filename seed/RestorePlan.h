#pragma once
#include "support/Messages.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One table the restore replaces, and what the progress window does around it.
struct RestoreTable {
    std::string_view table;
    std::optional<Msg> phase;           // shown in the message before the table; none: the message before stays
    int steps;                          // steps of the bar after the table
    bool closeConnectionFirst = false;  // the connection is done with before those steps
};

// The tables in the order they are restored, which is not their order in the data. A
// constant, so that a text which spells out how many there are is checked when compiled.
inline constexpr auto kRestorePlan = std::to_array<RestoreTable>({
    {"tableno", Msg::phaseTableno, 10},
    {"syspara", Msg::phaseSyspara, 10},
    {"lotcate", Msg::phaseLotcate, 10},
    {"opright", Msg::phaseOpright, 10},
    {"otherpara", Msg::phaseOtherpara, 10},
    {"operator", Msg::phaseOperator, 10},
    {"codetable", Msg::phaseCodetable, 10},
    {"caipu", Msg::phaseCaipu, 10},
    {"tables", Msg::phaseTables, 0},
    {"options", std::nullopt, 10},
    {"dicttype", Msg::phaseDicttype, 10, true},
});

// The names of those tables, in that order.
const std::vector<std::string>& RestoredTables();

// The columns the built-in data gives `table`, in the order of its header; none when the
// data has no section for it.
std::vector<std::string> BuiltInColumns(const std::string& table);
