/*
 * Drives WindowExtManager through a local channel and records what its listeners are told. Both
 * recorders append to one shared list, so the test sees the order across listeners as well as the
 * calls themselves. The manager lives in an inner block, which lets the last lines check what its
 * destruction leaves on the channel.
 */
#include <gtest/gtest.h>

#include "RunTask.h"
#include "system/MethodChannel.h"
#include "window_ext/WindowExtManager.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    class Recorder final : public WindowExtListener
    {
    public:
        Recorder(QString name, QStringList &events)
            : m_name(std::move(name))
            , m_events(events)
        {
        }
        void onTaskbarCreated() override { m_events.append(m_name + u":taskbar"_s); }
        void onShouldTerminate() override { m_events.append(m_name + u":terminate"_s); }

    private:
        QString m_name;
        QStringList &m_events;
    };
}

TEST(WindowExtManager, PassesShellEventsToListenersInOrder)
{
    LocalMethodChannel channel(ShellChannelNames::windowExt);
    QStringList events;
    Recorder first(u"first"_s, events);
    Recorder second(u"second"_s, events);
    {
        WindowExtManager manager(channel);
        EXPECT_TRUE(channel.hasApplicationHandler());
        manager.addListener(&first);
        manager.addListener(&second);
        // Adding a listener again must change nothing: each event below reaches first once, and
        // still ahead of second.
        manager.addListener(&first);

        EXPECT_EQ(runTask(channel.invokeOnApplication(u"shouldTerminate"_s)).value(), Json());
        EXPECT_EQ(runTask(channel.invokeOnApplication(u"taskbarCreated"_s)).value(), Json());
        // An unknown event is answered with null too, but adds nothing to the list.
        EXPECT_EQ(runTask(channel.invokeOnApplication(u"somethingElse"_s)).value(), Json());
        EXPECT_EQ(events,
            (QStringList { u"first:terminate"_s, u"second:terminate"_s, u"first:taskbar"_s, u"second:taskbar"_s }));

        // One removal is enough, although first was added twice.
        manager.removeListener(&first);
        events.clear();
        runTask(channel.invokeOnApplication(u"shouldTerminate"_s));
        EXPECT_EQ(events, QStringList { u"second:terminate"_s });
    }
    // Gone with the manager: the shell sees nothing to call.
    EXPECT_FALSE(channel.hasApplicationHandler());
    EXPECT_TRUE(runTask(channel.invokeOnApplication(u"shouldTerminate"_s)).error().isNotImplemented());
}
