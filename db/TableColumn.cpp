/*
 * Tells the three ODBC binary type codes from all other codes, which count as text.
 */
#include "db/TableColumn.h"

#include <sqlext.h>

bool IsBinarySqlType(int sqlType)
{
    return sqlType == SQL_BINARY || sqlType == SQL_VARBINARY || sqlType == SQL_LONGVARBINARY;
}
