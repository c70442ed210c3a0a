/*
 * Derives name lists from constant data, without a database: the restore plan's tables, and a
 * table's columns from the built-in text.
 */
#include "seed/RestorePlan.h"

#include "seed/CSeedTable.h"
#include "support/Tokenizer.h"

const std::vector<std::string>& RestoredTables()
{
    static const std::vector<std::string> tables = [] {
        std::vector<std::string> names;
        for (const RestoreTable& row : kRestorePlan)
            names.emplace_back(row.table);
        return names;
    }();
    return tables;
}

std::vector<std::string> BuiltInColumns(const std::string& table)
{
    CSeedTable seed;
    seed.ClearSelection();
    seed.AddSelection(table);
    if (seed.ExtractSection() != kResultOk)
        return {};
    // Pieces count from 0, so piece 1 is the section's second line, the header.
    const std::string header = TrimText(Piece(seed.m_sectionText, "\r\n", 1));
    std::vector<std::string> columns;
    for (int i = 0; i < PieceCount(header, ","); ++i)
        columns.push_back(Piece(header, ",", i));
    return columns;
}
