/*
 * Allocates, moves and frees one ODBC handle, with a null m_handle as the single sign of owning
 * nothing, so a second reset() does nothing.
 */
#include "db/COdbcHandle.h"

#include <utility>

COdbcHandle::COdbcHandle(SQLSMALLINT type, SQLHANDLE parent) : m_type(type)
{
    m_allocResult = SQLAllocHandle(type, parent, &m_handle);
    if (!SQL_SUCCEEDED(m_allocResult))
        m_handle = SQL_NULL_HANDLE;
}

COdbcHandle::~COdbcHandle() { reset(); }

COdbcHandle::COdbcHandle(COdbcHandle&& other) noexcept
    : m_type(other.m_type), m_handle(std::exchange(other.m_handle, nullptr)), m_allocResult(other.m_allocResult)
{
}

COdbcHandle& COdbcHandle::operator=(COdbcHandle&& other) noexcept
{
    if (this != &other) {
        // Must come before m_type changes, since SQLFreeHandle needs the type the old handle was
        // allocated with.
        reset();
        m_type = other.m_type;
        m_handle = std::exchange(other.m_handle, nullptr);
        m_allocResult = other.m_allocResult;
    }
    return *this;
}

void COdbcHandle::reset()
{
    if (m_handle != SQL_NULL_HANDLE)
        SQLFreeHandle(m_type, std::exchange(m_handle, nullptr));
}
