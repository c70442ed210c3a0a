#pragma once
#include "seed/CResText.h"
#include "support/CFieldArray.h"
#include "support/Result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CDatabase;
class CServerLock;
class CRehearsal;

// A table the database refused a statement of, rolled back: LoadTable's result, and the
// restore's.
inline constexpr int kResultTableFailed = -5;

// One table of the seed data: cuts the table's section out of the "[table]" text and
// replaces the table's rows in the database with it, in one transaction.
class CSeedTable : public CResText {
public:
    // Sections come from the built-in data block, located anew for every extraction.
    CSeedTable();
    // Sections come from another data block of the executable.
    CSeedTable(std::string resType, int resId);
    // Sections come from this text instead of a data block.
    explicit CSeedTable(std::string text);
    ~CSeedTable() override = default;

    // Element 0 of the selection is the table, element 1 (when present) a key value
    // of the table's first column. Both return 1.
    int ClearSelection();
    int AddSelection(std::string value);

    // 1 with the selected section in m_sectionText; -1 with it empty when no section
    // matches or the selection has neither one nor two entries.
    int ExtractSection();

    // The tables whose whole section ExtractSection finds, in the order of the text.
    std::vector<std::string> SectionNames();

    // Replaces the selected rows with m_sectionText on m_db, all or nothing:
    // 1 done; -1 a row with the wrong number of values, or no section to load;
    // -5 the database refused a statement. Every failure has shown its box.
    int LoadTable();

    CDatabase* m_db = nullptr;               // not owned
    const CServerLock* m_runLock = nullptr;  // the run's server lock, for LoadTable's transaction; not owned
    // Not owned; when set, a loaded table goes to it instead of being committed.
    CRehearsal* m_rehearsal = nullptr;
    // After a -5, the statement the database refused and its words.
    std::string m_failedStatement;
    std::string m_errorText;
    std::string m_sectionText;
    std::string m_fieldSep;
    CFieldArray m_selection;
    std::string m_sectionMark;
    std::string m_lineSep;

private:
    std::string_view SourceText();
    bool TakeWholeTable(std::string_view section);
    bool TakeKeyedRows(std::string_view section);
    std::string DeleteStatement(const std::string& header) const;
    int InsertRows(const std::vector<std::string_view>& lines, std::size_t fieldCount, const std::string& insertPrefix);

    std::string m_sourceType;
    int m_sourceId;
    std::optional<std::string> m_sourceText;
};
