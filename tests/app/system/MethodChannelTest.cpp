/*
 * Calls through a method channel in both directions, from the application to the shell and back. A
 * reply is either a Json value or a ChannelError, and the error must tell a call without a handler
 * from a handler that failed.
 */
#include <gtest/gtest.h>

#include "RunTask.h"
#include "system/MethodChannel.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

TEST(MethodChannel, TellsAMissingHandlerFromAPlatformError)
{
    LocalShellChannels shell;
    LocalMethodChannel &channel = shell.channel(u"melvora/tunwarden"_s);
    // The same name gives the same object, so a handler set through one reference also serves the
    // others.
    EXPECT_EQ(&channel, &shell.channel(u"melvora/tunwarden"_s));
    EXPECT_EQ(channel.name(), u"melvora/tunwarden"_s);

    const ChannelReply missing = runTask(channel.invokeMethod(u"register"_s));
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().isNotImplemented());

    channel.setShellHandler([](QString method, Json arguments) -> QCoro::Task<ChannelReply> {
        if (method == u"echo"_s)
            co_return arguments;
        co_return tl::unexpected(ChannelError::platform(u"ERR"_s, u"helper failed"_s));
    });
    EXPECT_EQ(runTask(channel.invokeMethod(u"echo"_s, Json { { "corePath", "/x" } })).value(),
        (Json { { "corePath", "/x" } }));
    const ChannelReply failed = runTask(channel.invokeMethod(u"register"_s));
    ASSERT_FALSE(failed.has_value());
    EXPECT_FALSE(failed.error().isNotImplemented());
    EXPECT_EQ(failed.error().text(), u"helper failed"_s);
    // With an empty message, the text falls back to the code.
    EXPECT_EQ(ChannelError::platform(u"CODE"_s, {}).text(), u"CODE"_s);

    // The other direction: the shell calls the application.
    EXPECT_TRUE(runTask(channel.invokeOnApplication(u"shouldTerminate"_s)).error().isNotImplemented());
    channel.setMethodCallHandler([](QString method, Json) -> QCoro::Task<ChannelReply> { co_return Json(method); });
    EXPECT_EQ(runTask(channel.invokeOnApplication(u"shouldTerminate"_s)).value(), Json("shouldTerminate"));
    // An empty function removes the handler again.
    channel.setMethodCallHandler({});
    EXPECT_FALSE(channel.hasApplicationHandler());
}
