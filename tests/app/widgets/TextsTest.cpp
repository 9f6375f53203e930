/*
 * Checks when text counts as cut off, how emoji are split from plain text, how empty-state
 * pictures are recoloured and placed, and where a target icon gets its image. The icon test uses a
 * fake source that answers from a temporary folder on a later turn of the event loop. Its checks
 * therefore alternate between the state right after a request and the state once the file has
 * come, with decoding as a further step to wait for.
 */
#include "AppWidgetTest.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "Wait.h"
#include "network/FileCache.h"
#include "theme/Fonts.h"
#include "theme/Theme.h"
#include "widgets/EmojiText.h"
#include "widgets/IconImages.h"
#include "widgets/NullStatus.h"
#include "widgets/TargetIcon.h"
#include "widgets/TooltipText.h"
#include "widgets/WidgetExt.h"

using namespace Qt::StringLiterals;

namespace
{
    class TextsTest : public AppWidgetTest
    {
    };

    // The last two arguments are the width in pixels and the lines allowed. Two lines of 60 are
    // still too little for this text, but two lines of 200 hold it.
    TEST_F(TextsTest, overflowMeasure)
    {
        const QFont font = material::TypeScale::font(material::TextStyle::bodyMedium);
        EXPECT_TRUE(WidgetExt::computeTextIsOverflow(u"A rather long proxy group name"_s, font, 60, 1));
        EXPECT_FALSE(WidgetExt::computeTextIsOverflow(u"A rather long proxy group name"_s, font, 1000, 1));
        EXPECT_TRUE(WidgetExt::computeTextIsOverflow(u"A rather long proxy group name"_s, font, 60, 2));
        EXPECT_FALSE(WidgetExt::computeTextIsOverflow(u"A rather long proxy group name"_s, font, 200, 2));
    }

    TEST_F(TextsTest, tooltipOnlyWhenTheTextIsCutOff)
    {
        auto *layout = new QVBoxLayout(window.get());
        auto *text = new TooltipText(u"A rather long proxy group name"_s, material::TextStyle::titleSmall);
        layout->addWidget(text);
        ASSERT_TRUE(TestWait::until([&] { return text->isVisible(); }));
        // Ten pixels more than the text asks for leave slack for rounding in the font measure.
        text->setFixedWidth(text->sizeHint().width() + 10);
        ASSERT_TRUE(TestWait::until([&] { return text->width() == text->sizeHint().width() + 10; }));
        EXPECT_FALSE(text->isOverflowing());
        EXPECT_TRUE(text->toolTip().isEmpty());
        text->setFixedWidth(60);
        ASSERT_TRUE(TestWait::until([&] { return text->width() == 60; }));
        EXPECT_TRUE(text->isOverflowing());
        EXPECT_EQ(text->toolTip(), u"A rather long proxy group name"_s);
    }

    // Plain characters gather in one span, but neighbouring emoji do not: two faces in a row give
    // two spans. Empty text gives an empty list, not one empty span.
    TEST_F(TextsTest, emojiSequencesBecomeSpansOfTheirOwn)
    {
        struct Case
        {
            QString text;
            QList<EmojiSpan> spans;
        };
        // The flag is two code points and the family five, three people and two joiners, so
        // splitting by code point would tear them apart. Unicode gives #, digits and © the emoji
        // property too, so that property alone cannot decide.
        const QList<Case> cases {
            { u"a😀b"_s, { { u"a"_s, false }, { u"😀"_s, true }, { u"b"_s, false } } },
            { u"plain text"_s, { { u"plain text"_s, false } } },
            { QString(), {} },
            // A flag and a family (joined by ZWJ) are each one sequence.
            { u"🇯🇵 Tokyo 👨‍👩‍👧"_s,
                { { u"🇯🇵"_s, true }, { u" Tokyo "_s, false }, { u"👨‍👩‍👧"_s, true } } },
            { u"😀😀"_s, { { u"😀"_s, true }, { u"😀"_s, true } } },
            // Digits and symbols alone are not emoji.
            { u"#1 ©"_s, { { u"#1 ©"_s, false } } },
        };
        for (const Case &c : cases)
            EXPECT_EQ(emojiSpans(c.text), c.spans) << c.text.toStdString();
    }

    TEST_F(TextsTest, emojiSpansUseTheEmojiFontOnlyWithAStyle)
    {
        QFont style = material::TypeScale::font(material::TextStyle::bodyMedium);
        EmojiText styled(u"a😀b"_s, style);
        // One font per span in text order, so index 1 is the face between the two letters.
        const auto fonts = styled.spanFonts();
        ASSERT_EQ(fonts.size(), 3);
        EXPECT_EQ(fonts[1].families().value(0), material::Fonts::emojiFamily());
        EXPECT_NE(fonts[0].families().value(0), material::Fonts::emojiFamily());
        EmojiText bare(u"a😀b"_s);
        for (const QFont &f : bare.spanFonts())
            EXPECT_NE(f.families().value(0), material::Fonts::emojiFamily());
    }

