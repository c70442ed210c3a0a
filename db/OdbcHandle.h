#pragma once
#include <sql.h>

// Owns one ODBC handle (environment, connection or statement) and frees it once.
class OdbcHandle {
public:
    OdbcHandle() = default;
    // Allocates a handle of `type` under `parent`; check with valid(). The return code of
    // the allocation is kept for the error report.
    OdbcHandle(SQLSMALLINT type, SQLHANDLE parent);
    ~OdbcHandle();
    OdbcHandle(OdbcHandle&& other) noexcept;
    OdbcHandle& operator=(OdbcHandle&& other) noexcept;
    OdbcHandle(const OdbcHandle&) = delete;
    OdbcHandle& operator=(const OdbcHandle&) = delete;

    bool valid() const { return m_handle != SQL_NULL_HANDLE; }
    SQLHANDLE get() const { return m_handle; }
    SQLSMALLINT type() const { return m_type; }
    SQLRETURN allocResult() const { return m_allocResult; }
    void reset();

private:
    SQLSMALLINT m_type = 0;
    SQLHANDLE m_handle = SQL_NULL_HANDLE;
    SQLRETURN m_allocResult = SQL_SUCCESS;
};
