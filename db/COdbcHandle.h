#pragma once
#include <sql.h>

// Owns one ODBC handle (environment, connection or statement) and frees it once.
class COdbcHandle {
public:
    COdbcHandle() = default;
    // Allocates a handle of `type` under `parent`; check with valid(). The return code of
    // the allocation is kept for the error report.
    COdbcHandle(SQLSMALLINT type, SQLHANDLE parent);
    ~COdbcHandle();
    COdbcHandle(COdbcHandle&& other) noexcept;
    COdbcHandle& operator=(COdbcHandle&& other) noexcept;
    COdbcHandle(const COdbcHandle&) = delete;
    COdbcHandle& operator=(const COdbcHandle&) = delete;

    bool valid() const { return m_handle != SQL_NULL_HANDLE; }
    SQLHANDLE get() const { return m_handle; }
    SQLSMALLINT type() const { return m_type; }
    SQLRETURN allocResult() const { return m_allocResult; }
    void reset();
    // Lets go of the handle without freeing it: for a connection given up on, which the
    // driver may still be using on another thread while the process ends.
    void Forget() noexcept { m_handle = SQL_NULL_HANDLE; }

private:
    SQLSMALLINT m_type = 0;
    SQLHANDLE m_handle = SQL_NULL_HANDLE;
    SQLRETURN m_allocResult = SQL_SUCCESS;
};