    TEST_F(TextsTest, illustrationColoursAreReplacedExactly)
    {
        material::ColorScheme scheme = material::Theme::instance().scheme();
        // Four different colours, so that two swapped roles would show in the result.
        scheme.secondaryContainer = 0xFF0A0B0C;
        scheme.primary = 0xFFABCDEF;
        scheme.surface = 0xFF000001;
        scheme.outlineVariant = 0xFF123456;
        // The last element repeats the first colour in lower case. Matching is case-sensitive, so
        // it must come through unchanged.
        const QString svg = u"<a fill=\"#E8DEF8\"/><b fill=\"#6750A4\"/><c fill=\"#FDF7FF\"/><d fill=\"#C4C7C5\"/>"
                            u"<e fill=\"#e8def8\"/>"_s;
        // The scheme keeps alpha in the top byte. The output drops it and uses lower-case hex:
        // 0xFF0A0B0C becomes #0a0b0c.
        EXPECT_EQ(recolorIllustration(svg, scheme),
            u"<a fill=\"#0a0b0c\"/><b fill=\"#abcdef\"/><c fill=\"#000001\"/><d fill=\"#123456\"/>"
            u"<e fill=\"#e8def8\"/>"_s);
    }

    TEST_F(TextsTest, everyIllustrationLoadsAndAMissingAssetShowsTheErrorIcon)
    {
        // Walks the numeric values up to connection; a kind added after it is not covered until
        // this bound is moved.
        for (int k = 0; k <= static_cast<int>(EmptyIllustration::Kind::connection); ++k) {
            const auto kind = static_cast<EmptyIllustration::Kind>(k);
            const auto text = readAssetText(EmptyIllustration::assetPath(kind));
            ASSERT_TRUE(text.has_value()) << k;
            // Recolouring looks for this exact spelling, so an asset saved with lower-case hex
            // would keep its old colour.
            EXPECT_TRUE(text->contains(u"#6750A4"_s)) << k;
        }
        ThemeAwareSvg good(u"assets/images/empty/log.svg"_s);
        EXPECT_EQ(good.state(), ThemeAwareSvg::State::loading);
        // The size is known while the file is still loading, so a layout need not shift when it
        // arrives.
        EXPECT_EQ(good.size(), QSize(200, 200));
        ASSERT_TRUE(TestWait::until([&] { return good.state() != ThemeAwareSvg::State::loading; }));
        EXPECT_EQ(good.state(), ThemeAwareSvg::State::ready);
        EXPECT_FALSE(good.svgText().contains(u"#6750A4"_s));

        ThemeAwareSvg missing(u"assets/images/empty/missing.svg"_s);
        ASSERT_TRUE(TestWait::until([&] { return missing.state() != ThemeAwareSvg::State::loading; }));
        EXPECT_EQ(missing.state(), ThemeAwareSvg::State::failed);
    }

    TEST_F(TextsTest, starTableOfTheIllustrations)
    {
        EXPECT_EQ(EmptyIllustration::star(EmptyIllustration::Kind::proxy), (StarShape { 12, 0.8, 0.5, 0.4, 0, 0.6 }));
        const StarShape connection = EmptyIllustration::star(EmptyIllustration::Kind::connection);
        // This is π / 4, an eighth of a turn in radians.
        EXPECT_DOUBLE_EQ(connection.rotation, 0.7853981633974483);
        const QRectF box(0, 0, 200, 200);
        const QPainterPath path = EmptyIllustration::star(EmptyIllustration::Kind::log).path(box);
        EXPECT_FALSE(path.isEmpty());
        EXPECT_TRUE(box.adjusted(-1, -1, 1, 1).contains(path.boundingRect()));
    }

