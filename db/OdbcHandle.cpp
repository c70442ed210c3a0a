/*
 * Allocates, moves and frees one ODBC handle, with destruction and move assignment both releasing
 * it through reset().
 */
#include "db/OdbcHandle.h"

#include <utility>

OdbcHandle::OdbcHandle(SQLSMALLINT type, SQLHANDLE parent) : m_type(type)
{
    m_allocResult = SQLAllocHandle(type, parent, &m_handle);
    // Null after a failure makes valid() false and reset() a no-op.
    if (!SQL_SUCCEEDED(m_allocResult))
        m_handle = SQL_NULL_HANDLE;
}

OdbcHandle::~OdbcHandle() { reset(); }

OdbcHandle::OdbcHandle(OdbcHandle&& other) noexcept
    : m_type(other.m_type), m_handle(std::exchange(other.m_handle, nullptr)),
      m_allocResult(other.m_allocResult)
{
}

OdbcHandle& OdbcHandle::operator=(OdbcHandle&& other) noexcept
{
    if (this != &other) {
        // Runs before m_type changes, since SQLFreeHandle needs the old handle's type.
        reset();
        m_type = other.m_type;
        m_handle = std::exchange(other.m_handle, nullptr);
        m_allocResult = other.m_allocResult;
    }
    return *this;
}

void OdbcHandle::reset()
{
    if (m_handle != SQL_NULL_HANDLE)
        SQLFreeHandle(m_type, std::exchange(m_handle, nullptr));
}
