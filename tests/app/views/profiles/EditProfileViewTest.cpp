/*
 * Drives the profile edit form with its services replaced by small lambdas, then checks what Save,
 * upload, the editor and leaving the view hand to them. A test opens a view on a Profile, changes
 * its fields or the prepared answers (coreObjection, ui.answer, picked), runs one of the view's
 * coroutines to its end and reads the records stored, written, downloaded and validated. An answer
 * has to be set before the coroutine that asks for it runs. Content from an upload or the editor
 * is only pending at first and reaches saveFile when the view is saved.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include "ActionFakes.h"
#include "FakeClock.h"
#include "RunTask.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "actions/GlobalState.h"
#include "controls/Switch.h"
#include "controls/TextField.h"
#include "l10n/AppLocalizations.h"
#include "views/pages/EditorPage.h"
#include "views/profiles/EditProfileView.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    class EditProfileViewTest : public WidgetTestSupport::WindowTest
    {
    protected:
        EditProfileViewTest()
        {
            texts = AppLocalizations::load(Locale(u"en"_s));
            clock.setNow(QDateTime(QDate(2024, 5, 2), QTime(10, 30)));
            filePath = dir.filePath(u"1.yaml"_s);
            QFile file(filePath);
            // The local QFile closes at the end of the constructor, which flushes the text, so a
            // view opened later finds all 17 bytes on disk.
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("mixed-port: 7890\n");
        }

        void TearDown() override
        {
            // The view has the window as its Qt parent and a unique_ptr as its owner. Destroying
            // it here, ahead of the base TearDown, removes it from the parent's child list while
            // the records its callbacks write to are still alive.
            view.reset();
            WidgetTestSupport::WindowTest::TearDown();
        }

        Profile urlProfile(bool autoUpdate = true) const
        {
            Profile profile = Profile::normal(ProfileId(1), u"sub"_s, u"https://example.com/sub"_s);
            profile.autoUpdate = autoUpdate;
            // The interval field shows this duration as the text "90", and a save that does not
            // read the field stores it unchanged.
            profile.autoUpdateDuration = std::chrono::minutes(90);
            return profile;
        }

        EditProfileServices services()
        {
            EditProfileServices s;
            s.global = &global;
            s.clock = &clock;
            // Looks at the disk at the time of the call and ignores the profile, so a test removes
            // the file to get a profile without one.
            s.existingFile = [this](const Profile &) -> std::optional<QString> {
                return QFileInfo::exists(filePath) ? std::optional<QString>(filePath) : std::nullopt;
            };
            // The outer result is a success in both cases and the inner string carries the
            // verdict: empty text means accepted, other text is the message for the user.
            s.validate = [this](QString text) -> QCoro::Task<tl::expected<std::optional<QString>, QString>> {
                validated.append(text);
                co_return std::optional<QString>(coreObjection);
            };
            s.saveFile = [this](Profile profile, QByteArray content) -> QCoro::Task<tl::expected<Profile, QString>> {
                // Recorded before the verdict, so written also holds refused content. A test of a
                // refused save therefore looks at stored.
                written.append(content);
                if (!coreObjection.isEmpty())
                    co_return tl::make_unexpected(coreObjection);
                // The fake time marks the returned profile, which lets a test tell that the view
                // stored this copy and not the one it passed in.
                profile.lastUpdateDate = clock.now();
                co_return profile;
            };
            s.putProfile = [this](const Profile &profile) { stored.append(profile); };
            s.updateProfile = [this](Profile profile) -> QCoro::Task<tl::expected<void, QString>> {
                downloaded.append(profile);
                co_return tl::expected<void, QString>();
            };
            s.autoApplyProfile = [this] { ++applied; };
            s.pickFile = [this]() -> QCoro::Task<tl::expected<std::optional<QByteArray>, QString>> {
                co_return std::optional<QByteArray>(picked);
            };
            s.pushEditor = [](QWidget *over, EditorPage *page) { return pushEditorPage(over, page); };
            return s;
        }

        void open(Profile profile)
        {
            // The new view is built before reset destroys the old one. A second open in one test
            // therefore also runs the old view's closing step, which raises applied.
            view.reset(new EditProfileView(std::move(profile), services(), window.get()));
            view->resize(360, 560);
            view->show();
        }

        AppLocalizations texts;
        FakeClock clock;
        RecordingUiHost ui;
        // Built from ui, so ui has to stay declared above it.
        GlobalState global { ui, [](const QString &, LogLevel) {} };
        QTemporaryDir dir;
        QString filePath;
        std::unique_ptr<EditProfileView> view;
        QString coreObjection;
        QByteArray picked = "uploaded: true\n";
        QStringList validated;
        QList<QByteArray> written;
        QList<Profile> stored;
        QList<Profile> downloaded;
        int applied = 0;
    };

    TEST_F(EditProfileViewTest, FileProfileEditsTheNameAndShowsTheFileRow)
    {
        open(Profile::normal(ProfileId(1), u"local"_s));
        // Without a URL the profile has no URL or interval field at all: the accessors give null,
        // not a hidden widget.
        EXPECT_EQ(view->urlField(), nullptr);
        EXPECT_EQ(view->intervalField(), nullptr);
        ASSERT_NE(view->fileRow(), nullptr);
        // isVisibleTo asks whether the row would show inside the view, so the check does not
        // depend on the window being on screen.
        EXPECT_TRUE(view->fileRow()->isVisibleTo(view.get()));
        view->nameField()->setText(u"renamed"_s);
        EXPECT_TRUE(runTask(view->save()));
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored.first().label, u"renamed"_s);
        // Only the label changed, so Save stores the profile without writing content or starting a
        // download.
        EXPECT_TRUE(written.isEmpty());
        EXPECT_TRUE(downloaded.isEmpty());
        // Whatever happened, the current profile is applied again when it goes.
        view.reset();
        EXPECT_EQ(applied, 1);
    }

    TEST_F(EditProfileViewTest, MissingFileShowsNoFileRowAndEmptyNameIsRefused)
    {
        // Removed before the view is opened, since the row is looked for on a fresh view.
        QFile::remove(filePath);
        open(Profile::normal(ProfileId(1), u"local"_s));
        EXPECT_EQ(view->fileRow(), nullptr);
        view->nameField()->setText(QString());
        EXPECT_FALSE(runTask(view->save()));
        EXPECT_EQ(view->nameField()->errorText(), texts.profileNameNullValidationDesc());
        EXPECT_TRUE(stored.isEmpty());
    }

    TEST_F(EditProfileViewTest, IntervalFieldFollowsTheSwitchAndIsValidatedOnlyWhenShown)
    {
        open(urlProfile(false));
        EXPECT_FALSE(view->intervalField()->isVisibleTo(view.get()));
        // Hidden, its text is not read: it cannot block Save silently.
        view->intervalField()->setText(u"abc"_s);
        EXPECT_TRUE(runTask(view->save()));
        ASSERT_EQ(stored.size(), 1);
        // The hidden "abc" is ignored and the 90 minutes from urlProfile survive.
        EXPECT_EQ(stored.first().autoUpdateDuration, std::chrono::minutes(90));

        struct Case
        {
            QString text;
            std::optional<QString> error;
        };
        // Empty text and text that is no number are refused, each with its own message. There is
        // no lower bound: "-5" passes and is stored as minus five minutes.
        const QList<Case> cases {
            { u"abc"_s, texts.profileAutoUpdateIntervalInvalidValidationDesc() },
            { QString(), texts.profileAutoUpdateIntervalNullValidationDesc() },
            { u"0"_s, std::nullopt },
            { u"-5"_s, std::nullopt },
            { u"30"_s, std::nullopt },
        };
        for (const Case &c : cases) {
            // A profile stored by the case before would otherwise spoil the size checks below.
            stored.clear();
            open(urlProfile(false));
            view->autoUpdateSwitch()->setChecked(true);
            EXPECT_TRUE(view->intervalField()->isVisibleTo(view.get()));
            EXPECT_EQ(view->intervalField()->text(), u"90"_s);
            view->intervalField()->setText(c.text);
            // Save has to succeed exactly when the case names no error, because !c.error is true
            // for an empty optional.
            EXPECT_EQ(runTask(view->save()), !c.error) << c.text.toStdString();
            if (c.error) {
                EXPECT_EQ(view->intervalField()->errorText(), *c.error);
                EXPECT_TRUE(stored.isEmpty());
            } else {
                ASSERT_EQ(stored.size(), 1);
                EXPECT_EQ(stored.first().autoUpdateDuration, std::chrono::minutes(c.text.toLongLong()));
                EXPECT_TRUE(stored.first().autoUpdate);
            }
        }
    }

    TEST_F(EditProfileViewTest, UrlIsValidated)
    {
        open(urlProfile());
        view->urlField()->setText(u"example.com/sub"_s);
        EXPECT_FALSE(runTask(view->save()));
        EXPECT_EQ(view->urlField()->errorText(), texts.profileUrlInvalidValidationDesc());
        view->urlField()->setText(QString());
        EXPECT_FALSE(runTask(view->save()));
        EXPECT_EQ(view->urlField()->errorText(), texts.profileUrlNullValidationDesc());
    }

    TEST_F(EditProfileViewTest, ChangedUrlDownloadsAfterThePause)
    {
        open(urlProfile());
        view->urlField()->setText(u"https://example.com/other"_s);
        QElapsedTimer timer;
        // Started before Save so that the measured time covers the whole pause up to the download.
        timer.start();
        EXPECT_TRUE(runTask(view->save()));
        // Save has already returned true, yet nothing is stored or downloaded. The download
        // follows by itself, so the test has to wait for it.
        EXPECT_TRUE(stored.isEmpty());
        EXPECT_TRUE(downloaded.isEmpty());
        ASSERT_TRUE(TestWait::until([&] { return !downloaded.isEmpty(); }));
        EXPECT_GE(timer.elapsed(), 290);
        EXPECT_EQ(downloaded.first().url, u"https://example.com/other"_s);
    }

    TEST_F(EditProfileViewTest, UploadWithChangedUrlWritesContentAndDoesNotDownload)
    {
        open(urlProfile());
        runTask(view->uploadFile());
        EXPECT_TRUE(view->hasPendingContent());
        EXPECT_EQ(view->fileInfo()->size, picked.size());
        view->urlField()->setText(u"https://example.com/other"_s);
        ui.answer = false; // keep automatic update on
        EXPECT_TRUE(runTask(view->save()));
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_EQ(ui.messages.first().message, texts.profileHasUpdate());
        EXPECT_EQ(written, QList<QByteArray> { picked });
        ASSERT_EQ(stored.size(), 1);
        EXPECT_TRUE(stored.first().autoUpdate);
        EXPECT_EQ(stored.first().lastUpdateDate, clock.now());
        // In ChangedUrlDownloadsAfterThePause a download takes at least 290 ms to start, so
        // checking at once would prove nothing. 400 ms goes past that point.
        QTest::qWait(400);
        EXPECT_TRUE(downloaded.isEmpty());
    }

    TEST_F(EditProfileViewTest, RejectedUploadShowsTheCoresMessageAndKeepsTheEdits)
    {
        open(Profile::normal(ProfileId(1), u"local"_s));
        runTask(view->uploadFile());
        // Set after the upload, so the content is already pending when saveFile refuses it during
        // Save.
        coreObjection = u"yaml: line 1: bad indentation"_s;
        EXPECT_FALSE(runTask(view->save()));
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_EQ(ui.messages.first().message, coreObjection);
        EXPECT_TRUE(stored.isEmpty());
        EXPECT_TRUE(view->hasPendingContent());
    }

    TEST_F(EditProfileViewTest, LeavingWithPendingContentAsks)
    {
        open(Profile::normal(ProfileId(1), u"local"_s));
        EXPECT_TRUE(runTask(view->requestClose()));
        EXPECT_TRUE(ui.messages.isEmpty());
        runTask(view->uploadFile());
        ui.answer = false;
        // Answering no returns false and also drops the pending content, so nothing reaches
        // saveFile.
        EXPECT_FALSE(runTask(view->requestClose()));
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_EQ(ui.messages.first().message, texts.fileIsUpdate());
        EXPECT_FALSE(view->hasPendingContent());
        EXPECT_TRUE(written.isEmpty());

        open(Profile::normal(ProfileId(1), u"local"_s));
        runTask(view->uploadFile());
        ui.answer = true;
        // Answering yes saves the upload: picked goes to saveFile and the profile is stored. One
        // entry is enough in each list because the declined round added none.
        runTask(view->requestClose());
        EXPECT_EQ(written, QList<QByteArray> { picked });
        EXPECT_EQ(stored.size(), 1);
    }

    TEST_F(EditProfileViewTest, EditorSaveIsValidatedByTheCoreAndBecomesPendingContent)
    {
        open(Profile::normal(ProfileId(1), u"local"_s));
        // editFile stays suspended while the editor is open. The probe keeps the task running so
        // that the test can work on the page in the meantime.
        TaskProbe<void> editing(view->editFile());
        ASSERT_TRUE(TestWait::until([&] { return view->editor() != nullptr && view->editor()->isVisible(); }));
        EditorPage *page = view->editor();
        EXPECT_EQ(page->text(), u"mixed-port: 7890\n"_s);
        EXPECT_TRUE(page->findChild<QAbstractButton *>(u"editorSaveButton"_s) != nullptr);
        page->replaceText(u"mixed-port: 7891\n"_s);
        // Brings the save button up to date with the new text, since a click on a disabled Qt
        // button does nothing.
        page->refreshSaveEnabled();

        coreObjection = u"bad config"_s;
        page->saveButton()->click();
        ASSERT_TRUE(TestWait::until([&] { return !ui.messages.isEmpty(); }));
        EXPECT_EQ(ui.messages.first().message, u"bad config"_s);
        // A refusal leaves the editor open, so the task is still running and the same page can be
        // saved again.
        EXPECT_FALSE(editing.done());

        coreObjection.clear();
        page->saveButton()->click();
        ASSERT_TRUE(editing.wait());
        EXPECT_EQ(validated.last(), u"mixed-port: 7891\n"_s);
        EXPECT_TRUE(view->hasPendingContent());
        // 16 characters and the newline make 17 bytes.
        EXPECT_EQ(view->fileInfo()->size, 17);
        EXPECT_TRUE(stored.isEmpty());

        // Leaving the editor without a change asks nothing.
        ui.messages.clear();
        TaskProbe<void> again(view->editFile());
        ASSERT_TRUE(TestWait::until([&] { return view->editor() != nullptr && view->editor()->isVisible(); }));
        // The pending text comes back, not the file on disk, which still says 7890.
        EXPECT_EQ(view->editor()->text(), u"mixed-port: 7891\n"_s);
        EXPECT_TRUE(runTask(view->editor()->requestLeave()));
        ASSERT_TRUE(again.wait());
        EXPECT_TRUE(ui.messages.isEmpty());
    }
}