    TEST_F(TextsTest, nullStatusSitsALittleAboveTheCentre)
    {
        auto *layout = new QVBoxLayout(window.get());
        // Default margins would take room from the status widget and shift the positions expected
        // below.
        layout->setContentsMargins(0, 0, 0, 0);
        auto *status = new NullStatus(u"No logs"_s, new EmptyIllustration(EmptyIllustration::Kind::log));
        layout->addWidget(status);
        ASSERT_TRUE(TestWait::until([&] { return status->height() == 600; }));
        const QRect content = status->content()->geometry();
        EXPECT_NEAR(content.center().x(), 400, 1);
        const int free = 600 - content.height();
        // Three eighths of the free height go above the content. With content 280 high, 320 is
        // free and the top is at 120, where exact centring would give 160.
        EXPECT_NEAR(content.top(), free * 0.375, 1);
        auto *label = status->findChild<QLabel *>(u"nullStatusLabel"_s);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->font().weight(), QFont::Bold);
        // An alpha of 204 out of 255 is 80 percent opacity.
        EXPECT_EQ(label->palette().color(QPalette::WindowText).alpha(), 204);
    }

    /// A cache stand-in: files come from a folder; the first request of an
    /// address counts as a download that filled an empty entry.
    class FakeIconSource final : public IIconImageSource
    {
    public:
        explicit FakeIconSource(QString folder)
            : m_folder(std::move(folder))
        {
        }

        // The key is marked as cached when it is requested, not when the file is delivered, so a
        // second request made before the first answer already counts as cached.
        void fileStream(const QUrl &url, const QObject *context, std::function<void(const CachedFile &)> onFile,
            std::function<void()> onDownloaded) override
        {
            ++requests;
            const QString key = url.toString();
            const bool cached = m_cached.contains(key);
            m_cached.insert(key);
            // The context ties the answer to an object: if that is destroyed first, the timer does
            // not fire. Key and callbacks are copied because the call has returned by then.
            QTimer::singleShot(0, context, [this, key, cached, onFile, onDownloaded] {
                // The last part of the address picks the file and nothing checks that it exists. A
                // name not in the folder is still handed out, which gives the test its broken
                // picture.
                onFile(CachedFile { m_folder + u"/"_s + QUrl(key).fileName(), key, {} });
                // Runs in the same turn as onFile, so a test that has seen the file arrive can
                // check the recording without another wait.
                if (!cached && onDownloaded)
                    onDownloaded();
            });
        }

        // The list drops duplicates but the counter does not, so a repeated recording still shows
        // up in recordCalls.
        void recordIcon(const QString &url) override
        {
            if (!recorded.contains(url))
                recorded.append(url);
            ++recordCalls;
        }

        IconDecoder &decoder() override { return iconDecoder; }

        IconDecoder iconDecoder;
        QStringList recorded;
        int recordCalls = 0;
        int requests = 0;

    private:
        QString m_folder;
        QSet<QString> m_cached;
    };

    TEST_F(TextsTest, targetIconPicksDefaultInlineOrCachedAndRecordsAFirstDownloadOnce)
    {
        QTemporaryDir dir;
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(dir.filePath(u"icon.png"_s)));
        // Declared before the icons that are given its address, so it outlives them.
        FakeIconSource source(dir.path());

        CommonTargetIcon empty(&source, QString());
        EXPECT_EQ(empty.kind(), CommonTargetIcon::Kind::defaultIcon);

        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        CommonTargetIcon inlined(&source, u"data:image/png;base64,"_s + QString::fromLatin1(png.toBase64()));
        EXPECT_EQ(inlined.kind(), CommonTargetIcon::Kind::inlineImage);
        EXPECT_EQ(source.requests, 0); // an inline image never goes through the cache

        const QString url = u"https://icons.example/icon.png"_s;
        auto first = std::make_unique<CommonTargetIcon>(&source, url);
        ASSERT_EQ(first->kind(), CommonTargetIcon::Kind::cached);
        // Pictures are decoded once shown, at the size shown.
        first->show();
        auto *cache = first->cacheWidget();
        EXPECT_TRUE(qobject_cast<DefaultIconView *>(cache->shown()));
        ASSERT_TRUE(TestWait::until([&] { return !cache->currentFile().isEmpty(); }));
        auto *picture = qobject_cast<CommonImage *>(cache->shown());
        ASSERT_TRUE(picture);
        // Having the file is not yet having the picture: decoding finishes later, and the error
        // flag is checked after that.
        ASSERT_TRUE(TestWait::until([&] { return picture->state() != CommonImage::State::decoding; }));
        EXPECT_FALSE(picture->hasError());
        EXPECT_EQ(source.recorded, QStringList { url });

        // Served from the cache the second time: nothing is recorded.
        CommonTargetIcon second(&source, url);
        ASSERT_TRUE(TestWait::until([&] { return !second.cacheWidget()->currentFile().isEmpty(); }));
        // The first icon's request marked the address as cached, so the second gets its file
        // without the download callback.
        EXPECT_EQ(source.recordCalls, 1);

        // A new address clears the image until its file arrives.
        cache->setUrl(u"https://icons.example/other.svg"_s);
        EXPECT_TRUE(cache->currentFile().isEmpty());
        EXPECT_TRUE(qobject_cast<DefaultIconView *>(cache->shown()));
        ASSERT_TRUE(TestWait::until([&] { return !cache->currentFile().isEmpty(); }));
        // other.svg does not exist: the placeholder shows as the error view.
        auto *broken = qobject_cast<CommonImage *>(cache->shown());
        ASSERT_TRUE(broken);
        EXPECT_TRUE(TestWait::until([&] { return broken->hasError(); }));

        // A widget gone before its file arrives takes no callback.
        const int before = source.recordCalls;
        // Created and destroyed before the event loop turns, so its answer is still pending. The
        // count is compared with a snapshot because other.svg was also a first download and may
        // have raised it.
        auto gone = std::make_unique<CommonTargetIcon>(&source, u"https://icons.example/late.png"_s);
        gone.reset();
        // Gives a pending answer its chance to arrive; without this turn the check below would
        // prove nothing.
        QCoreApplication::processEvents();
        EXPECT_EQ(source.recordCalls, before);
    }
}
