/*
 * Turns the built-in seed data into one SQL script. For each table its section is extracted, a
 * DELETE empties the table, and each row of the section becomes an INSERT with its values quoted.
 */
#include "RestoreScript.h"

#include "seed/CSeedTable.h"
#include "seed/RestorePlan.h"
#include "support/Tokenizer.h"

RestoreScript BuiltInRestoreScript(const std::string& begin, const std::string& commit)
{
    RestoreScript script{{}, 0};
    CSeedTable seed;
    for (const std::string& table : RestoredTables()) {
        seed.ClearSelection();
        seed.AddSelection(table);
        seed.ExtractSection();
        const std::string& section = seed.m_sectionText;
        const int lines = PieceCount(section, seed.m_lineSep);
        const std::string header = TrimText(Piece(section, seed.m_lineSep, 1));
        script.text += begin + "DELETE FROM " + table + " ;\n";
        ++script.statements;
        // Piece 0 of the section is not used and piece 1 is the column list, so rows start at 2:
        // five pieces give three INSERTs.
        for (int line = 2; line < lines; ++line) {
            const std::string row = TrimText(Piece(section, seed.m_lineSep, line));
            std::string insert = std::string("INSERT INTO ") + table + "(" + header + ") VALUES(";
            const int values = PieceCount(row, seed.m_fieldSep);
            for (int i = 0; i < values; ++i)
                insert.append(i == 0 ? "'" : ",'").append(DoubleQuotes(Piece(row, seed.m_fieldSep, i))).append("'");
            script.text += insert + ");\n";
            ++script.statements;
        }
        script.text += commit;
    }
    return script;
}
