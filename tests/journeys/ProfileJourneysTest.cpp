// Adding a profile from a URL through the profiles page's sheet, and the
// preview of a profile's built configuration from its card and from the
// override page.

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <gtest/gtest.h>

#include "DemoPanel.h"
#include "JourneyClient.h"
#include "TestHttpServer.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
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
        // A later match overwrites an earlier one, so when several shown buttons carry the same
        // text, the last in findAll's order is clicked.
        QAbstractButton *found = nullptr;
        // Menu entries may turn up some time after the click that opens the menu, so the whole
        // search is repeated until a match exists or the wait gives up.
        const bool there = TestWait::until([&] {
            for (QAbstractButton *button : client.findAll<QAbstractButton>(QString())) {
                if (button->isVisible() && button->isEnabled() && button->text() == text)
                    found = button;
            }
            return found != nullptr;
        });
        // Leaves the helper before the null pointer could be used. A fatal assertion returns from
        // this function only, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE to end the
        // test as well.
        ASSERT_TRUE(there) << "no button " << text.toStdString();
        found->click();
    }

    // Each hop is wrapped on its own, so a failed click stops the navigation here instead of
    // surfacing later as a missing page.
    void profileOpenProfilesPage(const JourneyClient &client)
    {
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsManageSubscriptionButton"_s));
        ASSERT_NE(client.shown(u"profilesView"_s), nullptr);
    }

    /// The labels of the profile cards the page shows.
    QStringList profileCardLabels(const JourneyClient &client)
    {
        // Built anew on each call from the labels visible at that moment. Cards come and go while
        // the list settles, so callers poll this instead of trusting one reading.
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
        // Null means the page did not show, and callers assert on that.
        auto *preview = client.shown<PreviewProfileView>(u"previewProfileView"_s);
        if (!preview)
            return nullptr;
        // EXPECT and not ASSERT, because gtest's fatal assertions need a void function. When the
        // text does not arrive, the failure is recorded and the page is still returned.
        EXPECT_TRUE(TestWait::until([&] { return preview->text().has_value(); }));
        return preview;
    }

    // Follows one URL from the dialog to the server, the card and the stored profile, with a
    // refused entry on the way.
    TEST(ProfileJourneys, aProfileAddedByUrlShowsOnTheProfilesPage)
    {
        JourneySteps steps("add a profile by URL");
        // Declared before the client, so it is destroyed after it and can answer for as long as
        // the client runs.
        TestHttpServer server;
        // The body is the panel's own subscription, so the import gets real content. The file name
        // in the header differs from the route's path, which lets the later label check show that
        // the name came from the header.
        server.route(u"/loopback-sub"_s,
            TestHttpResponse::ok(JourneyWorld::panel().subscription())
                .withHeader("Content-Disposition", "attachment; filename=loopback.yaml"));
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        client.turnOnDeveloperMode();

        JOURNEY_STEP(steps, "the add button opens the sheet");
        ASSERT_NO_FATAL_FAILURE(profileOpenProfilesPage(client));
        // The count taken next is the base for the "one more card" check. Read before the first
        // card is up, it would be 0 and the final sum would be wrong.
        ASSERT_TRUE(TestWait::until([&] { return !profileCardLabels(client).isEmpty(); }));
        const QStringList before = profileCardLabels(client);
        ASSERT_NO_FATAL_FAILURE(client.click(u"addProfileButton"_s));
        ASSERT_NE(client.shown(u"addProfileView"_s), nullptr);
        // Non-fatal, so one missing row does not hide the state of the others.
        for (const QString &row : { u"addProfileQrCodeItem"_s, u"addProfileFileItem"_s, u"addProfileUrlItem"_s })
            EXPECT_TRUE(client.isShown(row)) << row.toStdString();

        JOURNEY_STEP(steps, "a word without a scheme is refused in the dialog");
        ASSERT_NO_FATAL_FAILURE(client.click(u"addProfileUrlItem"_s));
        ASSERT_NE(client.shown(u"addProfileUrlDialog"_s), nullptr);
        // The dialog has to survive this refusal, because the next step types into the same field
        // without opening it again.
        ASSERT_NO_FATAL_FAILURE(client.type(u"inputDialogField"_s, u"subscription"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"inputSubmitButton"_s));
        EXPECT_TRUE(client.isShown(u"addProfileUrlDialog"_s));

        JOURNEY_STEP(steps, "a loopback address adds the profile");
        // The server's address is known only at run time. The same string is typed here and
        // compared with the stored profile at the end, so the field must hold nothing but this URL
        // when it is submitted.
        const QString url = server.url(u"/loopback-sub"_s).toString();
        ASSERT_NO_FATAL_FAILURE(client.type(u"inputDialogField"_s, url));
        ASSERT_NO_FATAL_FAILURE(client.click(u"inputSubmitButton"_s));
        // Shows that the profile was really fetched from this server. The wait ends as soon as the
        // count is exactly 1.
        EXPECT_TRUE(TestWait::until([&] { return server.requestCount(u"/loopback-sub"_s) == 1; }));
        EXPECT_TRUE(TestWait::until([&] { return profileCardLabels(client).contains(u"loopback.yaml"_s); }))
            << profileCardLabels(client).join(u", "_s).toStdString();
        EXPECT_TRUE(client.isShown(u"profilesView"_s));
        // The flow closes the sheet on its way to the profiles page.
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"addProfileView"_s); }));
        // The grid lays its cards out again as the list changes.
        EXPECT_TRUE(TestWait::until([&] { return profileCardLabels(client).size() == before.size() + 1; }));
        // The card proves only the label. This looks in the application's state for a profile that
        // kept the typed address unchanged.
        bool stored = false;
        for (const Profile &profile : *client.container().read(profilesStateProvider).profiles)
            stored = stored || profile.url == url;
        EXPECT_TRUE(stored);
    }

    // The demo subscription lives on a panel host reached only through the
    // panel's route: adding it by URL takes that route, as its update does.
    TEST(ProfileJourneys, theDemoSubscriptionAddedByUrlComesThroughThePanelRoute)
    {
        JourneySteps steps("add the demo subscription by URL");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        client.turnOnDeveloperMode();

        JOURNEY_STEP(steps, "the subscription's URL is given in the add dialog");
        ASSERT_NO_FATAL_FAILURE(profileOpenProfilesPage(client));
        ASSERT_TRUE(TestWait::until([&] { return !profileCardLabels(client).isEmpty(); }));
        // Both baselines are read once a card is up, because the import at sign-in also brings in
        // a profile.
        const QStringList filesBefore = client.profileFiles();
        // The panel is reached through a static accessor and not through this test's machine, so
        // its counter may already hold other downloads. Only the difference counts: from 1 before,
        // 2 is expected after.
        const int downloadsBefore = JourneyWorld::panel().subscriptionDownloads();
        const QString url = JourneyWorld::panel().subscribeUrl();
        ASSERT_NO_FATAL_FAILURE(client.addProfileByUrl(url));

        JOURNEY_STEP(steps, "the panel serves it and the profile is saved");
        // The file is the last thing to appear, since it can be written only after the download.
        // Once it is there, the counter below can be read without polling.
        EXPECT_TRUE(TestWait::until([&] { return client.profileFiles().size() == filesBefore.size() + 1; }))
            << client.profileFiles().join(u", "_s).toStdString();
        EXPECT_EQ(JourneyWorld::panel().subscriptionDownloads(), downloadsBefore + 1);
        // The counter shows that the panel served the subscription, but not which way the request
        // took. The log line is what ties it to the panel's route.
        EXPECT_TRUE(client.loggedLineContaining(u"subscribe fetched via panel"_s));
        EXPECT_FALSE(client.loggedLineContaining(u"not found"_s));
        bool stored = false;
        for (const Profile &profile : *client.container().read(profilesStateProvider).profiles)
            stored = stored || profile.url == url;
        EXPECT_TRUE(stored);
    }

    /// Answers the file dialog named `name` with `path`.
    void profileAnswerFileDialog(const JourneyClient &client, const QString &name, const QString &path)
    {
        // The dialog is driven as a widget in this process, found by its object name like the
        // other views.
        auto *dialog = client.shown<QFileDialog>(name);
        ASSERT_NE(dialog, nullptr);
        // The directory goes first because selectFile gets a bare name, which is looked up in the
        // dialog's current directory. For /tmp/a/code.png that is /tmp/a, then code.png.
        dialog->setDirectory(QFileInfo(path).absolutePath());
        dialog->selectFile(QFileInfo(path).fileName());
        // Through QDialog: the file dialog's own accept() is protected.
        static_cast<QDialog *>(dialog)->accept();
    }

    /// A picture of a QR code holding `text`.
    bool profileSaveQrCode(const QString &text, const QString &path)
    {
        // The margin of 4 modules is the quiet zone a QR reader needs to find the code.
        const ZXing::BitMatrix matrix
            = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(text.toStdString(), 300, 300);
        // Sized from the matrix and not from the requested 300, so the loops below stay inside
        // both. A set bit is a dark module and becomes black.
        QImage image(matrix.width(), matrix.height(), QImage::Format_RGB32);
        for (int y = 0; y < matrix.height(); ++y)
            for (int x = 0; x < matrix.width(); ++x)
                image.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        // The image format follows from the path's suffix. False means nothing usable was written,
        // so callers assert on it before the client is started.
        return image.save(path);
    }

    // Three answers to file dialogs: a readable code that holds no address, one that holds a URL,
    // and a plain YAML file.
    TEST(ProfileJourneys, aQrCodePictureAndAFileEachAddAProfile)
    {
        JourneySteps steps("add a profile from a picture and a file");
        TestHttpServer server;
        server.route(u"/qr-sub"_s,
            TestHttpResponse::ok(JourneyWorld::panel().subscription())
                .withHeader("Content-Disposition", "attachment; filename=scanned.yaml"));
        // Deletes the folder when it goes out of scope. It is declared before the client and so
        // outlives it, which keeps the files in place while they are being imported.
        QTemporaryDir files;
        const QString words = files.filePath(u"words.png"_s);
        const QString code = files.filePath(u"code.png"_s);
        const QString yaml = files.filePath(u"desk.yaml"_s);
        // A valid code with the wrong content, so the refusal tested below is about the missing
        // address and not about an unreadable picture.
        ASSERT_TRUE(profileSaveQrCode(u"just some words"_s, words));
        ASSERT_TRUE(profileSaveQrCode(server.url(u"/qr-sub"_s).toString(), code));
        QFile file(yaml);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(JourneyWorld::panel().subscription());
        // Flushes the buffered bytes, so the import reads the complete file.
        file.close();
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        client.turnOnDeveloperMode();
        ASSERT_NO_FATAL_FAILURE(profileOpenProfilesPage(client));
        ASSERT_TRUE(TestWait::until([&] { return !profileCardLabels(client).isEmpty(); }));
        // The base for both counts below: unchanged after the refused code, and two more at the
        // end, one from the picture and one from the file.
        const qsizetype before = profileCardLabels(client).size();

        JOURNEY_STEP(steps, "a code without an address is refused and the sheet stays");
        ASSERT_NO_FATAL_FAILURE(client.click(u"addProfileButton"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"addProfileQrCodeItem"_s));
        ASSERT_NO_FATAL_FAILURE(profileAnswerFileDialog(client, u"pickImageDialog"_s, words));
        EXPECT_TRUE(TestWait::until([&] { return client.statusShown(u"Please upload a valid QR code"_s); }));
        // The next step relies on this: it clicks the QR item again without pressing the add
        // button.
        EXPECT_TRUE(client.isShown(u"addProfileView"_s));
        EXPECT_TRUE(TestWait::until([&] { return profileCardLabels(client).size() == before; }));

        JOURNEY_STEP(steps, "a code holding a loopback address adds that profile");
        ASSERT_NO_FATAL_FAILURE(client.click(u"addProfileQrCodeItem"_s));
        ASSERT_NO_FATAL_FAILURE(profileAnswerFileDialog(client, u"pickImageDialog"_s, code));
        EXPECT_TRUE(TestWait::until([&] { return profileCardLabels(client).contains(u"scanned.yaml"_s); }))
            << profileCardLabels(client).join(u", "_s).toStdString();
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"addProfileView"_s); }));

        JOURNEY_STEP(steps, "a file adds a profile named after it");
        // The successful import closed the sheet, so it has to be opened again for the file.
        ASSERT_NO_FATAL_FAILURE(client.click(u"addProfileButton"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"addProfileFileItem"_s));
        ASSERT_NO_FATAL_FAILURE(profileAnswerFileDialog(client, u"openFileDialog"_s, yaml));
        // No server and no header are involved here, so the label can come only from the file's
        // own name.
        EXPECT_TRUE(TestWait::until([&] { return profileCardLabels(client).contains(u"desk.yaml"_s); }))
            << profileCardLabels(client).join(u", "_s).toStdString();
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"addProfileView"_s); }));
        EXPECT_TRUE(TestWait::until([&] { return profileCardLabels(client).size() == before + 2; }));
    }

    TEST(ProfileJourneys, previewShowsTheBuiltYamlFromTheCardAndTheOverridePage)
    {
        JourneySteps steps("preview");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        // Menu entries are found by their visible text, so the words are taken from the current
        // language instead of being written out.
        const AppLocalizations texts = AppLocalizations::current();
        // The service's own profile has its menu in developer mode.
        client.turnOnDeveloperMode();

        JOURNEY_STEP(steps, "the card's menu opens the preview");
        ASSERT_NO_FATAL_FAILURE(profileOpenProfilesPage(client));
        // A card rebuilt while the import settles drops its menu: ask again.
        for (int attempt = 0; attempt < 3 && !client.isShown(u"previewProfileView"_s); ++attempt) {
            // Each round starts from the card's button, as a menu that has gone cannot be picked
            // up halfway. A menu that does not show within 3 seconds uses up one of the three
            // tries.
            ASSERT_NO_FATAL_FAILURE(client.click(u"profileMenuButton"_s));
            if (!TestWait::until([&] { return client.isShown(u"commonPopupMenu"_s); }, 3s))
                continue;
            ASSERT_NO_FATAL_FAILURE(profileClickText(client, texts.preview()));
            // The result is dropped on purpose: the loop's condition checks the page again and
            // decides whether another try is needed.
            static_cast<void>(TestWait::until([&] { return client.isShown(u"previewProfileView"_s); }, 3s));
        }
        // Also the check on the loop above: if no try opened the page, this yields null and the
        // test ends at the assertion.
        PreviewProfileView *preview = profileAwaitPreview(client);
        ASSERT_NE(preview, nullptr);
        // Reads the text from the editor itself, so the keys below are checked in what the page
        // displays. Failure messages are cut to 400 characters because a whole configuration would
        // bury them.
        const QString yaml = preview->editor()->text();
        EXPECT_TRUE(yaml.contains(u"proxies:"_s)) << yaml.left(400).toStdString();
        EXPECT_TRUE(yaml.contains(u"mixed-port:"_s)) << yaml.left(400).toStdString();
        // A preview must not change the profile, so the editor refuses typing and there is no save
        // button either.
        EXPECT_TRUE(preview->editor()->isReadOnly());
        EXPECT_FALSE(client.isShown(u"editorSaveButton"_s));

        JOURNEY_STEP(steps, "back returns to the profiles page");
        ASSERT_NO_FATAL_FAILURE(client.click(u"editorBackButton"_s));
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"previewProfileView"_s); }));
        EXPECT_TRUE(client.isShown(u"profilesView"_s));

        JOURNEY_STEP(steps, "the override page's preview shows the same configuration");
        // The same retry as for the preview, but two menu levels deep: More has to open before
        // Override can be clicked.
        for (int attempt = 0; attempt < 3 && !client.isShown(u"overwriteView"_s); ++attempt) {
            ASSERT_NO_FATAL_FAILURE(client.click(u"profileMenuButton"_s));
            if (!TestWait::until([&] { return client.isShown(u"commonPopupMenu"_s); }, 3s))
                continue;
            ASSERT_NO_FATAL_FAILURE(profileClickText(client, texts.more()));
            ASSERT_NO_FATAL_FAILURE(profileClickText(client, texts.override()));
            static_cast<void>(TestWait::until([&] { return client.isShown(u"overwriteView"_s); }, 3s));
        }
        ASSERT_NO_FATAL_FAILURE(client.click(u"overridePreviewButton"_s));
        // Looked up again, because the earlier pointer belongs to the page that was left with the
        // back button.
        preview = profileAwaitPreview(client);
        ASSERT_NE(preview, nullptr);
        EXPECT_TRUE(preview->editor()->text().contains(u"proxies:"_s));
        EXPECT_FALSE(client.isShown(u"pendingPage"_s));
    }
}
