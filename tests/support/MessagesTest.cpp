#include "support/Messages.h"

#include "support/TextCodec.h"

#include <gtest/gtest.h>

namespace {

// Every text converts to GBK and back unchanged: nothing is lost on the way to the screen.
TEST(Messages, EveryTextHasItsGbkForm)
{
    for (int i = 0; i < static_cast<int>(Msg::count); ++i) {
        const Msg id = static_cast<Msg>(i);
        SCOPED_TRACE(std::string(MsgSource(id)));
        ASSERT_FALSE(MsgSource(id).empty());
        EXPECT_EQ(GbkToUtf8(MsgText(id)), std::string(MsgSource(id)));
    }
}

TEST(Messages, TextsKeepTheirBytes)
{
    EXPECT_EQ(MsgText(Msg::migrated), "\xca\xfd\xbe\xdd\xb3\xf5\xca\xbc\xbb\xaf\xb3\xc9\xb9\xa6!");
    EXPECT_EQ(MsgText(Msg::openTargetTrace), "\xb4\xf2\xbf\xaa\xca\xfd\xbe\xdd\xbf\xe2"
                                             "TO"
                                             "\xca\xa7\xb0\xdc! %s\n");
}

}  // namespace
