#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <algorithm>
#include <functional>

#include "DemoPanel.h"
#include "FakeClock.h"
#include "InMemoryCredentialStore.h"
#include "MelvoraTestSupport.h"
#include "MelvoraViewsRig.h"
#include "RecordingLinkOpener.h"
#include "RunTask.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "controls/Card.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraAvatar.h"
#include "melvora/MelvoraOrdering.h"
#include "melvora/MelvoraSubscriptionCoordinator.h"
#include "melvora/MelvoraTokenStore.h"
#include "navigation/PageStack.h"
#include "overlays/BottomSheet.h"
#include "overlays/Dialog.h"
#include "overlays/Notifier.h"
#include "pickers/QrCodeReader.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"
#include "settings/Preferences.h"
#include "views/melvora/MelvoraAvatarViews.h"
#include "views/melvora/MelvoraInvitePage.h"
#include "views/melvora/MelvoraNoticePage.h"
#include "views/melvora/MelvoraOrdersPage.h"
#include "views/melvora/MelvoraOverlay.h"
#include "views/melvora/MelvoraPayIcons.h"
#include "views/melvora/MelvoraPayment.h"
#include "views/melvora/MelvoraQrCode.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraShopPage.h"
#include "views/melvora/MelvoraStatPage.h"
#include "views/melvora/MelvoraTicketsPage.h"
#include "views/melvora/MelvoraUi.h"
#include "widgets/PullToRefresh.h"
#include "widgets/TooltipText.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    /// The rig with the state container on its fake clock.
    class ServicePagesRig : public MelvoraViewsRig
    {
    public:
        // Only the address is stored, so the clock has to live as long as whatever reads the time
        // through the services. Both are inherited members of the same rig.
        ServicePagesRig() { services.clock = &clock; }

        /// Moves the poll clock on by one interval and lets the answer arrive
        /// (a tick while the last answer is out is skipped).
        void pollOnce(int expectedRequests, const QPointer<MelvoraPayWait> &wait)
        {
            // One whole interval makes one tick due. Advancing further in a single step would blur
            // which answer belongs to which poll.
            clock.advance(MelvoraPayWait::pollInterval);
            // The expected number is the running total since the rig was built, not the requests
            // of this call, so callers pass 1, 2, 3 and so on.
            EXPECT_TRUE(
                TestWait::until([&] { return panel.requestCount(u"/user/order/check"_s) >= expectedRequests; }));
            // A final answer makes the wait delete itself, so a null pointer counts as finished
            // too. Returning while the wait is still busy would let the next advance fall on a
            // skipped tick, and the following count would come up short.
            EXPECT_TRUE(TestWait::until([&] { return !wait || !wait->isBusy(); }));
        }
    };

    // Keep-alive of the support panel.

    class CsAliveTest : public testing::Test
    {
    protected:
        // The order of these members matters: the container is built from the services, and the
        // notifier from the container and the clock. Destruction runs in reverse, so the notifier
        // goes before what it refers to.
        FakeClock clock;
        StateServices services;
        StateContainer container { services };
        // The token given here is the session the notifier starts with. followToken() is later
        // compared against it.
        CsAliveNotifier alive { container, clock, u"tok"_s };

        // Changes the page through the provider, so the notifier is tested by its reaction to the
        // state and is not told about the page directly.
        void show(PageLabel page) { container.notifier(currentPageLabelProvider).toPage(page); }
    };

    // Support has not been shown yet, so there is nothing to keep. Passing time must not switch
    // the panel on either.
    TEST_F(CsAliveTest, startsDroppedOnAnotherPage)
    {
        EXPECT_FALSE(alive.isAlive());
        clock.advance(30min);
        EXPECT_FALSE(alive.isAlive());
    }

    // Covers both ends of the countdown: running out after support is left, and being cancelled by
    // a return in time.
    TEST_F(CsAliveTest, keptFourteenMinutesDroppedAtFifteen)
    {
        show(PageLabel::support);
        EXPECT_TRUE(alive.isAlive());
        show(PageLabel::dashboard);
        // The countdown began when the dashboard replaced support, so this uses up 10 of its 15
        // minutes.
        clock.advance(10min);
        // Moving between other pages does not restart the time.
        show(PageLabel::proxies);
        // 10 + 4 = 14 minutes since support was left, still kept. The next minute reaches 15 and
        // drops it; had the move to the proxies page restarted the time, only 5 minutes would have
        // passed by then and the panel would still be alive.
        clock.advance(4min);
        EXPECT_TRUE(alive.isAlive());
        clock.advance(1min);
        EXPECT_FALSE(alive.isAlive());
        EXPECT_FALSE(alive.isTimerRunning());

        // A dropped panel comes back to life as soon as support is shown again.
        show(PageLabel::support);
        EXPECT_TRUE(alive.isAlive());
        show(PageLabel::dashboard);
        clock.advance(14min);
        // Coming back after 14 minutes stops the timer rather than pausing it. That is why a whole
        // hour on the support page afterwards changes nothing.
        show(PageLabel::support);
        EXPECT_TRUE(alive.isAlive());
        EXPECT_FALSE(alive.isTimerRunning());
        clock.advance(1h);
        EXPECT_TRUE(alive.isAlive());
    }

    // The page label stays on support here and only the overlay changes, so the notifier has to
    // watch both providers. The same 15 minutes apply.
    TEST_F(CsAliveTest, anOverlayOverSupportCountsAsLeavingIt)
    {
        show(PageLabel::support);
        container.notifier(contentOverlayProvider).open(ContentOverlay::invite);
        EXPECT_TRUE(alive.isTimerRunning());
        clock.advance(15min);
        EXPECT_FALSE(alive.isAlive());
    }

    // The countdown is already running when the token changes, so the checks show that a new token
    // does not wait for it and leaves no timer behind.
    TEST_F(CsAliveTest, aTokenChangeDropsAtOnceAndClosesTheLiveChatOverlay)
    {
        show(PageLabel::support);
        show(PageLabel::dashboard);
        container.notifier(contentOverlayProvider).open(ContentOverlay::csPanel);
        // Repeating the current token must be harmless, since nothing about the session has
        // changed.
        alive.followToken(u"tok"_s); // the same session
        EXPECT_TRUE(alive.isAlive());
        alive.followToken(u"other"_s);
        EXPECT_FALSE(alive.isAlive());
        EXPECT_FALSE(alive.isTimerRunning());
        // The live chat overlay belongs to the dropped session, so it is closed together with the
        // panel.
        EXPECT_EQ(container.read(contentOverlayProvider), ContentOverlay::none);
        // Signing out after the drop is a further token change; it must not bring the panel back.
        alive.followToken(std::nullopt);
        EXPECT_FALSE(alive.isAlive());
    }

    // The kit.

    TEST(MelvoraKitTest, qrCodeReadsBack)
    {
        // The Chinese characters make this more than an ASCII check: encoder and reader have to
        // agree on how text becomes bytes.
        const QString content = u"https://qr.melvora.com/pay/2026000001?m=支付"_s;
        const MelvoraQrMatrix matrix = MelvoraQrMatrix::encode(content);
        ASSERT_FALSE(matrix.isEmpty());
        EXPECT_EQ(QrCodeReader::decode(matrix.toImage(6)), QStringList { content });
        // Lowercase letters need the byte mode of QR codes, which holds at most 2953 bytes. 8000
        // cannot fit, and the encoder reports that with an empty matrix.
        EXPECT_TRUE(MelvoraQrMatrix::encode(QString(8000, u'x')).isEmpty());
    }

    TEST(MelvoraKitTest, moneyWebLinksAndFees)
    {
        // Amounts are whole cents. 1250 gives 12 and 50; 5 needs a leading zero in the cents, or
        // it would read as half a yuan.
        EXPECT_EQ(melvoraMoney(1250), u"¥12.50"_s);
        EXPECT_EQ(melvoraMoney(5), u"¥0.05"_s);
        // The check is about the kind of link, not the host: http and https pass, in upper case
        // too, and any host will do. Other schemes fail, and so does an https link with no host.
        EXPECT_TRUE(isMelvoraWebLink(QUrl(u"https://pay.melvora.com/x"_s)));
        EXPECT_TRUE(isMelvoraWebLink(QUrl(u"HTTP://pay.example/x"_s)));
        for (const char *bad :
            { "alipays://platformapi/start", "javascript:alert(1)", "file:///etc/passwd", "https://" })
            EXPECT_FALSE(isMelvoraWebLink(QUrl(QString::fromLatin1(bad)))) << bad;

        // The fee texts are localized, and another test may have left a different language loaded.
        AppLocalizations::load(Locale(u"en"_s));
        struct Case
        {
            const char *method;
            qint64 total;
            const char *subtitle;
        };
        // The fee is the fixed part plus the percentage of the total, rounded to a whole cent. For
        // 999 it is 100 + 24.975 = 124.975, so 125, and the total is 1124. For 250 at 1 % it is
        // 2.5, which rounds up to 3. A negative, missing or null part makes the whole fee unknown,
        // even when the other part is given.
        const Case cases[] = {
            { R"({"handling_fee_fixed":100,"handling_fee_percent":2.5})", 999, "Total ¥11.24, including fee ¥1.25" },
            { R"({"handling_fee_fixed":0,"handling_fee_percent":1})", 250, "Total ¥2.53, including fee ¥0.03" },
            { R"({"handling_fee_fixed":0,"handling_fee_percent":0.6})", 1000, "Total ¥10.06, including fee ¥0.06" },
            { R"({"handling_fee_fixed":-1,"handling_fee_percent":1})", 1000,
                "Channel fee unavailable; check the payment confirmation." },
            { R"({"handling_fee_fixed":1})", 1000, "Channel fee unavailable; check the payment confirmation." },
            // Null is not zero: the panel did not say what the channel charges.
            { R"({"handling_fee_fixed":null,"handling_fee_percent":1})", 1000,
                "Channel fee unavailable; check the payment confirmation." },
            { R"({"handling_fee_fixed":0,"handling_fee_percent":null})", 1000,
                "Channel fee unavailable; check the payment confirmation." },
        };
        for (const Case &c : cases) {
            // The method is parsed from panel JSON rather than filled in by hand, so the
            // difference between null, missing and zero has to survive the parser as well.
            const MelvoraPayMethod method = MelvoraPayMethod::fromJson(Json::parse(c.method));
            EXPECT_EQ(MelvoraPayment::feeSubtitle(method, c.total), QString::fromUtf8(c.subtitle)) << c.method;
        }
    }

    TEST(MelvoraKitTest, byteSizeBorders)
    {
        const qint64 gib = qint64(1) << 30;
        // The unit is picked from the exact byte count before rounding. One byte under a GiB
        // therefore stays in MB and rounds up to 1024 instead of turning into 1.0 GB.
        EXPECT_EQ(melvoraByteSize(gib - 1), u"1024 MB"_s);
        EXPECT_EQ(melvoraByteSize(gib), u"1.0 GB"_s);
        // Zero falls on the MB side. MB values are shown without decimals, GB values with one.
        EXPECT_EQ(melvoraByteSize(0), u"0 MB"_s);
        EXPECT_EQ(melvoraByteSize(1048576 * 512), u"512 MB"_s);
        EXPECT_EQ(melvoraByteSize(gib * 3 / 2), u"1.5 GB"_s);
    }

    // Choosing a picture has three effects that arrive at different times: the notifier's id
    // changes at once, while the sheet's removal and the stored preference are waited for.
    TEST(MelvoraKitTest, avatarPickerChoosesAndCloses)
    {
        AppLocalizations::load(Locale(u"en"_s));
        QTemporaryDir dir;
        Preferences preferences(dir.filePath(u"prefs.json"_s));
        MelvoraAvatarNotifier avatar(preferences);
        QWidget window;
        window.resize(600, 600);
        window.show();
        showMelvoraAvatarPicker(&window, avatar);
        // A guarded pointer, because the sheet is deleted after the choice and the test waits for
        // exactly that.
        QPointer<material::BottomSheet> sheet = window.findChild<material::BottomSheet *>(u"avatarPickerSheet"_s);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->findChildren<material::Card *>().size(), 12);
        auto *image = sheet->findChild<MelvoraAvatarImage *>();
        ASSERT_TRUE(image);
        // With empty preferences the first avatar is the current one.
        EXPECT_EQ(image->avatarId(), u"anime_01"_s);
        // Emitting the signal stands in for a mouse click, so the test does not depend on the
        // sheet having finished sliding in.
        Q_EMIT sheet->findChild<material::Card *>(u"avatarCard_anime_05"_s)->clicked();
        EXPECT_EQ(avatar.id(), u"anime_05"_s);
        EXPECT_TRUE(TestWait::until([&] { return sheet.isNull(); }));
        EXPECT_TRUE(TestWait::until([&] { return preferences.getString(u"melvora_avatar"_s) == u"anime_05"_s; }));
    }

    TEST(MelvoraKitTest, avatarPickerCellsShareTheSheetsWidthAsSquares)
    {
        AppLocalizations::load(Locale(u"en"_s));
        QTemporaryDir dir;
        Preferences preferences(dir.filePath(u"prefs.json"_s));
        MelvoraAvatarNotifier avatar(preferences);
        // One width alone could be met by cells of a fixed size. A narrow and a wide window show
        // that the cells follow the sheet.
        for (const int windowWidth : { 420, 900 }) {
            SCOPED_TRACE(windowWidth);
            QWidget window;
            window.resize(windowWidth, 800);
            window.show();
            showMelvoraAvatarPicker(&window, avatar);
            auto *sheet = window.findChild<material::BottomSheet *>(u"avatarPickerSheet"_s);
            ASSERT_TRUE(sheet);
            QList<material::Card *> cells;
            // The cells are looked up again on every attempt, and a width above zero is required,
            // because geometry read before the first layout means nothing.
            ASSERT_TRUE(TestWait::until([&] {
                cells = sheet->findChildren<material::Card *>();
                return cells.size() == 12 && cells.first()->isVisible() && cells.first()->width() > 0;
            }));
            ASSERT_TRUE(WidgetTestSupport::untilLaidOut(sheet));
            // Four columns with 16 between them fill the row the title heads.
            const QWidget *title = sheet->findChild<QLabel *>();
            ASSERT_TRUE(title);
            // QRect::right() is left + width - 1, so the distance between the outer edges needs
            // the extra 1.
            const int row = cells.at(3)->geometry().right() - cells.at(0)->geometry().left() + 1;
            EXPECT_NEAR(row, title->parentWidget()->contentsRect().width() - 32, 2);
            for (material::Card *cell : std::as_const(cells)) {
                // Three gaps of 16 separate four cells. A row of 388, for example, leaves (388 -
                // 48) / 4 = 85 for each cell.
                EXPECT_NEAR(cell->width(), (row - 3 * 16) / 4, 1) << cell->objectName().toStdString();
                EXPECT_NEAR(cell->height(), cell->width(), 1) << cell->objectName().toStdString();
                // The picture takes what the ring (2.5) and its gap (3) leave.
                const auto *picture = cell->findChild<MelvoraAvatarImage *>();
                ASSERT_TRUE(picture);
                // The ring and its gap lie on both sides: 2 * (2.5 + 3) = 11.
                EXPECT_NEAR(picture->width(), std::min(cell->width(), cell->height()) - 11, 1);
            }
            EXPECT_GT(cells.first()->width(), 64) << "the cells keep a fixed size";
            sheet->dismiss();
        }
    }

    // Compares rendered pixels, so two ids that point to the same picture are caught even though
    // both report having one.
    TEST(MelvoraKitTest, everyAvatarIdShowsItsOwnPicture)
    {
        QList<QImage> drawn;
        for (const QString &id : MelvoraAvatarNotifier::ids()) {
            MelvoraAvatarImage image(id, 48);
            EXPECT_TRUE(image.hasPicture()) << id.toStdString();
            const QImage shot = image.grab().toImage();
            // Each new picture is compared with those drawn before it, which covers every pair
            // once.
            for (const QImage &other : std::as_const(drawn))
                EXPECT_NE(shot, other) << id.toStdString() << " looks like another avatar";
            drawn.append(shot);
        }
        // Anything else falls back to the person icon, and a later id swaps
        // the placeholder for the picture.
        for (const QString &id : { u"anime_13"_s, u"a1"_s, QString() }) {
            MelvoraAvatarImage image(id, 48);
            EXPECT_FALSE(image.hasPicture()) << id.toStdString();
            image.setAvatarId(u"anime_07"_s);
            EXPECT_TRUE(image.hasPicture());
            // Index 6 is the seventh id in the list, so the swapped picture must match the one
            // drawn for anime_07 pixel by pixel. Both images are built at size 48, otherwise the
            // comparison could not hold.
            EXPECT_EQ(image.grab().toImage(), drawn.at(6));
        }
    }

    TEST(MelvoraKitTest, reviewDataTexts)
    {
        const qint64 gib = qint64(1) << 30;
        // Whole GB values drop the decimals and others keep one. Below one GB the text uses MB
        // with one decimal: 524288000 / 1048576 = 500.0. Zero reads as GB here, unlike in
        // melvoraByteSize().
        EXPECT_EQ(MelvoraPayment::dataText(100 * gib), u"100 GB"_s);
        EXPECT_EQ(MelvoraPayment::dataText(gib + gib / 2), u"1.5 GB"_s);
        EXPECT_EQ(MelvoraPayment::dataText(524288000), u"500.0 MB"_s);
        EXPECT_EQ(MelvoraPayment::dataText(0), u"0 GB"_s);
    }

    TEST(MelvoraKitTest, reviewExpiryNamesTheMonthInTheClientsLanguage)
    {
        MelvoraCheckoutEntitlements entitlements;
        // The time is built in the local zone and shown in the local zone, so the expected 12:28
        // does not depend on where the test runs.
        entitlements.expectedExpiredAt = QDateTime(QDate(2027, 2, 16), QTime(12, 28)).toSecsSinceEpoch();
        // The order of year, month, day and time is fixed. Only the name of the month changes with
        // the language.
        const std::pair<const char *, const char *> languages[]
            = { { "en", "2027 Feb 16 12:28" }, { "ru", "2027 февр. 16 12:28" }, { "ja", "2027 2月 16 12:28" } };
        for (const auto &[language, shown] : languages) {
            AppLocalizations::load(Locale(QString::fromLatin1(language)));
            EXPECT_EQ(MelvoraPayment::expiryText(entitlements), QString::fromUtf8(shown)) << language;
        }
        // The loop ends with Japanese loaded. English is needed for the next check, and leaving it
        // loaded keeps later tests from inheriting Japanese.
        AppLocalizations::load(Locale(u"en"_s));
        // Entitlements without an expiry time are a valid case with a text of their own, not an
        // error.
        EXPECT_EQ(MelvoraPayment::expiryText({}), u"No fixed expiry"_s);
    }

    TEST(MelvoraKitTest, payIcons)
    {
        // Icons are found by a piece of the name in any letter case, in Chinese or English, and
        // recognised here by their brand colour. A name that matches nothing yields no icon at
        // all.
        EXPECT_TRUE(payIconSvg(u"支付宝"_s)->contains("#1677FF"));
        EXPECT_TRUE(payIconSvg(u"ALIPAY direct"_s)->contains("#1677FF"));
        EXPECT_TRUE(payIconSvg(u"WeChat Pay"_s)->contains("#07C160"));
        EXPECT_TRUE(payIconSvg(u"USDT"_s)->contains("#26A17B"));
        EXPECT_TRUE(payIconSvg(u"Stripe card"_s)->contains("#635BFF"));
        EXPECT_FALSE(payIconSvg(u"Bank transfer"_s));

        struct Case
        {
            const char *name;
            std::optional<QString> url;
            MelvoraPayLeadingKind kind;
        };
        // The rows fix the order of choice. A balance name shows the wallet even with a usable
        // https icon; a built-in icon serves when there is no URL or its inline data cannot be
        // read; a readable inline SVG is shown as such; the card is the last resort.
        const Case cases[] = {
            { "余额 balance", u"https://x.melvora.com/a.png"_s, MelvoraPayLeadingKind::wallet },
            { "Alipay", std::nullopt, MelvoraPayLeadingKind::builtIn },
            { "Bank transfer", std::nullopt, MelvoraPayLeadingKind::card },
            { "Alipay", u"data:image/svg+xml;base64,%%%"_s, MelvoraPayLeadingKind::builtIn },
            { "Bank",
                u"data:image/svg+xml;base64,"_s
                    + QString::fromLatin1(QByteArray(
                        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><rect width="4" height="4"/></svg>)")
                                              .toBase64()),
                MelvoraPayLeadingKind::inlineSvg },
            // Icons over plain http never load.
            { "Bank", u"http://icons.example/bank.png"_s, MelvoraPayLeadingKind::card },
        };
        int fetches = 0;
        // A coroutine lambda keeps its captures in the closure and not in the coroutine frame, so
        // the closure has to outlive the tasks it starts. It is therefore declared outside the
        // loop.
        const MelvoraImageFetch fetch = [&fetches](QUrl) -> QCoro::Task<std::optional<QByteArray>> {
            ++fetches;
            co_return std::nullopt;
        };
        for (const Case &c : cases) {
            MelvoraPayLeading leading(QString::fromUtf8(c.name), c.url, fetch);
            // An inline picture is drawn in a worker before it shows.
            EXPECT_TRUE(TestWait::until([&] { return leading.kind() == c.kind; })) << c.name;
        }
        // Covers the wallet row as well: its https icon is not requested, because the name has
        // already settled what is shown.
        EXPECT_EQ(fetches, 0);
    }

    // Builds an SVG with the given number of small blue squares, placed on a 44 by 44 grid inside
    // the 48 by 48 view box. Shape 45, for example, lands at x 1, y 1, and after 1936 shapes the
    // positions repeat. The extra markup comes last, so it is painted over the squares.
    QByteArray payTestSvg(int shapes, const QString &extra = {})
    {
        QString svg = uR"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                      uR"(viewBox="0 0 48 48">)"_s;
        for (int i = 0; i < shapes; ++i)
            svg += uR"(<rect x="%1" y="%2" width="4" height="4" fill="#0000ff"/>)"_s.arg(i % 44).arg((i / 44) % 44);
        return (svg + extra + u"</svg>"_s).toUtf8();
    }

    // Wraps the SVG the way a panel would send it inline, as a base64 data URL.
    QString payDataUrl(const QByteArray &svg)
    {
        return u"data:image/svg+xml;base64,"_s + QString::fromLatin1(svg.toBase64());
    }

    // A large inline SVG is read and drawn once per size, off the event loop:
    // painting again draws the picture held.
    TEST(MelvoraKitTest, aLargeInlinePayIconIsDrawnOncePerSize)
    {
        QWidget window;
        // 20000 shapes make reading and drawing costly enough to matter. The fetch function is
        // empty because an inline icon has nothing to download.
        auto *leading = new MelvoraPayLeading(u"Bank"_s, payDataUrl(payTestSvg(20000)), {}, &window);
        window.show();
        ASSERT_TRUE(TestWait::until([&] { return leading->kind() == MelvoraPayLeadingKind::inlineSvg; }));
        // repaint() paints at once instead of queueing an update, so these are five real paint
        // events and not one merged event.
        for (int i = 0; i < 5; ++i)
            leading->repaint();
        EXPECT_EQ(leading->renderCount(), 1);
        // The held picture is sized in device pixels: 28 by 28 at a ratio of 1, 56 by 56 at a
        // ratio of 2.
        EXPECT_EQ(leading->image().size(), (QSizeF(28, 28) * leading->devicePixelRatioF()).toSize());
    }

    // A pay icon never shows a local file, whether its SVG comes inline or
    // from the panel.
    TEST(MelvoraKitTest, aPayIconNeverShowsALocalFile)
    {
        QTemporaryDir dir;
        QImage picture(8, 8, QImage::Format_ARGB32);
        // Red is the marker: the SVG's own square is blue, so red in the result can only have come
        // from this file.
        picture.fill(Qt::red);
        const QString secret = dir.filePath(u"secret.png"_s);
        ASSERT_TRUE(picture.save(secret));
        // The image element covers the whole view box, so if the file were loaded it would hide
        // the blue square and fill the icon with red.
        const QByteArray svg = payTestSvg(1, uR"(<image width="48" height="48" xlink:href="%1"/>)"_s.arg(secret));
        const MelvoraImageFetch fetch = [svg](QUrl) -> QCoro::Task<std::optional<QByteArray>> { co_return svg; };
        QWidget window;
        // Three ways to the same bytes: inline, from a URL ending in .svg, and from a URL ending
        // in .png. The last one shows that the rule does not hang on the file name.
        auto *inlined = new MelvoraPayLeading(u"Bank"_s, payDataUrl(svg), {}, &window);
        auto *remote = new MelvoraPayLeading(u"Bank"_s, u"https://icons.melvora.com/bank.svg"_s, fetch, &window);
        auto *named = new MelvoraPayLeading(u"Bank"_s, u"https://icons.melvora.com/bank.png"_s, fetch, &window);
        window.show();
        for (MelvoraPayLeading *leading : { inlined, remote, named }) {
            // Waits for a drawn picture first, since an icon that has not been drawn yet would
            // pass the colour check without proving anything.
            ASSERT_TRUE(TestWait::until([&] { return !leading->image().isNull(); }));
            const QImage shown = leading->image().convertToFormat(QImage::Format_ARGB32);
            bool red = false;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    red = red || (shown.pixelColor(x, y).red() > 200 && shown.pixelColor(x, y).blue() < 50);
            EXPECT_FALSE(red);
        }
    }

    // A capture is a snapshot of the session that can later be asked whether it still holds.
    // Without a session there is nothing to capture, and after signing out the old capture stays
    // usable but is no longer current.
    TEST(MelvoraKitTest, sessionCaptureFollowsTheSession)
    {
        ServicePagesRig rig;
        EXPECT_FALSE(MelvoraSessionCapture::of(rig.auth));
        ASSERT_TRUE(rig.signIn());
        const auto captured = MelvoraSessionCapture::of(rig.auth);
        ASSERT_TRUE(captured);
        EXPECT_TRUE(captured->isCurrent());
        rig.auth.logout();
        EXPECT_FALSE(captured->isCurrent());
    }

    // The progress dialog is tied to the lifetime of a local object, so a flow that leaves early
    // closes it as well.
    TEST(MelvoraKitTest, blockingProgressClosesWhenItsOwnerGoes)
    {
        QWidget window;
        window.resize(400, 300);
        window.show();
        QPointer<material::Overlay> dialog;
        {
            MelvoraBlockingProgress progress(&window, u"Placing order…"_s);
            dialog = progress.dialog();
            ASSERT_TRUE(dialog);
            EXPECT_TRUE(dialog->isOpen());
            // The user cannot dismiss it by clicking beside it; only its owner ends it.
            EXPECT_FALSE(dialog->isBarrierDismissible());
        }
        // Leaving the scope starts the closing, but the widget is deleted later through the event
        // loop, so the test has to wait for it.
        EXPECT_TRUE(TestWait::until([&] { return dialog.isNull(); }));
    }

    // Back tries the page stack first, then the overlay the page is shown in. It returns false
    // when neither exists, which tells the caller that nothing happened.
    TEST(MelvoraKitTest, backPopsThenClosesTheOverlayElseNothing)
    {
        QWidget window;
        auto *stack = new material::PageStack(&window);
        auto *first = new QWidget;
        stack->push(first, material::PageTransition::none);
        auto *second = new QWidget;
        stack->push(second, material::PageTransition::none);
        ASSERT_EQ(stack->depth(), 2);
        EXPECT_TRUE(melvoraBack(second));
        EXPECT_TRUE(TestWait::until([&] { return stack->depth() == 1; }));

        int closed = 0;
        auto *page = new QWidget;
        // This page is on no stack, so the only way back is the callback registered by the scope.
        // It must run exactly once.
        ContentOverlayScope scope(page, [&closed] { ++closed; });
        EXPECT_TRUE(melvoraBack(page));
        EXPECT_EQ(closed, 1);

        QWidget alone;
        EXPECT_FALSE(melvoraBack(&alone));

        auto *bar = melAppBar(u"Title"_s, { new QLabel(u"action"_s) }, &alone);
        // One label is the title and the other the action passed in, which shows that the bar
        // takes the action in as its child.
        EXPECT_EQ(bar->findChildren<QLabel *>().size(), 2);
    }

    // The waiting dialog and its poll.

    class PayWaitTest : public testing::Test
    {
    protected:
        // Pays up to the point where the waiting dialog takes over: signs in, creates an order of
        // ¥15.00 and checks it out with method 1. If any step fails, the fatal assertions keep the
        // test body from running.
        void SetUp() override
        {
            ASSERT_TRUE(rig.panel.isValid());
            ASSERT_TRUE(rig.signIn());
            tradeNo = rig.panel.addOrder(0, 1500);
            const MelvoraCheckoutResult result = runTask(rig.rig.api.checkout(*rig.auth.state().token, tradeNo, 1));
            // The tests that use open() need QR content, so a checkout that answers with another
            // kind would make their checks meaningless.
            ASSERT_EQ(result.kind, MelvoraCheckoutKind::qrcode);
            qr = result.value;
        }

        // Opens the waiting dialog for the prepared order. The paid action only counts its runs,
        // so a test can tell none, one and repeated runs apart. The session is captured here, so
        // the rig must still be signed in.
        MelvoraPayWait *open()
        {
            return MelvoraPayWait::open(rig.kit,
                { rig.home, *MelvoraSessionCapture::of(rig.auth), tradeNo, qr,
                    [this]() -> QCoro::Task<> {
                        ++paid;
                        co_return;
                    },
                    0, qr });
        }

        ServicePagesRig rig;
        QString tradeNo;
        QString qr;
        int paid = 0;
    };

    // Walks through the panel's default answers: still pending twice, activating on the third
    // poll, completed on the fourth.
    TEST_F(PayWaitTest, pollsUntilCompletedThenRunsThePaidActionOnce)
    {
        // The wait deletes itself at the end, so a plain pointer would dangle by the last checks.
        QPointer<MelvoraPayWait> wait = open();
        ASSERT_TRUE(wait);
        EXPECT_EQ(wait->dialog()->findChild<MelvoraQrCodeView *>()->content(), qr);
        EXPECT_FALSE(wait->dialog()->findChild<QWidget *>(u"melvoraQrBox"_s)->isHidden());
        // With a QR code on screen there is no page to open, so the button stays hidden.
        EXPECT_TRUE(wait->dialog()->findChild<QWidget *>(u"openPaymentButton"_s)->isHidden());
        rig.pollOnce(1, wait);
        rig.pollOnce(2, wait);
        // Two pending answers must leave the status as it was and keep the dialog open.
        EXPECT_EQ(wait->status(), 0);
        rig.pollOnce(3, wait);
        // Activating: the QR code goes.
        EXPECT_TRUE(TestWait::until([&] { return wait->status() == 1; }));
        EXPECT_TRUE(wait->dialog()->findChild<QWidget *>(u"melvoraQrBox"_s)->isHidden());
        rig.pollOnce(4, wait);
        EXPECT_TRUE(rig.toasted(u"Payment complete, your plan is active"_s));
        EXPECT_TRUE(TestWait::until([&] { return paid == 1; }));
        EXPECT_TRUE(TestWait::until([&] { return wait.isNull(); }));
        // Runs the clock far past the next tick and gives the event loop real time. A timer left
        // behind would show up as a fifth request or a second paid action.
        rig.clock.advance(30s);
        QTest::qWait(50);
        EXPECT_EQ(paid, 1);
        EXPECT_EQ(rig.panel.requestCount(u"/user/order/check"_s), 4);
    }

    TEST_F(PayWaitTest, cancelledOrderEndsWithItsStatusAndNoPaidAction)
    {
        // The first poll finds the order pending and the second finds it cancelled, so the dialog
        // closes on a final status that is not success.
        rig.panel.setCheckSequence({ 0, 2 });
        QPointer<MelvoraPayWait> wait = open();
        rig.pollOnce(1, wait);
        rig.pollOnce(2, wait);
        EXPECT_TRUE(rig.toasted(u"Cancelled"_s));
        EXPECT_TRUE(TestWait::until([&] { return wait.isNull(); }));
        EXPECT_EQ(paid, 0);
        EXPECT_EQ(rig.panel.order(tradeNo)->status, 2);
    }

    TEST_F(PayWaitTest, signOutClosesSilentlyAndNeverPays)
    {
        QPointer<MelvoraPayWait> wait = open();
        rig.pollOnce(1, wait);
        rig.auth.logout();
        // This tick finds that the captured session is no longer current. The dialog closes
        // without sending a request, which is why the count below stays at 1.
        rig.clock.advance(MelvoraPayWait::pollInterval);
        EXPECT_TRUE(TestWait::until([&] { return wait.isNull(); }));
        // From here on the panel would report the order as completed. The paid action still must
        // not run, because the session it belonged to is gone.
        rig.panel.setCheckSequence({ 3 });
        rig.clock.advance(30s);
        QTest::qWait(50);
        EXPECT_EQ(paid, 0);
        EXPECT_EQ(rig.panel.requestCount(u"/user/order/check"_s), 1);
        EXPECT_TRUE(rig.shownToasts.isEmpty());
    }

    TEST_F(PayWaitTest, closingStopsPolling)
    {
        QPointer<MelvoraPayWait> wait = open();
        auto *close = wait->dialog()->findChild<QAbstractButton *>(u"payWaitCloseButton"_s);
        ASSERT_TRUE(close);
        close->click();
        EXPECT_TRUE(TestWait::until([&] { return wait.isNull(); }));
        // The dialog was closed before its first tick, so even a long stretch of time must leave
        // the request count at zero.
        rig.clock.advance(30s);
        QTest::qWait(50);
        EXPECT_EQ(rig.panel.requestCount(u"/user/order/check"_s), 0);
        EXPECT_EQ(paid, 0);
    }

    TEST_F(PayWaitTest, aLinkCheckoutThatCannotOpenStillWaitsWithOpenPayment)
    {
        // Makes the rig's link opener report failure while it still records the link it was given.
        rig.links.succeeds = false;
        const QString order = rig.panel.addOrder(0, 800);
        bool done = false;
        // The task is connected instead of awaited so that the test can see when it ends: it is
        // done once the method sheet is up, without waiting for a choice or a payment.
        QCoro::connect(MelvoraPayment::present(rig.kit, rig.home, {}, order), rig.home, [&done] { done = true; });
        auto *sheet = rig.shown(u"melvoraMethodSheet"_s);
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(done);
        QList<material::Card *> tiles = sheet->findChildren<material::Card *>(u"melvoraPayTile"_s);
        ASSERT_EQ(tiles.size(), 3);
        Q_EMIT tiles.at(1)->clicked(); // the link checkout
        auto *dialog = rig.shown(u"melvoraPayWaitDialog"_s);
        ASSERT_TRUE(dialog);
        // The attempt is recorded although it failed, so this checks that the link was tried once
        // and with the right host.
        ASSERT_EQ(rig.links.opened.size(), 1);
        EXPECT_EQ(rig.links.opened.first().host(), u"pay.melvora.com"_s);
        EXPECT_EQ(rig.notified, QStringList { AppLocalizations::current().mvOpenPaymentFailed() });
        // A failed launch does not end the payment. The dialog keeps waiting and offers the button
        // as another way to the payment page.
        EXPECT_TRUE(rig.shown(u"openPaymentButton"_s));
    }

    /// What the labels inside `widget` say, in order.
    QStringList servicePagesTexts(const QWidget *widget)
    {
        // The search goes through all levels and includes hidden labels, so finding a text here
        // does not prove that it is visible.
        QStringList texts;
        for (const QLabel *label : widget->findChildren<QLabel *>())
            texts << label->text();
        return texts;
    }

    QString servicePagesTitle(const material::Dialog *dialog)
    {
        // A dialog without a title gives an empty string, so the comparison in the test fails
        // instead of crashing on a null pointer.
        const auto *title = dialog->findChild<QLabel *>(u"dialogTitleLabel"_s);
        return title ? title->text() : QString();
    }

    // Entering the payment with an order in every state.

    TEST(MelvoraPaymentEntry, anOrderAlreadyPaidActivatingOrEndedIsNotOfferedForPayment)
    {
        struct Case
        {
            int status;
            const char *toast;
            bool paidActionRuns;
            bool waitsForActivation;
        };
        // Status 3 is treated as paid and runs the paid action at once. Status 1 says nothing and
        // goes straight to the waiting dialog. Statuses 2 and 4 end with their name as a toast and
        // do nothing more.
        const Case cases[] = {
            { 3, "Payment complete, your plan is active", true, false },
            { 1, nullptr, false, true },
            { 2, "Cancelled", false, false },
            { 4, "Refunded", false, false },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.status);
            // A fresh rig for each case, so that request counts, toasts and dialogs start from
            // nothing.
            ServicePagesRig rig;
            ASSERT_TRUE(rig.signIn());
            const QString tradeNo = rig.panel.addOrder(c.status, 1500);
            int paid = 0;
            runTask(MelvoraPayment::present(
                rig.kit, rig.home,
                [&paid]() -> QCoro::Task<> {
                    ++paid;
                    co_return;
                },
                tradeNo));
            if (c.toast) {
                EXPECT_TRUE(rig.toasted(QString::fromUtf8(c.toast)));
            }
            EXPECT_EQ(paid, c.paidActionRuns ? 1 : 0);
            const auto waits = rig.window.findChildren<material::Dialog *>(u"melvoraPayWaitDialog"_s);
            EXPECT_EQ(waits.size(), c.waitsForActivation ? 1 : 0);
            if (c.waitsForActivation && !waits.isEmpty()) {
                EXPECT_EQ(servicePagesTitle(waits.first()), u"Activating"_s);
                EXPECT_TRUE(waits.first()->findChild<QWidget *>(u"openPaymentButton"_s)->isHidden());
            }
            // Nothing of it is offered for payment again.
            EXPECT_TRUE(rig.window.findChildren<material::BottomSheet *>(u"melvoraMethodSheet"_s).isEmpty());
            // The order's status is looked at before the payment methods are requested, so none of
            // these cases gets as far as asking for them.
            EXPECT_EQ(rig.panel.requestCount(u"/user/order/getPaymentMethod"_s), 0);
            EXPECT_FALSE(rig.panel.order(tradeNo)->checkedOut);
        }
    }

    TEST(MelvoraPaymentEntry, aZeroTotalOrderOffersOnlyItsConfirmationAndChecksOutWithoutAMethod)
    {
        ServicePagesRig rig;
        ASSERT_TRUE(rig.signIn());
        const QString tradeNo = rig.panel.addOrder(0, 0);
        runTask(MelvoraPayment::present(rig.kit, rig.home, {}, tradeNo));
        auto *sheet = rig.shown(u"melvoraMethodSheet"_s);
        ASSERT_TRUE(sheet);
        const QList<material::Card *> tiles = sheet->findChildren<material::Card *>(u"melvoraPayTile"_s);
        ASSERT_EQ(tiles.size(), 1);
        EXPECT_EQ(servicePagesTexts(tiles.first()), QStringList { u"Confirm zero-amount order"_s });
        // No method can matter when there is nothing to pay, so the list is not even requested.
        EXPECT_EQ(rig.panel.requestCount(u"/user/order/getPaymentMethod"_s), 0);
        Q_EMIT tiles.first()->clicked();
        auto *wait = rig.shown<material::Dialog>(u"melvoraPayWaitDialog"_s);
        ASSERT_TRUE(wait);
        // Settled by the service at once: only its activation is awaited.
        EXPECT_EQ(servicePagesTitle(wait), u"Activating"_s);
        EXPECT_TRUE(rig.panel.order(tradeNo)->checkedOut);
        // The order was checked out, and 0 is what the panel recorded in place of a chosen method.
        EXPECT_EQ(rig.panel.order(tradeNo)->method, 0);
    }

    TEST(MelvoraPaymentReview, showsWhatAResetChangesAndRefusesAChannelWhoseFeeIsUnknown)
    {
        ServicePagesRig rig;
        ASSERT_TRUE(rig.signIn());
        const QString tradeNo = rig.panel.addResetOrder();
        // The last argument asks for the review step between choosing a method and checking out.
        // The calls without it go from the tile straight to the checkout.
        runTask(MelvoraPayment::present(rig.kit, rig.home, {}, tradeNo, true));
        auto *sheet = rig.shown(u"melvoraMethodSheet"_s);
        ASSERT_TRUE(sheet);
        const QList<material::Card *> tiles = sheet->findChildren<material::Card *>(u"melvoraPayTile"_s);
        ASSERT_EQ(tiles.size(), 3);
        const QString feeUnknown = u"Channel fee unavailable; check the payment confirmation."_s;

        // The USDT channel leaves its fees null: not free, unknown.
        EXPECT_TRUE(servicePagesTexts(tiles.at(2)).contains(feeUnknown));
        // Choosing this channel stops at a toast. Neither the review nor the checkout may follow,
        // and the sheet stays usable for the next choice.
        Q_EMIT tiles.at(2)->clicked();
        EXPECT_TRUE(rig.toasted(feeUnknown));
        EXPECT_TRUE(rig.window.findChildren<material::Dialog *>(u"melvoraCheckoutReview"_s).isEmpty());
        EXPECT_FALSE(rig.panel.order(tradeNo)->checkedOut);

        // Alipay: 0.6 % of ¥5.00 rounds to a fee of 3 cents.
        Q_EMIT tiles.at(0)->clicked();
        auto *review = rig.shown<material::Dialog>(u"melvoraCheckoutReview"_s);
        ASSERT_TRUE(review);
        EXPECT_EQ(servicePagesTitle(review), u"Review before payment"_s);
        const QStringList said = servicePagesTexts(review);
        // These lines must all appear in the review: plan, channel, total with fee, data after the
        // reset, and the two notes on what a reset does. Their order is not checked.
        for (const QString &line : { u"Demo plan"_s, u"支付宝 Alipay"_s, u"Total ¥5.03, including fee ¥0.03"_s,
                 u"Estimated data after activation 100 GB"_s,
                 u"Usage resets on activation. Your expiry stays the same."_s,
                 u"The result is calculated using your plan and usage at activation."_s }) {
            EXPECT_TRUE(said.contains(line))
                << line.toStdString() << " is not in " << said.join(u" | "_s).toStdString();
        }
        // The exchange rate note belongs to the USDT channel and would mislead on this one.
        EXPECT_FALSE(said.contains(u"The USDT amount is shown at the payment page using its exchange rate."_s));
        // Showing the review must not commit to anything. The checkout is sent only after the
        // continue button below.
        EXPECT_FALSE(rig.panel.order(tradeNo)->checkedOut);
        rig.shown<QAbstractButton>(u"checkoutContinueButton"_s)->click();
        ASSERT_TRUE(rig.shown<MelvoraQrCodeView>(u"melvoraQrCode"_s));
        EXPECT_EQ(rig.panel.order(tradeNo)->method, 1);
    }

    // The orders page.

    TEST(MelvoraOrdersPageTest, listsCancelsAndReloads)
    {
        ServicePagesRig rig;
        ASSERT_TRUE(rig.signIn());
        // The activating order is added first. The page lists the newest first, so the pending one
        // ends up at index 0, which the later checks rely on.
        const QString activating = rig.panel.addOrder(1, 500);
        const QString pending = rig.panel.addOrder(0, 1500);
        auto *page = new MelvoraOrdersPage(rig.kit);
        rig.stack->push(page, material::PageTransition::none);
        ASSERT_TRUE(TestWait::until([&] { return !page->isLoading() && page->orders().size() == 2; }));
        QList<material::Card *> cards = page->findChildren<material::Card *>(u"orderCard"_s);
        ASSERT_EQ(cards.size(), 2);
        // Finds a card by the order number stored as a property on it. It searches again on each
        // call, because a reload may replace the cards; a missing card gives null.
        const auto cardOf = [&](const QString &tradeNo) -> QWidget * {
            for (material::Card *card : page->findChildren<material::Card *>(u"orderCard"_s)) {
                if (card->property("tradeNo").toString() == tradeNo)
                    return card;
            }
            return nullptr;
        };
        // An order that is already being activated has been paid, so its card offers no way to pay
        // again.
        EXPECT_FALSE(cardOf(activating)->findChild<QAbstractButton *>(u"continuePaymentButton"_s));
        EXPECT_EQ(cardOf(activating)->findChild<QLabel *>(u"orderStatusChip"_s)->text(), u"Activating"_s);
        EXPECT_EQ(MelvoraOrdersPage::statusColor(1), QColor::fromRgba(0xFFF59E0B));
        // A zero timestamp means that no date is known and gives an empty text instead of a date
        // in 1970.
        EXPECT_EQ(MelvoraOrdersPage::dateText(0), QString());

        // Back in the dialog sends nothing.
        cardOf(pending)->findChild<QAbstractButton *>(u"cancelOrderButton"_s)->click();
        auto *dialog = rig.shown<material::Dialog>(u"cancelOrderDialog"_s);
        dialog->dismiss(false);
        // The first dialog has to be gone before the second is opened, or the lookup by name could
        // find the old one.
        EXPECT_TRUE(TestWait::until([&] { return rig.window.findChildren<material::Dialog *>().isEmpty(); }));
        EXPECT_EQ(rig.panel.order(pending)->status, 0);

        cardOf(pending)->findChild<QAbstractButton *>(u"cancelOrderButton"_s)->click();
        rig.shown<QAbstractButton>(u"confirmCancelOrderButton"_s)->click();
        EXPECT_TRUE(rig.toasted(u"Order cancelled"_s));
        // value(0) returns a default order when the list is empty, so the condition can be tried
        // at any moment of the reload without reading out of range.
        EXPECT_TRUE(TestWait::until([&] { return page->orders().value(0).status == 2; }));
        EXPECT_EQ(rig.panel.order(pending)->status, 2);
    }

    TEST(MelvoraOrdersPageTest, onlyTheNewestLoadIsShown)
    {
        ServicePagesRig rig;
        ASSERT_TRUE(rig.signIn());
        auto *page = new MelvoraOrdersPage(rig.kit);
        rig.stack->push(page, material::PageTransition::none);
        // QCoro tasks start when they are called, so this load is already under way when the newer
        // one begins.
        auto older = page->load();
        rig.panel.addOrder(0, 900);
        auto newer = page->load();
        // The tasks are awaited in reverse order. Finishing the older load must neither replace
        // the newer list nor add to it.
        runTask(std::move(newer));
        runTask(std::move(older));
        EXPECT_EQ(page->orders().size(), 1);
    }

    TEST(MelvoraOrdersPageTest, continuePaymentPaysTheOrderAndTheListShowsItPaid)
    {
        ServicePagesRig rig;
        ASSERT_TRUE(rig.signIn());
        // A single completed answer, so the first poll already ends the payment.
        rig.panel.setCheckSequence({ 3 });
        const QString tradeNo = rig.panel.addOrder(0, 1500);
        auto *page = new MelvoraOrdersPage(rig.kit);
        rig.stack->push(page, material::PageTransition::none);
        ASSERT_TRUE(TestWait::until([&] { return !page->isLoading() && page->orders().size() == 1; }));
        // Taken after the first load, so that an increase proves a further load rather than the
        // opening one.
        const int fetches = rig.panel.requestCount(u"/user/order/fetch"_s);
        rig.shown<QAbstractButton>(u"continuePaymentButton"_s)->click();
        auto *sheet = rig.shown(u"melvoraMethodSheet"_s);
        ASSERT_TRUE(sheet);
        // The sheet shows the total of the order passed on from the card: 1500 cents.
        EXPECT_TRUE(servicePagesTexts(sheet).contains(u"¥15.00"_s));
        Q_EMIT sheet->findChildren<material::Card *>(u"melvoraPayTile"_s).first()->clicked();
        ASSERT_TRUE(rig.shown<MelvoraQrCodeView>(u"melvoraQrCode"_s));
        QPointer<MelvoraPayWait> wait = rig.window.findChild<MelvoraPayWait *>(u"melvoraPayWait"_s);
        ASSERT_TRUE(wait);
        rig.pollOnce(1, wait);
        EXPECT_TRUE(rig.toasted(u"Payment complete, your plan is active"_s));
        // The page's own load is the payment's paid action.
        EXPECT_TRUE(TestWait::until([&] { return page->orders().value(0).status == 3; }));
        EXPECT_GT(rig.panel.requestCount(u"/user/order/fetch"_s), fetches);
        EXPECT_EQ(rig.panel.order(tradeNo)->status, 3);
        // A paid order must lose its button, which also proves that the cards were rebuilt and not
        // just the data.
        EXPECT_TRUE(TestWait::until([&] { return !page->findChild<QWidget *>(u"continuePaymentButton"_s); }));
    }

    // Pulling a list down loads it again.

    /// Which page is loading, for the pages that do not share a base.
    bool servicePagesIdle(QWidget *page)
    {
        // Two kinds of page are known here. Any other widget counts as not idle, so a new page
        // type has to be added, or every wait on it runs into its timeout.
        if (auto *loaded = qobject_cast<MelvoraLoadedPage *>(page))
            return !loaded->isLoading();
        if (auto *shop = qobject_cast<MelvoraShopPage *>(page))
            return !shop->isLoading();
        return false;
    }

    /// The list on screen that pulls, once the page has loaded.
    QAbstractScrollArea *servicePagesPullable(QWidget *page)
    {
        QAbstractScrollArea *found = nullptr;
        // The result of the wait is dropped on purpose: on a timeout the pointer stays null, and
        // the caller asserts on that.
        static_cast<void>(TestWait::until([&] {
            if (!servicePagesIdle(page))
                return false;
            for (auto *area : page->findChildren<QAbstractScrollArea *>()) {
                // A page may hold several scroll areas, such as a hidden empty state, so the area
                // must be both visible and connected to pulling. If several match, the last one
                // wins.
                if (area->isVisible() && PullToRefresh::of(area))
                    found = area;
            }
            return found != nullptr;
        }));
        return found;
    }

    TEST(MelvoraPullToRefresh, everyListOfTheServiceLoadsAgainWhenWheeledPastItsTop)
    {
        ServicePagesRig rig;
        ASSERT_TRUE(rig.signIn());
        struct Case
        {
            const char *path;
            std::function<QWidget *()> make;
        };
        // Each path is the request that the page's load sends and is used to count reloads. The
        // factories capture the rig by reference and run inside this test only.
        const Case cases[] = {
            { "/user/order/fetch", [&] { return new MelvoraOrdersPage(rig.kit); } },
            { "/user/plan/fetch", [&] { return new MelvoraShopPage(rig.kit, false); } },
            { "/user/invite/fetch", [&] { return new MelvoraInvitePage(rig.kit); } },
            { "/user/stat/getTrafficLog", [&] { return new MelvoraStatPage(rig.kit); } },
            { "/user/notice/fetch", [&] { return new MelvoraNoticePage(rig.kit); } },
            { "/user/ticket/fetch", [&] { return new MelvoraTicketsPage(rig.kit); } },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.path);
            const QString path = QString::fromLatin1(c.path);
            QWidget *page = c.make();
            rig.stack->push(page, material::PageTransition::none);
            QAbstractScrollArea *list = servicePagesPullable(page);
            ASSERT_TRUE(list) << "nothing on the page pulls";
            const int before = rig.panel.requestCount(path);
            EXPECT_GE(before, 1);
            const QPointF at(40, 40);
            // 120 is one notch of an ordinary wheel in Qt, and positive means up. The list is
            // already at its top, so all four notches count as pulling beyond it, and together
            // they cause a single reload.
            for (int notch = 0; notch < 4; ++notch) {
                QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(list->viewport(), &wheel);
            }
            EXPECT_TRUE(TestWait::until([&] { return rig.panel.requestCount(path) == before + 1; }));
            // Page and indicator both have to settle before the page is popped, so that no load is
            // still running when the next case begins.
            EXPECT_TRUE(
                TestWait::until([&] { return servicePagesIdle(page) && !PullToRefresh::of(list)->isRefreshing(); }));
            rig.stack->pop();
            EXPECT_TRUE(TestWait::until([&] { return rig.stack->currentPage() == rig.home; }));
        }
    }

    TEST(MelvoraPullToRefresh, anEmptyOrderListDraggedDownLoadsAgain)
    {
        ServicePagesRig rig;
        ASSERT_TRUE(rig.signIn());
        auto *page = new MelvoraOrdersPage(rig.kit);
        rig.stack->push(page, material::PageTransition::none);
        QAbstractScrollArea *empty = servicePagesPullable(page);
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->objectName(), u"ordersEmpty"_s);
        const int before = rig.panel.requestCount(u"/user/order/fetch"_s);
        // Added after the first load, so the order can only show up on the page through the reload
        // that the drag causes.
        rig.panel.addOrder(0, 900);
        // The drag is sent to the content inside the scroll area, where a real press would land,
        // and not to the area itself.
        QWidget *on = qobject_cast<QScrollArea *>(empty)->widget();
        const QPoint from(on->width() / 2, 20);
        // Qt describes a move with no changed button but with the buttons still held, whereas
        // press and release name the button that changed. The lambda keeps that distinction, since
        // drag handling may depend on it.
        const auto send = [on](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(at), QPointF(on->mapToGlobal(at)),
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(on, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        // Five steps of 30 pixels add up to 150, the point of release. Moving in steps resembles a
        // real drag instead of a single jump.
        for (int step = 1; step <= 5; ++step)
            send(QEvent::MouseMove, from + QPoint(0, 30 * step), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, from + QPoint(0, 150), Qt::NoButton);
        EXPECT_TRUE(TestWait::until([&] { return rig.panel.requestCount(u"/user/order/fetch"_s) == before + 1; }));
        EXPECT_TRUE(TestWait::until([&] { return page->orders().size() == 1; }));
    }

    // Ordering and its recovery.

    /// Answers the ordering dialogs from a script and records what showed.
    class ScriptedOrderingUi final : public IMelvoraOrderingUi
    {
    public:
        // Lets a test pretend that the page which started the order is gone.
        bool isMounted() const override { return mounted; }
        // Progress must not be opened twice. The check sits here so that every ordering test
        // enforces it without asking.
        void showProgress(const QString &) override
        {
            EXPECT_FALSE(progressOpen);
            progressOpen = true;
        }
        void hideProgress() override { progressOpen = false; }
        void toast(const QString &text) override { toasts.append(text); }
        // The question must not appear under a progress dialog, so the progress has to be closed
        // first. The message is taken by value because a coroutine may outlive the caller's
        // string.
        QCoro::Task<bool> confirmReplace(QString message) override
        {
            EXPECT_FALSE(progressOpen);
            replaceAsked.append(message);
            co_return replaceAnswer;
        }
        // Records which order was named, since the choice of that order is part of what is tested.
        QCoro::Task<MelvoraPendingChoice> askPending(MelvoraOrder order) override
        {
            EXPECT_FALSE(progressOpen);
            pendingAsked.append(order.tradeNo);
            co_return pendingAnswer;
        }
        QCoro::Task<> payOrder(QString tradeNo) override
        {
            paidOrders.append(tradeNo);
            co_return;
        }

        bool mounted = true;
        bool progressOpen = false;
        bool replaceAnswer = true;
        // The default stands for a dialog that was closed without a choice.
        MelvoraPendingChoice pendingAnswer = MelvoraPendingChoice::none;
        QStringList toasts;
        QStringList replaceAsked;
        QStringList pendingAsked;
        QStringList paidOrders;
    };

    TEST(MelvoraOrderingMarkers, refusalMarkers)
    {
        // The replace marker must stand at the start of the message, apart from white space. The
        // same words further in, as in the next line, do not count.
        EXPECT_TRUE(MelvoraOrdering::isReplaceRefusal(u"\n 你当前有生效中的订阅，购买将替换"_s));
        EXPECT_FALSE(MelvoraOrdering::isReplaceRefusal(u"注意：你当前有生效中的订阅"_s));
        // The unpaid order marker may stand anywhere and in any letter case, in English and in
        // both Chinese scripts. The last line shows that part of the English phrase is not enough.
        EXPECT_TRUE(MelvoraOrdering::isPendingRefusal(u"You have an Unpaid Or Pending Order"_s));
        EXPECT_TRUE(MelvoraOrdering::isPendingRefusal(u"存在未付款或開通中的訂單"_s));
        EXPECT_TRUE(MelvoraOrdering::isPendingRefusal(u"存在未付款或开通中的订单"_s));
        EXPECT_FALSE(MelvoraOrdering::isPendingRefusal(u"unpaid order"_s));
    }

    class MelvoraOrderingTest : public testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE(rig.signIn()); }

        // Orders plan 3 by the month with the current token. An empty result means that there is
        // no new order to pay, whether the user declined, chose the old order or the panel
        // refused.
        std::optional<QString> place()
        {
            return runTask(
                MelvoraOrdering::createWithRecovery(rig.rig.api, ui, *rig.auth.state().token, 3, u"month_price"_s));
        }

        ServicePagesRig rig;
        // Shared, because the ordering task is handed the same object that the test inspects
        // afterwards.
        std::shared_ptr<ScriptedOrderingUi> ui = std::make_shared<ScriptedOrderingUi>();
    };

    TEST_F(MelvoraOrderingTest, replaceThenResend)
    {
        // One refusal is queued, so the first attempt fails and the second, sent after the user
        // agrees, goes through.
        rig.panel.queueOrderRefusals({ u"你当前有生效中的订阅，确认后将替换"_s });
        const auto tradeNo = place();
        ASSERT_TRUE(tradeNo);
        EXPECT_EQ(ui->replaceAsked.size(), 1);
        EXPECT_EQ(rig.panel.order(*tradeNo)->status, 0);
        EXPECT_FALSE(ui->progressOpen);
        EXPECT_TRUE(ui->toasts.isEmpty());
    }

    TEST_F(MelvoraOrderingTest, asecondReplaceRefusalIsShownNotAskedAgain)
    {
        const QString refusal = u"你当前有生效中的订阅"_s;
        // The panel refuses again after the user has agreed. Asking a second time could go on
        // forever, so the refusal is shown as it came.
        rig.panel.queueOrderRefusals({ refusal, refusal });
        EXPECT_FALSE(place());
        EXPECT_EQ(ui->replaceAsked.size(), 1);
        EXPECT_EQ(ui->toasts, QStringList { refusal });
    }

    TEST_F(MelvoraOrderingTest, declineIsSilent)
    {
        ui->replaceAnswer = false;
        rig.panel.queueOrderRefusals({ u"你当前有生效中的订阅"_s });
        EXPECT_FALSE(place());
        EXPECT_TRUE(ui->toasts.isEmpty());
        // Declining ends the attempt after the first request, and no toast appears, since the user
        // knows what they chose.
        EXPECT_EQ(rig.panel.requestCount(u"/user/order/save"_s), 1);
    }

    TEST_F(MelvoraOrderingTest, pendingWithTheEnglishMarkerInAnyCase)
    {
        const QString older = rig.panel.addOrder(0, 1500);
        rig.panel.addOrder(0, 990); // the newest pending order is named
        rig.panel.queueOrderRefusals({ u"You have an UNPAID or Pending Order"_s });
        EXPECT_FALSE(place());
        ASSERT_EQ(ui->pendingAsked.size(), 1);
        EXPECT_NE(ui->pendingAsked.first(), older);
        // The panel lists the newest order first. The dialog must name that one although an older
        // order is pending too.
        EXPECT_EQ(ui->pendingAsked.first(), rig.panel.orders().first().tradeNo);
        EXPECT_TRUE(ui->toasts.isEmpty());
    }

    // Paying the old order replaces the new one: it is handed to payOrder(), nothing is sent again
    // and no new trade number comes back.
    TEST_F(MelvoraOrderingTest, payTheOldOrder)
    {
        const QString older = rig.panel.addOrder(0, 1500);
        ui->pendingAnswer = MelvoraPendingChoice::payOld;
        rig.panel.queueOrderRefusals({ u"存在未付款或开通中的订单"_s });
        EXPECT_FALSE(place());
        EXPECT_EQ(ui->paidOrders, QStringList { older });
        EXPECT_EQ(rig.panel.requestCount(u"/user/order/save"_s), 1);
    }

    TEST_F(MelvoraOrderingTest, cancelAndReorder)
    {
        const QString older = rig.panel.addOrder(0, 1500);
        // The script only returns the choice. That the old order ends with status 2 shows that the
        // recovery itself sends the cancellation before it orders again.
        ui->pendingAnswer = MelvoraPendingChoice::cancelledOld;
        rig.panel.queueOrderRefusals({ u"存在未付款或开通中的订单"_s });
        const auto tradeNo = place();
        ASSERT_TRUE(tradeNo);
        EXPECT_NE(*tradeNo, older);
        EXPECT_EQ(rig.panel.order(older)->status, 2);

        // A second unpaid-order refusal after the cancellation is only shown.
        ui->pendingAsked.clear();
        rig.panel.addOrder(0, 1500);
        // The first refusal leads to a question and a cancellation, the second answers the
        // repeated attempt. The added word makes it certain which of the two is shown.
        rig.panel.queueOrderRefusals({ u"存在未付款或开通中的订单"_s, u"存在未付款或开通中的订单 again"_s });
        EXPECT_FALSE(place());
        EXPECT_EQ(ui->pendingAsked.size(), 1);
        EXPECT_EQ(ui->toasts, QStringList { u"存在未付款或开通中的订单 again"_s });
    }

    TEST_F(MelvoraOrderingTest, noPendingOrderListed)
    {
        // The order in the way is being activated, not unpaid, so there is nothing to pay or
        // cancel. The user is asked to wait instead of being shown a dialog.
        rig.panel.addOrder(1, 1500);
        rig.panel.queueOrderRefusals({ u"存在未付款或开通中的订单"_s });
        EXPECT_FALSE(place());
        EXPECT_EQ(ui->toasts, QStringList { u"An order is being activated. Please try again in a minute."_s });
    }

    TEST_F(MelvoraOrderingTest, pageGoneWhileOrderingEndsWithTheProgressClosed)
    {
        // The page is gone from the start, so the flow must end without a trade number and without
        // a toast, yet still leave no progress dialog open.
        ui->mounted = false;
        EXPECT_FALSE(place());
        EXPECT_FALSE(ui->progressOpen);
        EXPECT_TRUE(ui->toasts.isEmpty());
    }

    // The shop page.

    TEST(MelvoraShopPageTest, planTextsAndRules)
    {
        // HTML tags and Markdown marks are removed, a rule disappears, and a link keeps only its
        // label.
        EXPECT_EQ(melvoraPlanSubtitle(u"<p>Fast **bold** lines</p><p>---</p><p>[Fair use](https://x)</p>"_s),
            u"Fast bold lines\nFair use"_s);
        // Blank and missing descriptions give no subtitle at all, so a card need not reserve a
        // line for one.
        EXPECT_FALSE(melvoraPlanSubtitle(u"  "_s));
        EXPECT_FALSE(melvoraPlanSubtitle(std::nullopt));
        // At most two lines are kept: the quote and the code line after them are dropped.
        EXPECT_EQ(melvoraPlanSubtitle(u"# Title\n- *one*\n> two\n`three`"_s), u"Title\none"_s);
        // 760 is the first width with two columns.
        EXPECT_EQ(melvoraPlanColumns(759), 1);
        EXPECT_EQ(melvoraPlanColumns(760), 2);

        MelvoraPlan plan;
        plan.id = 3;
        plan.resetPriceCents = 500;
        MelvoraUser user;
        user.planId = 3;
        user.transferEnable = 10;
        user.expiredAt = 1000;
        // A reset needs the user's own plan, a reset price and time left. The expiry is exclusive:
        // with an end at 1000, 999 is still valid and 1000 is not.
        EXPECT_TRUE(melvoraCanResetTraffic(user, plan, 999));
        EXPECT_FALSE(melvoraCanResetTraffic(user, plan, 1000)); // expired
        EXPECT_FALSE(melvoraEligibleFor(plan, u"month_price"_s, user, 1000));
        EXPECT_TRUE(melvoraEligibleFor(plan, u"month_price"_s, user, 999));
        // Without a reset price the plan cannot be reset, even though everything else still fits.
        plan.resetPriceCents.reset();
        EXPECT_FALSE(melvoraCanResetTraffic(user, plan, 999));
    }

    // The plan chips wrap into runs where a card is too narrow for one run;
    // a chip is cut off only when its text is wider than the whole card.
    TEST(MelvoraShopPageTest, planChipsFitTheirCardsInEveryLanguageAndWidth)
    {
        struct Case
        {
            const char *language;
            int width;
        };
        // Russian is tried at several widths because its texts run long, down to a card too narrow
        // for a long chip.
        const Case cases[] = {
            { "en", 840 },
            { "ru", 840 },
            { "ru", 680 },
            { "ru", 300 },
            { "ja", 840 },
            { "ru", 1220 },
        };
        for (const Case &c : cases) {
            const std::string tag = std::string(c.language) + " at " + std::to_string(c.width);
            ServicePagesRig rig;
            // Loaded before the page is built, so that its chips are created and measured in this
            // language.
            AppLocalizations::load(Locale(QString::fromLatin1(c.language)));
            rig.window.resize(c.width, 760);
            rig.stack->resize(rig.window.size());
            ASSERT_TRUE(rig.signIn()) << tag;
            auto *page = new MelvoraShopPage(rig.kit, false);
            rig.stack->push(page, material::PageTransition::none);
            ASSERT_TRUE(TestWait::until([&] { return !page->isLoading(); })) << tag;
            // The cards are created after the plans arrive, so their number is waited for
            // separately.
            ASSERT_TRUE(TestWait::until([&] { return page->findChildren<QWidget *>(u"planCard"_s).size() == 3; }))
                << tag;
            // The grid is laid out for the final width once the page shows.
            ASSERT_TRUE(TestWait::until([&] {
                const QList<QWidget *> rows = page->findChildren<QWidget *>(u"planChips"_s);
                return !rows.isEmpty() && std::all_of(rows.cbegin(), rows.cend(), [](const QWidget *row) {
                    return row->isVisible() && row->width() > 0;
                });
            })) << tag;
            int chips = 0;
            for (QWidget *card : page->findChildren<QWidget *>(u"planCard"_s)) {
                auto *row = card->findChild<QWidget *>(u"planChips"_s);
                ASSERT_NE(row, nullptr) << tag;
                // The chip row may be nested deeper in the card, so its rectangle is moved into
                // the card's coordinates before the two are compared.
                const QRect inCard(row->mapTo(card, QPoint(0, 0)), row->size());
                EXPECT_TRUE(card->contentsRect().contains(inCard)) << tag << ": the chips leave their card";
                // The places of the chips already seen in this row. Each further chip is compared
                // with them, so an overlap between any two is found.
                QList<QRect> taken;
                for (QWidget *chip : row->findChildren<QWidget *>(u"planChip"_s)) {
                    ++chips;
                    auto *text = chip->findChild<TooltipText *>(u"planChipText"_s);
                    ASSERT_NE(text, nullptr) << tag;
                    const std::string what = tag + ", chip " + text->text().toStdString();
                    EXPECT_TRUE(row->rect().contains(chip->geometry())) << what << " is clipped by its card";
                    for (const QRect &other : taken)
                        EXPECT_FALSE(other.intersects(chip->geometry())) << what << " overlaps another chip";
                    taken.append(chip->geometry());
                    const bool fitsAlone = chip->sizeHint().width() <= row->width();
                    // Works in both directions: a chip that would fit the row by itself must not
                    // be cut, and one that is wider must show that it is.
                    EXPECT_EQ(text->isOverflowing(), !fitsAlone) << what;
                }
            }
            // Guards against a pass with nothing checked: the loops above would be satisfied by
            // rows without chips.
            EXPECT_EQ(chips, 7) << tag;
        }
        // Leaves English loaded, since the tests below compare English texts.
        AppLocalizations::load(Locale(u"en"_s));
    }

    TEST(MelvoraShopPageTest, notSignedInShowsTheMessage)
    {
        ServicePagesRig rig;
        MelvoraShopPage page(rig.kit, false);
        EXPECT_TRUE(TestWait::until([&] { return !page.isLoading(); }));
        EXPECT_EQ(page.error(), u"Not signed in — please sign in first"_s);
        // The missing session is noticed before anything is sent, so the message does not depend
        // on an answer from the panel.
        EXPECT_EQ(rig.panel.requestCount(u"/user/plan/fetch"_s), 0);
    }

    TEST(MelvoraShopPageTest, signOutWhileLoadingShowsPullToRetry)
    {
        ServicePagesRig rig;
        ASSERT_TRUE(rig.signIn());
        auto *page = new MelvoraShopPage(rig.kit, false);
        rig.stack->push(page, material::PageTransition::none);
        // Signs out right after the page was pushed, while its load is running. The result must be
        // dropped, and the message invites a retry, unlike the one for a page opened without a
        // session.
        rig.auth.logout();
        EXPECT_TRUE(TestWait::until([&] { return !page->isLoading(); }));
        EXPECT_TRUE(page->plans().isEmpty());
        EXPECT_EQ(page->error(), u"Loading failed, pull down to retry"_s);
    }

    // Follows one purchase from the plan card through period, method and QR code to the activated
    // plan, so it covers the hand-over between parts that the tests above check alone.
    TEST(MelvoraShopPageTest, buyAPlanEndToEnd)
    {
        ServicePagesRig rig;
        rig.panel.setHasPlan(false);
        ASSERT_TRUE(rig.signIn());
        auto *page = new MelvoraShopPage(rig.kit, false);
        rig.stack->push(page, material::PageTransition::none);
        ASSERT_TRUE(TestWait::until([&] { return !page->isLoading(); }));
        ASSERT_EQ(page->plans().size(), 3);
        EXPECT_EQ(page->balance(), 1200);
        EXPECT_EQ(page->findChildren<QWidget *>(u"planCard"_s).size(), 3);

        rig.shown<QAbstractButton>(u"planBuyButton"_s)->click();
        rig.shown<QAbstractButton>(u"periodBuyButton"_s)->click();
        auto *sheet = rig.shown(u"melvoraMethodSheet"_s);
        ASSERT_TRUE(sheet);
        Q_EMIT sheet->findChildren<material::Card *>(u"melvoraPayTile"_s).first()->clicked();
        auto *qr = rig.shown<MelvoraQrCodeView>(u"melvoraQrCode"_s);
        ASSERT_TRUE(qr);
        // Only the start is compared, because the rest depends on the order number the panel hands
        // out.
        EXPECT_TRUE(qr->content().startsWith(u"https://qr.melvora.com/pay/"_s));
        const QPointer<MelvoraPayWait> wait
            = rig.shown<material::Dialog>(u"melvoraPayWaitDialog"_s)->findChild<MelvoraPayWait *>();
        ASSERT_TRUE(wait);
        // Four polls, as in the default sequence of the waiting tests: pending twice, activating,
        // completed.
        for (int poll = 1; poll <= 4; ++poll)
            rig.pollOnce(poll, wait);
        EXPECT_TRUE(rig.toasted(u"Payment complete, your plan is active"_s));
        // After the payment the subscription is brought in, and exactly one import is expected.
        EXPECT_TRUE(TestWait::until([&] { return rig.imports == 1; }));
        // The newest order comes first, so this is the plan just bought.
        const qint64 bought = rig.panel.orders().first().planId;
        // The stored user must be loaded again after the payment, or the client would go on
        // showing an account without the new plan.
        EXPECT_TRUE(TestWait::until([&] { return rig.auth.state().user && rig.auth.state().user->planId == bought; }));
        EXPECT_EQ(rig.panel.orders().first().status, 3);
    }
}
