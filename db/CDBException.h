#pragma once
#include <exception>
#include <string>

// A failure of the database layer, with the three things every report prints.
class CDBException : public std::exception {
public:
    CDBException(std::string error, short retCode, std::string stateNativeOrigin)
        : m_strError(std::move(error)), m_nRetCode(retCode), m_strStateNativeOrigin(std::move(stateNativeOrigin))
    {
    }
    const char* what() const noexcept override { return m_strError.c_str(); }

    std::string m_strError;              // every diagnostic record's message, one per line
    short m_nRetCode;                    // the ODBC return code
    std::string m_strStateNativeOrigin;  // "State:...,Native:...,Origin:..." per record
};
