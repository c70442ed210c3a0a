#pragma once
#include "support/CFieldArray.h"

#include <string>
#include <vector>

// Composes the text of one SQL statement from ordered lists of names and values: a SELECT
// (select list, FROM list, optional WHERE, GROUP BY and ORDER BY) or the INSERT of one row.
// It does no database work. Values become quoted text literals; names go in unquoted.
class CSqlBuilder {
public:
    CSqlBuilder() = default;
    virtual ~CSqlBuilder() = default;

    // Each returns the new number of entries of the list it appends to.
    int AddColumn(std::string name);
    int AddTable(std::string name);
    int AddValue(std::string column, const std::string& value);
    // The column with an unquoted NULL, so that a missing value stays missing.
    int AddNullValue(std::string column);
    int AddCondition(std::string condition);
    int AddGroupColumn(std::string name);
    // Without a direction the column sorts ascending. With one, the flag is kept at the
    // column's position (earlier columns without a flag count as ascending).
    int AddOrderColumn(std::string name);
    int AddOrderColumn(std::string name, bool ascending);

    // The SELECT, or "-1" (after the error box) without a select column or a table.
    std::string BuildSelect();
    // The INSERT into the first table, or empty text when the lists do not make one.
    std::string BuildInsert();

    // The statement composed last; after a failed BuildSelect, what it composed so far.
    const std::string& GetStatement() const { return m_statement; }

private:
    std::vector<unsigned> m_ascending;
    std::string m_statement;
    CFieldArray m_insertColumns;
    CFieldArray m_insertValues;
    CFieldArray m_orderColumns;
    CFieldArray m_conditions;
    CFieldArray m_groupColumns;
    CFieldArray m_selectColumns;
    CFieldArray m_tables;

    void AppendList(const CFieldArray& list, const char* first, const char* further);
    void AppendOrdering();
};
