// Adding a profile from a URL through the profiles page's sheet, and the
// preview of a profile's built configuration from its card and from the
// override page.

#include <QAbstractButton>

#include <gtest/gtest.h>

#include "DemoPanel.h"
#include "JourneyClient.h"
#include "TestHttpServer.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "models/AppSettingProps.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/ViewState.h"
#include "views/pages/EditorPage.h"
#include "views/profiles/PreviewProfileView.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    /// Clicks the shown button whose text is `text` (popup menu entries).
    void profileClickText(const JourneyClient &client, const QString &text)
    {
        QAbstractButton *found = nullptr;
        const bool there = TestWait::until([&] {
            for (QAbstractButton *button : client.findAll<QAbstractButton>(QString())) {
                if (button->isVisible() && button->isEnabled() && button->text() == text)
                    found = button;
            }
            return found != nullptr;
        });
        ASSERT_TRUE(there) << "no button " << text.toStdString();
        found->click();
    }

    void profileOpenProfilesPage(const JourneyClient &client)
    {
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsManageSubscriptionButton"_s));
        ASSERT_NE(client.shown(u"profilesView"_s), nullptr);
    }

    /// The labels of the profile cards the page shows.
    QStringList profileCardLabels(const JourneyClient &client)
    {
        QStringList labels;
        for (auto *label : client.findAll<material::TextLabel>(u"profileLabel"_s)) {
            if (label->isVisible())
                labels << label->text();
        }
        return labels;
    }

    /// The preview page once its text is there.
    PreviewProfileView *profileAwaitPreview(const JourneyClient &client)
    {
        auto *preview = client.shown<PreviewProfileView>(u"previewProfileView"_s);
        if (!preview)
            return nullptr;
        EXPECT_TRUE(TestWait::until([&] { return preview->text().has_value(); }));
        return preview;
    }

    TEST(ProfileJourneys, aProfileAddedByUrlShowsOnTheProfilesPage)
    {
        JourneySteps steps("add a profile by URL");
        TestHttpServer server;
        server.route(u"/loopback-sub"_s,
            TestHttpResponse::ok(JourneyWorld::panel().subscription())
                .withHeader("Content-Disposition", "attachment; filename=loopback.yaml"));
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        client.container().notifier(appSettingProvider).update([](AppSettingProps props) {
            props.developerMode = true;
            return props;
        });

        JOURNEY_STEP(steps, "the add button opens the sheet");
        ASSERT_NO_FATAL_FAILURE(profileOpenProfilesPage(client));
        ASSERT_TRUE(TestWait::until([&] { return !profileCardLabels(client).isEmpty(); }));
        const QStringList before = profileCardLabels(client);
        ASSERT_NO_FATAL_FAILURE(client.click(u"addProfileButton"_s));
        ASSERT_NE(client.shown(u"addProfileView"_s), nullptr);
        for (const QString &row : { u"addProfileQrCodeItem"_s, u"addProfileFileItem"_s, u"addProfileUrlItem"_s })
            EXPECT_TRUE(client.isShown(row)) << row.toStdString();

        JOURNEY_STEP(steps, "a word without a scheme is refused in the dialog");
        ASSERT_NO_FATAL_FAILURE(client.click(u"addProfileUrlItem"_s));
        ASSERT_NE(client.shown(u"addProfileUrlDialog"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.type(u"inputDialogField"_s, u"subscription"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"inputSubmitButton"_s));
        EXPECT_TRUE(client.isShown(u"addProfileUrlDialog"_s));

        JOURNEY_STEP(steps, "a loopback address adds the profile");
        const QString url = server.url(u"/loopback-sub"_s).toString();
        ASSERT_NO_FATAL_FAILURE(client.type(u"inputDialogField"_s, url));
        ASSERT_NO_FATAL_FAILURE(client.click(u"inputSubmitButton"_s));
        EXPECT_TRUE(TestWait::until([&] { return server.requestCount(u"/loopback-sub"_s) == 1; }));
        EXPECT_TRUE(TestWait::until([&] { return profileCardLabels(client).contains(u"loopback.yaml"_s); }))
            << profileCardLabels(client).join(u", "_s).toStdString();
        EXPECT_TRUE(client.isShown(u"profilesView"_s));
        // The flow closes the sheet on its way to the profiles page.
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"addProfileView"_s); }));
        EXPECT_EQ(profileCardLabels(client).size(), before.size() + 1);
        bool stored = false;
        for (const Profile &profile : *client.container().read(profilesStateProvider).profiles)
            stored = stored || profile.url == url;
        EXPECT_TRUE(stored);
    }

    TEST(ProfileJourneys, previewShowsTheBuiltYamlFromTheCardAndTheOverridePage)
    {
        JourneySteps steps("preview");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        const AppLocalizations texts = AppLocalizations::current();
        // The service's own profile has its menu in developer mode.
        client.container().notifier(appSettingProvider).update([](AppSettingProps props) {
            props.developerMode = true;
            return props;
        });

        JOURNEY_STEP(steps, "the card's menu opens the preview");
        ASSERT_NO_FATAL_FAILURE(profileOpenProfilesPage(client));
        // A card rebuilt while the import settles drops its menu: ask again.
        for (int attempt = 0; attempt < 3 && !client.isShown(u"previewProfileView"_s); ++attempt) {
            ASSERT_NO_FATAL_FAILURE(client.click(u"profileMenuButton"_s));
            if (!TestWait::until([&] { return client.isShown(u"commonPopupMenu"_s); }, 3s))
                continue;
            ASSERT_NO_FATAL_FAILURE(profileClickText(client, texts.preview()));
            static_cast<void>(TestWait::until([&] { return client.isShown(u"previewProfileView"_s); }, 3s));
        }
        PreviewProfileView *preview = profileAwaitPreview(client);
        ASSERT_NE(preview, nullptr);
        const QString yaml = preview->editor()->text();
        EXPECT_TRUE(yaml.contains(u"proxies:"_s)) << yaml.left(400).toStdString();
        EXPECT_TRUE(yaml.contains(u"mixed-port:"_s)) << yaml.left(400).toStdString();
        EXPECT_TRUE(preview->editor()->isReadOnly());
        EXPECT_FALSE(client.isShown(u"editorSaveButton"_s));

        JOURNEY_STEP(steps, "back returns to the profiles page");
        ASSERT_NO_FATAL_FAILURE(client.click(u"editorBackButton"_s));
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"previewProfileView"_s); }));
        EXPECT_TRUE(client.isShown(u"profilesView"_s));

        JOURNEY_STEP(steps, "the override page's preview shows the same configuration");
        for (int attempt = 0; attempt < 3 && !client.isShown(u"overwriteView"_s); ++attempt) {
            ASSERT_NO_FATAL_FAILURE(client.click(u"profileMenuButton"_s));
            if (!TestWait::until([&] { return client.isShown(u"commonPopupMenu"_s); }, 3s))
                continue;
            ASSERT_NO_FATAL_FAILURE(profileClickText(client, texts.more()));
            ASSERT_NO_FATAL_FAILURE(profileClickText(client, texts.override()));
            static_cast<void>(TestWait::until([&] { return client.isShown(u"overwriteView"_s); }, 3s));
        }
        ASSERT_NO_FATAL_FAILURE(client.click(u"overridePreviewButton"_s));
        preview = profileAwaitPreview(client);
        ASSERT_NE(preview, nullptr);
        EXPECT_TRUE(preview->editor()->text().contains(u"proxies:"_s));
        EXPECT_FALSE(client.isShown(u"pendingPage"_s));
    }
}
