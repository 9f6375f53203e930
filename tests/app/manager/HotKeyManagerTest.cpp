/*
 * Checks how HotKeyManager turns the list of key bindings in the state container into
 * registrations with a hot key service. An update releases the old keys and then registers the new
 * ones, and the fake service logs these calls in order. It can hold a release back or let it fail,
 * which makes overlapping and failed updates repeatable. A pressed key is played by calling the
 * stored callback.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "FakeShellActions.h"
#include "Wait.h"
#include "async/Completer.h"
#include "manager/HotKeyManager.h"
#include "manager/HotKeyService.h"
#include "manager/KeyboardKeys.h"
#include "providers/SettingsState.h"
#include "providers/StateServices.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Records registrations; while `holdRelease` is set, unregister-all
    /// waits until the test releases it, so two updates could overlap.
    class FakeHotKeyService final : public HotKeyService
    {
    public:
        bool isAvailable() const override { return available; }

        QCoro::Task<tl::expected<void, QString>> unregisterAll() override
        {
            // Logged before any wait, so a test can tell that an update has begun while it is
            // still held.
            calls << u"unregisterAll"_s;
            if (holdRelease) {
                // The copy shares its state with the release member, so completing that one
                // resumes the call waiting here.
                const Completer<> waiting = release;
                co_await waiting;
            }
            // A failed release returns before active is cleared, so the old callbacks stay in
            // place.
            if (failedReleases > 0) {
                --failedReleases;
                co_return tl::unexpected(u"the key grabber is busy"_s);
            }
            active.clear();
            co_return tl::expected<void, QString> {};
        }

        QCoro::Task<tl::expected<void, QString>> registerHotKey(
            HotKeyRegistration registration, std::function<void()> onKeyDown) override
        {
            QStringList modifiers;
            for (const KeyboardModifier modifier : registration.modifiers)
                modifiers << enumName(modifier);
            // Key 0x70004 with control and alt gives "register A control+alt"; the modifiers come
            // in the order of the set.
            calls << u"register "_s + KeyboardKeys::label(registration.key) + u' ' + modifiers.join(u'+');
            ids << registration.id;
            active.push_back(std::move(onKeyDown));
            co_return tl::expected<void, QString> {};
        }

        bool available = true;
        bool holdRelease = false;
        int failedReleases = 0;
        Completer<> release;
        QStringList calls;
        QList<QUuid> ids;
        QList<std::function<void()>> active;
    };

    HotKeyAction hotKeyBinding(HotAction action, std::optional<qint64> key, KeyboardModifierSet modifiers)
    {
        HotKeyAction binding;
        binding.action = action;
        binding.key = key;
        binding.modifiers = std::move(modifiers);
        return binding;
    }

    class HotKeyManagerTest : public ::testing::Test
    {
    protected:
        void setBindings(QList<HotKeyAction> bindings)
        {
            // Each call wraps the bindings in a new SharedList, so two calls with equal bindings
            // match only by content.
            container.notifier(hotKeyActionsProvider).setValue(SharedList<HotKeyAction>(std::move(bindings)));
        }

        // The manager applies the current list once it is created, so the first bindings,
        // holdRelease and available have to be set before this is called.
        std::unique_ptr<HotKeyManager> start()
        {
            return std::make_unique<HotKeyManager>(container, service, actions, [](const QString &, LogLevel) {});
        }

        StateServices services;
        StateContainer container { services };
        FakeHotKeyService service;
        FakeShellActions actions;
    };

    TEST_F(HotKeyManagerTest, OnlyBindingsWithAKeyAndAModifierAreRegistered)
    {
        // The second binding has a key but no modifier, the third a modifier but no key. Both are
        // left out, and the first is still registered.
        setBindings({
            hotKeyBinding(HotAction::start, 0x70004, { KeyboardModifier::control, KeyboardModifier::alt }),
            hotKeyBinding(HotAction::view, 0x7003E, {}),
            hotKeyBinding(HotAction::mode, std::nullopt, { KeyboardModifier::shift }),
        });
        auto manager = start();
        ASSERT_TRUE(TestWait::until([&] { return !manager->isUpdating(); }));
        EXPECT_EQ(service.calls, (QStringList { u"unregisterAll"_s, u"register A control+alt"_s }));
    }

    TEST_F(HotKeyManagerTest, AnEmptyListOnlyUnregisters)
    {
        // No bindings were set, yet the release runs: it does not depend on there being anything
        // to register.
        auto manager = start();
        ASSERT_TRUE(TestWait::until([&] { return !manager->isUpdating(); }));
        EXPECT_EQ(service.calls, QStringList { u"unregisterAll"_s });
    }

    TEST_F(HotKeyManagerTest, AChangeReRegistersEverythingWithNewIds)
    {
        setBindings({ hotKeyBinding(HotAction::start, 0x70004, { KeyboardModifier::meta }),
            hotKeyBinding(HotAction::tun, 0x70005, { KeyboardModifier::meta }) });
        auto manager = start();
        ASSERT_TRUE(TestWait::until([&] { return !manager->isUpdating(); }));
        const QList<QUuid> first = service.ids;
        service.calls.clear();
        service.ids.clear();

        setBindings({ hotKeyBinding(HotAction::start, 0x70004, { KeyboardModifier::meta }),
            hotKeyBinding(HotAction::tun, 0x70006, { KeyboardModifier::meta }) });
        // One release and two registrations make three calls. The count is needed besides
        // isUpdating(), which is also false before an update begins.
        ASSERT_TRUE(TestWait::until([&] { return service.calls.size() == 3 && !manager->isUpdating(); }));
        EXPECT_EQ(service.calls, (QStringList { u"unregisterAll"_s, u"register A meta"_s, u"register C meta"_s }));
        for (const QUuid &id : std::as_const(service.ids))
            EXPECT_FALSE(first.contains(id));
    }

    TEST_F(HotKeyManagerTest, UpdatesRunOneAfterTheOtherAndTheNewestListWins)
    {
        service.holdRelease = true;
        setBindings({ hotKeyBinding(HotAction::start, 0x70004, { KeyboardModifier::control }) });
        auto manager = start();
        // The first update waits in unregister-all; two more changes arrive.
        setBindings({ hotKeyBinding(HotAction::view, 0x70005, { KeyboardModifier::control }) });
        setBindings({ hotKeyBinding(HotAction::mode, 0x70006, { KeyboardModifier::control }) });
        // Three lists have been set by now, but the single call shows that no second update has
        // entered the service while the first is held.
        ASSERT_TRUE(TestWait::until([&] { return service.calls.size() == 1; }));
        // Switched off before completing, so that the update that follows does not take the
        // waiting path again.
        service.holdRelease = false;
        service.release.complete();
        ASSERT_TRUE(TestWait::until([&] { return !manager->isUpdating(); }));

        // The held update goes on with the list it started with and registers A. The list with B
        // was replaced by the one with C before its turn came, so B never appears.
        EXPECT_EQ(service.calls,
            (QStringList { u"unregisterAll"_s, u"register A control"_s, u"unregisterAll"_s, u"register C control"_s }));
        // Only the newest binding is live, and it runs its action.
        ASSERT_EQ(service.active.size(), 1);
        service.active.front()();
        EXPECT_EQ(actions.calls, QStringList { u"nextMode"_s });
    }

    TEST_F(HotKeyManagerTest, AListWhoseReleaseFailedIsAppliedAgainWhenItComesBack)
    {
        setBindings({ hotKeyBinding(HotAction::start, 0x70004, { KeyboardModifier::meta }) });
        auto manager = start();
        ASSERT_TRUE(TestWait::until([&] { return !manager->isUpdating(); }));

        // The change cannot release the old keys, so nothing of it is registered.
        service.failedReleases = 1;
        service.calls.clear();
        const QList<HotKeyAction> changed { hotKeyBinding(HotAction::tun, 0x70005, { KeyboardModifier::meta }) };
        setBindings(changed);
        // The update ends after the one failed release. Registering B now would leave it live
        // beside the old key A.
        ASSERT_TRUE(TestWait::until([&] { return service.calls.size() == 1 && !manager->isUpdating(); }));
        EXPECT_EQ(service.calls, QStringList { u"unregisterAll"_s });

        // The same list again (a new copy) is applied, not taken as done.
        setBindings(changed);
        // Three calls since the log was cleared: the failed release, then a new release and the
        // registration. A list may count as done only after its update succeeded; otherwise the
        // equal content would be skipped here.
        ASSERT_TRUE(TestWait::until([&] { return service.calls.size() == 3 && !manager->isUpdating(); }));
        EXPECT_EQ(service.calls, (QStringList { u"unregisterAll"_s, u"unregisterAll"_s, u"register B meta"_s }));
        ASSERT_EQ(service.active.size(), 1);
        service.active.front()();
        EXPECT_EQ(actions.calls, QStringList { u"tun"_s });
    }

    TEST_F(HotKeyManagerTest, AnEqualListAfterASuccessfulUpdateChangesNothing)
    {
        const QList<HotKeyAction> bindings { hotKeyBinding(HotAction::view, 0x70006, { KeyboardModifier::alt }) };
        setBindings(bindings);
        auto manager = start();
        ASSERT_TRUE(TestWait::until([&] { return !manager->isUpdating(); }));
        service.calls.clear();
        setBindings(bindings);
        EXPECT_FALSE(manager->isUpdating());
        EXPECT_TRUE(service.calls.isEmpty());
    }

    TEST_F(HotKeyManagerTest, EachActionRunsItsShellAction)
    {
        auto manager = start();
        for (const HotAction action : enumValues<HotAction>())
            manager->runAction(action);
        // The entries follow the order of the HotAction values, so a new action needs its entry at
        // the same place. The mode action goes through updateMode, not changeMode.
        EXPECT_EQ(actions.calls, (QStringList { u"start"_s, u"visible"_s, u"nextMode"_s, u"proxy"_s, u"tun"_s }));
    }

    TEST_F(HotKeyManagerTest, NothingIsRegisteredWhereGlobalKeysAreUnavailable)
    {
        service.available = false;
        setBindings({ hotKeyBinding(HotAction::start, 0x70004, { KeyboardModifier::control }) });
        auto manager = start();
        ASSERT_TRUE(TestWait::until([&] { return !manager->isUpdating(); }));
        // Not even the release is called, unlike with an empty list.
        EXPECT_TRUE(service.calls.isEmpty());
    }

    TEST(KeyboardKeysTest, Labels)
    {
        // Letters run from A at 0x70004 to Z at 0x7001D. The digits begin with 1 at 0x7001E, which
        // puts 0 last, at 0x70027. A usage without a label gives "Unknown", such as 0x70046 right
        // after F12.
        const QList<std::pair<qint64, QString>> cases = {
            { 0x70004, u"A"_s },
            { 0x7001D, u"Z"_s },
            { 0x7001E, u"1"_s },
            { 0x70027, u"0"_s },
            { 0x70031, u"\\"_s },
            { 0x70034, u"\""_s },
            { 0x70039, u"CAPSLOCK"_s },
            { 0x70045, u"F12"_s },
            { 0x70052, u"↑"_s },
            { 0x700E4, u"CTRL"_s },
            { 0x700E7, u"⌘"_s },
            { 0x00012, u"FN"_s },
            { 0x70032, u"Unknown"_s },
            { 0x70046, u"Unknown"_s },
            { 0x70049, u"Unknown"_s },
        };
        for (const auto &[usage, label] : cases)
            EXPECT_EQ(KeyboardKeys::label(usage), label) << std::hex << usage;
    }
}
