#include "settings/DatabaseFailureBox.h"

#include "db/StatementCancel.h"
#include "support/Messages.h"

std::string DatabaseFailureBox(const std::string& box)
{
    return StatementsCancelled() ? MsgText(Msg::interrupted) : box;
}
