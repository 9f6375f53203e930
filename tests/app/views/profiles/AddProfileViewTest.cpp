// The add-profile sheet and the profile preview: the URL dialog's checks,
// a QR code picture made here that adds the profile it points at (or is
// refused), and the built configuration shown read-only.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFocusEvent>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <chrono>
#include <memory>

#include "ActionHarness.h"
#include "FakeFileDialogs.h"
#include "FreshIds.h"
#include "RunTask.h"
#include "TestHttpServer.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "actions/ProfilesAction.h"
#include "actions/UiHost.h"
#include "async/Completer.h"
#include "controls/TextField.h"
#include "database/Database.h"
#include "l10n/AppLocalizations.h"
#include "network/ProxyChoice.h"
#include "network/Request.h"
#include "pickers/Picker.h"
#include "platform/AppPath.h"
#include "providers/StoredLists.h"
#include "views/pages/EditorPage.h"
#include "views/profiles/AddProfileView.h"
#include "views/profiles/PreviewProfileView.h"
#include "widgets/InputDialogs.h"

#include <Qsci/qsciscintilla.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // The server answers /sub with this text; it is the smallest thing the tests import as a
    // profile.
    const QByteArray addProfileYaml = "proxies: []\nrules:\n  - MATCH,DIRECT\n";

    /// A picture of a QR code holding `text`, with a white border.
    QImage addProfileQrImage(const std::string &text)
    {
        // The margin is counted in QR modules, the 300 by 300 in pixels.
        const ZXing::BitMatrix matrix
            = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(text, 300, 300);
        // The size comes from the matrix and not from the 300 asked for, so the loops below stay
        // inside both even if the writer chose another size.
        QImage image(matrix.width(), matrix.height(), QImage::Format_RGB32);
        for (int y = 0; y < matrix.height(); ++y)
            for (int x = 0; x < matrix.width(); ++x)
                image.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        return image;
    }

    /// Builds each dialog for real and lets the test drive it; the answer
    /// is what the test's script returns.
    class DialogScriptHost final : public UiHost
    {
    public:
        QCoro::Task<std::optional<bool>> showMessage(QString, QString, QString, bool) override
        {
            // An empty optional means that the user chose neither confirm nor cancel.
            co_return std::optional<bool>();
        }
        void showNotifier(const QString &) override { }
        QCoro::Task<QVariant> showCommonDialog(std::function<QWidget *(QWidget *)> build, bool) override
        {
            // Built without a parent, so this pointer is the one owner: the dialog lives while the
            // script runs and is deleted when the coroutine ends. The script must therefore return
            // plain data, not something that points into the dialog.
            std::unique_ptr<QWidget> dialog(build(nullptr));
            // Without a script the answer is an invalid QVariant, the same as a dismissed dialog.
            QVariant result = script ? script(dialog.get()) : QVariant();
            co_return result;
        }
        QCoro::Task<> showUpdatingMessages(QString, QList<UpdatingMessage>, QString) override { co_return; }

        std::function<QVariant(QWidget *)> script;
    };

    // Checks the validator alone, without a dialog. An empty optional means the text is accepted;
    // the refused rows cover empty text, text without a scheme, a missing host and schemes that
    // are not taken, even when a host is there, as with gopher.
    TEST(AddProfileUrlTest, TheDialogTakesOnlyAddressesWithAHostAndAKnownScheme)
    {
        struct Case
        {
            QString text;
            std::optional<QString> error;
        };
        const QString empty = u"cannot be empty"_s;
        const QString notUrl = u"must be a url"_s;
        // Must come before the first check, because the expected errors are compared as English
        // words.
        AppLocalizations::load(Locale(u"en"_s));
        for (const Case &c : {
                 Case { u""_s, empty },
                 Case { u"subscription"_s, notUrl },
                 Case { u"http://"_s, notUrl },
                 Case { u"https:///path-only"_s, notUrl },
                 Case { u"file:///etc/hosts"_s, notUrl },
                 Case { u"gopher://sub.example/x"_s, notUrl },
                 Case { u"ftp://files.example/sub.yaml"_s, std::nullopt },
                 Case { u"http://127.0.0.1:8080/sub"_s, std::nullopt },
                 Case { u"https://sub.example/api?token=a"_s, std::nullopt },
             })
            EXPECT_EQ(AddProfileView::urlError(c.text), c.error) << c.text.toStdString();
    }

    class AddProfileViewTest : public WidgetTestSupport::WindowTest
    {
    protected:
        // Wires a real ProfilesAction to a loopback server, a faked file dialog and a temporary
        // database. The initialisers depend on the order in which the members are declared: `dir`
        // comes first for the paths and the database, and `picker` exists before the action whose
        // hook calls it. The hooks these tests do not need are left empty.
        AddProfileViewTest()
            : paths(AppPath::Locations { dir.filePath(u"home"_s), dir.filePath(u"downloads"_s), QDir::tempPath(), {} })
            , database(dir.filePath(u"database.sqlite"_s))
            , h(&database)
            , request(directOptions())
            , picker(dialogs, paths)
            , action({
                  .global = h.global,
                  .request = request,
                  .clock = h.clock,
                  .paths = paths,
                  .ids = freshIds(),
                  .hooks = {
                      .popToFirstRoute = [this] { ++pops; },
                      .pickFile = {},
                      .pickQrCode = [this] { return picker.pickerConfigQRCode(); },
                      .applyProfileDebounce = {},
                      .disconnect = {},
                      .refreshServiceProfile = {},
                      .isServiceUrl = {},
                      .coreDeleteFile = {},
                  },
              })
        {
            AppLocalizations::load(Locale(u"en"_s));
            QDir().mkpath(paths.profilesPath());
            profilesFollower
                = h.container->listen(profilesProvider, h.container.get(), [](const SharedList<Profile> &) {});
            // The stored profiles load in their own time; without this wait profiles() could be
            // read before the first load has finished.
            EXPECT_TRUE(TestWait::until([&] { return !h.container->read(profilesStreamProvider).isLoading(); }));
            server.route(u"/sub"_s, TestHttpResponse::ok(addProfileYaml));
        }

        void TearDown() override
        {
            // The view belongs both to this pointer and to its parent window. If the window went
            // first, it would delete its child and leave the pointer to delete it again.
            view.reset();
            WidgetTestSupport::WindowTest::TearDown();
        }

        // Static because the constructor's initialiser list calls it while the fixture is still
        // being built. Both proxy lookups answer "direct", so requests reach the loopback server
        // whatever proxy the machine has set, and the 5 s limits keep a stuck download from
        // hanging the test.
        static Request::Options directOptions()
        {
            Request::Options options;
            options.systemProxy = [](const QUrl &) { return QString(ProxyChoice::direct); };
            options.processProxy = [](const QUrl &) { return QString(ProxyChoice::direct); };
            options.subscriptionTimeouts = { 5s, 5s };
            return options;
        }

        /// The sheet as the client wires it to the profile actions.
        AddProfileView *showView(GlobalState &global)
        {
            // Each callback starts an action and returns without waiting for it, so tests must
            // wait for the outcome. The window is the context of those connections, and `urls`
            // notes which addresses the sheet really handed on.
            view = std::make_unique<AddProfileView>(AddProfileServices {
                .global = &global,
                .addFromQrCode = [this] { QCoro::connect(action.addProfileFormQrCode(), window.get(), [] {}); },
                .addFromFile = [this] { QCoro::connect(action.addProfileFormFile(), window.get(), [] {}); },
                .addFromUrl =
                    [this](const QString &url) {
                        urls << url;
                        QCoro::connect(action.addProfileFormURL(url), window.get(), [] {});
                    },
            });
            view->setParent(window.get());
            view->resize(400, 300);
            view->show();
            return view.get();
        }

        // Finds a row by object name and clicks its centre. An ASSERT leaves only this helper,
        // which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        void tap(const QString &name)
        {
            auto *row = view->findChild<QWidget *>(name);
            ASSERT_NE(row, nullptr) << name.toStdString();
            // QTest sends the event straight to the widget it is given and does not look for the
            // child under the point, so the child is looked up here and the point moved into its
            // coordinates. A row with no child at its centre takes the click itself.
            QWidget *target = row->childAt(row->rect().center());
            QTest::mouseClick(target ? target : row, Qt::LeftButton, Qt::NoModifier,
                target ? target->mapFrom(row, row->rect().center()) : row->rect().center());
        }

        QList<Profile> profiles() const { return *h.container->read(profilesProvider); }

        QTemporaryDir dir;
        AppPath paths;
        Database database;
        ActionHarness h;
        Request request;
        TestHttpServer server;
        FakeFileDialogs dialogs;
        Picker picker;
        ProfilesAction action;
        StateSubscription profilesFollower;
        std::unique_ptr<AddProfileView> view;
        QStringList urls;
        int pops = 0;
    };

    TEST_F(AddProfileViewTest, AQrCodeHoldingAnAddressAddsThatProfile)
    {
        const QString url = server.url(u"/sub"_s).toString();
        const QString image = dir.filePath(u"code.png"_s);
        ASSERT_TRUE(addProfileQrImage(url.toStdString()).save(image));
        // Queued before the tap, since the tap is what opens the file dialog.
        dialogs.answerNext(image);
        showView(h.global);
        ASSERT_NO_FATAL_FAILURE(tap(u"addProfileQrCodeItem"_s));

        // The chain from picture to address to download to database ends here, so one wait on the
        // stored list covers all of it.
        ASSERT_TRUE(TestWait::until([&] { return profiles().size() == 1; }));
        EXPECT_EQ(profiles().first().url, url);
        // A newly added profile also becomes the current one when none was chosen before.
        EXPECT_EQ(h.container->read(currentProfileIdProvider), std::optional(profiles().first().id));
        EXPECT_EQ(server.requestCount(u"/sub"_s), 1);
        EXPECT_EQ(pops, 1);
        EXPECT_TRUE(h.ui.notices.isEmpty()) << h.ui.notices.join(u'|').toStdString();
    }

    TEST_F(AddProfileViewTest, APictureWithoutAnAddressIsRefusedAndACancelledPickerDoesNothing)
    {
        struct Case
        {
            const char *name;
            // An empty optional stands for a cancelled picker.
            std::function<std::optional<QString>()> picture;
            bool refused;
        };
        const QString words = dir.filePath(u"words.png"_s);
        ASSERT_TRUE(addProfileQrImage("just some words").save(words));
        const QString blank = dir.filePath(u"blank.png"_s);
        // A plain white picture is a readable image with nothing to decode, unlike the first case,
        // where decoding works but the text is no address.
        QImage white(200, 200, QImage::Format_RGB32);
        white.fill(Qt::white);
        ASSERT_TRUE(white.save(blank));
        showView(h.global);
        for (const Case &c : {
                 Case { "a code of plain words", [&] { return std::optional(words); }, true },
                 Case { "a picture without a code", [&] { return std::optional(blank); }, true },
                 Case { "the picker cancelled", [] { return std::optional<QString>(); }, false },
             }) {
            // Cleared for each case, or the wait below would be met by the notice of the case
            // before.
            h.ui.notices.clear();
            // Cancelling leaves nothing else to wait for, so the dialog's call count shows that
            // the picker was really asked: it goes up by one per case.
            const qsizetype calls = dialogs.calls().size();
            dialogs.answerNext(c.picture());
            ASSERT_NO_FATAL_FAILURE(tap(u"addProfileQrCodeItem"_s));
            ASSERT_TRUE(TestWait::until([&] { return dialogs.calls().size() == calls + 1; })) << c.name;
            if (c.refused) {
                ASSERT_TRUE(TestWait::until([&] { return !h.ui.notices.isEmpty(); })) << c.name;
                EXPECT_EQ(h.ui.notices, QStringList { u"Please upload a valid QR code"_s }) << c.name;
            }
            EXPECT_TRUE(profiles().isEmpty()) << c.name;
            EXPECT_EQ(pops, 0) << c.name;
        }
        // Refusal comes before the network: no case led to a download.
        EXPECT_EQ(server.requestCount(u"/sub"_s), 0);
    }

    TEST_F(AddProfileViewTest, TheUrlDialogStaysOpenOnBadInputAndHandsOnTheAddress)
    {
        // This test needs a real InputDialog to type into, so it uses a host that builds dialogs
        // in place of the harness's recording one.
        DialogScriptHost host;
        GlobalState global(host, [](const QString &, LogLevel) {});
        const QString url = server.url(u"/sub"_s).toString();
        QStringList errors;
        QString title;
        host.script = [&](QWidget *widget) -> QVariant {
            auto *dialog = qobject_cast<InputDialog *>(widget);
            if (!dialog)
                return {};
            title = dialog->title();
            // Leaving the field checks it too.
            dialog->field()->setText(u"subscription"_s);
            QFocusEvent leaving(QEvent::FocusOut);
            QCoreApplication::sendEvent(dialog->field()->input(), &leaving);
            // Entry 0 of `errors`, from leaving the field without submitting.
            errors << dialog->field()->errorText();
            // Four submits, three refused and one good, add entries 1 to 4. The comparison further
            // down takes the first four, that is the focus check and the three refusals.
            for (const QString &text : { QString(), u"subscription"_s, u"mailto:someone@example.com"_s, url }) {
                dialog->field()->setText(text);
                dialog->submit();
                errors << dialog->field()->errorText();
            }
            // This is the dialog's answer; at this point the field holds the good address from the
            // last round.
            return dialog->field()->text();
        };
        showView(global);
        ASSERT_NO_FATAL_FAILURE(tap(u"addProfileUrlItem"_s));
        ASSERT_TRUE(TestWait::until([&] { return profiles().size() == 1; }));
        EXPECT_EQ(title, u"Import from URL"_s);
        EXPECT_EQ(errors.mid(0, 4),
            (QStringList { u"must be a url"_s, u"cannot be empty"_s, u"must be a url"_s, u"must be a url"_s }));
        // Four submits but one address: the refused texts did not get through to the callback.
        EXPECT_EQ(urls, QStringList { url });
        EXPECT_EQ(profiles().first().url, url);

        // Dismissed: nothing is added.
        host.script = [](QWidget *) { return QVariant(); };
        // Runs the question directly and waits for it to finish, so the unchanged counts below are
        // not merely read too early.
        ASSERT_TRUE(awaitTask(view->askForUrl()));
        EXPECT_EQ(urls.size(), 1);
        EXPECT_EQ(profiles().size(), 1);
    }

    class PreviewProfileViewTest : public WidgetTestSupport::WindowTest
    {
    };

    TEST_F(PreviewProfileViewTest, ShowsTheBuiltYamlReadOnlyOrAnEmptyText)
    {
        struct Case
        {
            const char *name;
            QString built;
        };
        for (const Case &c : { Case { "built", u"mixed-port: 7890\nrules:\n  - MATCH,DIRECT\n"_s },
                 Case { "failed (the builder has told the user)", QString() } }) {
            // Holds the build back until the test completes it, which makes the loading state
            // visible for as long as needed. It is shared because the callback keeps its own
            // reference beside the test's.
            auto gate = std::make_shared<Completer<QString>>();
            QList<ProfileId> asked;
            Profile profile = Profile::normal(ProfileId(42), u"Work"_s, u"https://sub.example/a"_s);
            auto view = std::make_unique<PreviewProfileView>(
                profile, PreviewProfileServices { .buildConfig = [gate, &asked](ProfileId id) -> QCoro::Task<QString> {
                    asked << id;
                    auto waiting = gate->task();
                    QString text = co_await std::move(waiting);
                    co_return text;
                } });
            view->setParent(window.get());
            view->resize(600, 400);
            view->show();
            EditorPage *editor = view->editor();
            EXPECT_TRUE(editor->isReadOnly()) << c.name;
            // A read-only page has no save button at all, rather than a disabled one.
            EXPECT_EQ(editor->saveButton(), nullptr) << c.name;
            EXPECT_EQ(editor->titleText(), u"Work"_s) << c.name;
            // Once the id has been asked for, the build is waiting at the gate, so the loading
            // check after this cannot come too late.
            ASSERT_TRUE(TestWait::until([&] { return asked.size() == 1; })) << c.name;
            EXPECT_TRUE(editor->isLoading()) << c.name;
            gate->complete(c.built);
            // An empty text also counts as an answer, so the failed case ends its loading just as
            // the built one does.
            ASSERT_TRUE(TestWait::until([&] { return view->text().has_value(); })) << c.name;
            EXPECT_EQ(asked, QList { ProfileId(42) }) << c.name;
            EXPECT_FALSE(editor->isLoading()) << c.name;
            EXPECT_EQ(editor->text(), c.built) << c.name;
            // Checked on the inner text editor too and after the text has arrived, since filling
            // it in must not leave it open for typing.
            EXPECT_TRUE(editor->editor()->isReadOnly()) << c.name;
        }
    }
}
