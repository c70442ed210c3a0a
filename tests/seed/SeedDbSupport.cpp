/*
 * Runs a statement or a connection attempt that is expected to fail and returns the caught
 * exception, from which the text of an error box is built. When nothing is thrown, the running
 * test is marked failed and a blank exception is returned, so the caller still continues.
 */
#include "SeedDbSupport.h"

#include "common/GbkText.h"

#include <gtest/gtest.h>

CDBException FailureOf(CDatabase& db, const std::string& sql)
{
    try {
        db.ExecuteSQL(sql);
    } catch (const CDBException& e) {
        return e;
    }
    ADD_FAILURE() << "no failure: " << sql;
    return CDBException("", 0, "");
}

CDBException FailureOf(const ConnectionSettings& settings, const std::string& sql)
{
    CDatabase db;
    db.OpenEx(ServerConnectString(settings));
    return FailureOf(db, sql);
}

CDBException ConnectFailureOf(const ConnectionSettings& settings)
{
    try {
        CDatabase db;
        db.OpenEx(ServerConnectString(settings));
    } catch (const CDBException& e) {
        return e;
    }
    ADD_FAILURE() << "the connection opened";
    return CDBException("", 0, "");
}

std::string StatementErrorBox(const std::string& titleUtf8, const std::string& statement, const CDBException& e)
{
    // Only the title is converted to GBK; the other parts are joined as they stand.
    return Gbk(titleUtf8) + "\n" + statement + "\n" + e.m_strError + "\n" + std::to_string(e.m_nRetCode) + "\n" +
           e.m_strStateNativeOrigin + "\n";
}
