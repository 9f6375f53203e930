/*
 * Common ground for widget tests of the proxies page: it wires the page services to the harness
 * and keeps one profile that the views can change. Selections and notices are merely recorded,
 * while a new group name or unfold set goes into the profile and from there back into the
 * container, so the views see their own change. A test calls setGroups() or edits the profile and
 * stores it, then calls settle() before it looks at the widgets.
 */
#pragma once

#include <QCoreApplication>
#include <QStringList>

#include <memory>

#include "FreshIds.h"
#include "ProxiesTestHarness.h"
#include "WidgetTestSupport.h"
#include "models/Profile.h"
#include "providers/StoredLists.h"
#include "views/proxies/ProxiesPageServices.h"
#include "views/proxies/ProxyCardPainter.h"

/// A window, the engine over a fake core, a profile held in memory, and
/// page services that record what the views ask for.
class ProxiesViewsFixture : public WidgetTestSupport::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        services.container = h.container.get();
        services.clock = &h.clock;
        services.engine = h.engine.get();
        // Recorded as "group=proxy"; the selection in the profile does not change.
        services.selectProxy = [this](const QString &group, const QString &proxy) {
            selections.append(group + QLatin1Char('=') + proxy);
        };
        services.showNotifier = [this](const QString &text) { notices.append(text); };
        services.updateCurrentGroupName = [this](const QString &name) {
            currentGroupNames.append(name);
            profile.currentGroupName = name;
            storeProfile();
        };
        services.updateCurrentUnfoldSet = [this](const TextSet &set) {
            profile.unfoldSet = Shared<TextSet>(set);
            storeProfile();
        };
        profile = Profile::normal(ProfileId(freshId()), QStringLiteral("P"));
        // Stored before its id becomes the current one, so that the id does not point to a profile
        // missing from the list.
        storeProfile();
        h.container->notifier(currentProfileIdProvider).setValue(profile.id);
    }

    // Replaces the whole list with a copy of this one profile. Edits to the member stay invisible
    // to the views until this runs.
    void storeProfile() { h.container->notifier(profilesStreamProvider).setValue(SharedList<Profile>({ profile })); }

    // Members are named after the prefix, or the group name if it is empty: group("Auto", 30,
    // type, "US") holds US-0 to US-29.
    static Group group(
        const QString &name, int members, GroupType type = GroupType::Selector, const QString &prefix = QString())
    {
        Group result;
        result.name = name;
        result.type = type;
        result.hidden = false;
        result.all = SharedList<Proxy>(ProxiesTestHarness::nodes(members, (prefix.isEmpty() ? name : prefix) + u'-'));
        return result;
    }

    void setGroups(const QList<Group> &groups)
    {
        h.container->notifier(groupsProvider).setValue(SharedList<Group>(groups));
    }

    static void settle()
    {
        // Handling one event can queue others, so a single pass may leave work behind. The fake
        // clock does not move here.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Declared before services, which keeps raw pointers to its container, clock and engine.
    ProxiesTestHarness h;
    ProxiesPageServices services;
    Profile profile;
    ProxyNameCache names;
    QStringList selections;
    QStringList notices;
    QStringList currentGroupNames;
};
