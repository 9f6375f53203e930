/*
 * Checks two parts of the web view library: how the proxy setting becomes web engine switches, and
 * what comes back when the plugin file does not exist. Neither needs a real plugin or a running
 * proxy, since the switches are compared as text and the path is a missing one.
 */
#include <gtest/gtest.h>

#include "RunTask.h"
#include "platform/WebViewLibrary.h"

using namespace Qt::StringLiterals;

namespace
{
    TEST(WebViewLibraryTest, EveryNameOfADevelopmentBuildResolvesToItsGateway)
    {
        // The switch contains spaces, so it is wrapped in quotes to stay one argument.
        const QByteArray gateway = "\"--host-resolver-rules=MAP * 127.0.0.1:40123, EXCLUDE 127.0.0.1\"";
        // An empty proxy leaves the given switches untouched. Otherwise the gateway switch goes
        // last, after the given ones are trimmed: " --disable-gpu " gives "--disable-gpu", one
        // space, then the switch.
        const struct
        {
            const char *name;
            QByteArray given;
            QString proxy;
            QByteArray expected;
        } cases[] = {
            { "the machine's own network", "--disable-gpu", QString(), "--disable-gpu" },
            { "nothing given", QByteArray(), u"127.0.0.1:40123"_s, gateway },
            { "after the switches given", " --disable-gpu ", u"127.0.0.1:40123"_s, "--disable-gpu " + gateway },
        };
        for (const auto &c : cases)
            EXPECT_EQ(webEngineFlags(c.given, { .proxy = c.proxy, .extraCaPem = {} }), c.expected) << c.name;
    }

    TEST(WebViewLibraryTest, APluginThatIsNotThereIsAClearErrorAlsoWhenOpenedInTheBackground)
    {
        const QString missing = u"/nonexistent/libmelvora-webview.so"_s;
        const tl::expected<void, QString> opened = runTask(openWebViewLibrary(missing));
        ASSERT_FALSE(opened);
        EXPECT_TRUE(opened.error().startsWith(u"cannot open the web view library: "_s)) << opened.error().toStdString();
        // Looking up an entry point in the same missing file also has to give an error that names
        // the path, not a null function pointer.
        const tl::expected<QFunctionPointer, QString> resolved
            = resolveWebViewEntry(missing, "melvora_create_cs_web_view");
        ASSERT_FALSE(resolved);
        EXPECT_TRUE(resolved.error().contains(missing)) << resolved.error().toStdString();
    }
}
