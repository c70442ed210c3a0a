#include "settings/ConnectFailureBox.h"

#include "db/StatementCancel.h"
#include "support/Messages.h"

std::string ConnectFailureBox(const std::string& box)
{
    return StatementsCancelled() ? MsgText(Msg::interrupted) : box;
}
