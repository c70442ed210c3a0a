#pragma once
#include "db/SqlState.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

// A failure of the database layer, with the three things every report prints, and each
// diagnostic record's SQLSTATE as a value for the layer's own questions (was it cancelled?).
class CDBException : public std::exception {
public:
    CDBException(std::string error, short retCode, std::string stateNativeOrigin, std::vector<SqlState> states = {})
        : m_strError(std::move(error)), m_nRetCode(retCode), m_strStateNativeOrigin(std::move(stateNativeOrigin)),
          m_states(std::move(states))
    {
    }
    const char* what() const noexcept override { return m_strError.c_str(); }
    // Whether any record carries `state`.
    bool HasState(const SqlState& state) const
    {
        return std::find(m_states.begin(), m_states.end(), state) != m_states.end();
    }

    std::string m_strError;              // every diagnostic record's message, one per line
    short m_nRetCode;                    // the ODBC return code
    std::string m_strStateNativeOrigin;  // "State:...,Native:...,Origin:..." per record
    std::vector<SqlState> m_states;      // each record's SQLSTATE, in the order of those lines
};
