/*
 * Tests how the bytes of an icon become a picture: outside images are taken out of an SVG, rasters
 * are shrunk to the size shown, and pictures above a pixel cap are refused. The first tests hand
 * bytes straight to IconImages; the later ones write a file, serve it to CommonTargetIcon through
 * OneFileIconSource and poll the image widget inside the icon until decoding has ended. An all-red
 * picture in the temporary directory serves as a marker: red in a drawing means that a local file
 * was read.
 */
#include "AppWidgetTest.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "CaseNames.h"
#include "TestFiles.h"
#include "Wait.h"
#include "network/FileCache.h"
#include "widgets/IconImages.h"
#include "widgets/TargetIcon.h"

using namespace Qt::StringLiterals;

namespace
{
    QByteArray iconPng(const QImage &image)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    QImage iconFilled(QSize size, QColor colour)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        return image;
    }

    // Large and still small on disk.
    QImage iconBlank(QSize size)
    {
        // One bit per pixel keeps 4096 × 4096 pixels at 2 MiB in memory, where 32 bits per pixel
        // would take 64 MiB.
        QImage image(size, QImage::Format_Mono);
        image.fill(0);
        return image;
    }

    // Whether any pixel is plainly red.
    bool iconHasRed(const QImage &image)
    {
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height(); ++y)
            for (int x = 0; x < argb.width(); ++x) {
                const QColor pixel = argb.pixelColor(x, y);
                // The limits leave room for smoothing at the edges of a scaled picture. The limit
                // on blue rules out white, whose red is also 255.
                if (pixel.alpha() > 0 && pixel.red() > 200 && pixel.blue() < 50)
                    return true;
            }
        return false;
    }

    // The left half is a blue rectangle and the right half the image at the given address, so blue
    // shows that the rest of the document survived. The address goes in unescaped and must not
    // hold a double quote or an ampersand.
    QByteArray iconSvgWithImage(const QString &href)
    {
        return (uR"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                uR"(width="16" height="16" viewBox="0 0 16 16"><rect width="8" height="16" fill="#0000ff"/>)"
                uR"(<image x="8" width="8" height="16" xlink:href=")"_s
            + href + uR"("/></svg>)"_s)
            .toUtf8();
    }

    /// Every icon comes from one cached file.
    class OneFileIconSource final : public IIconImageSource
    {
    public:
        explicit OneFileIconSource(QString file)
            : m_file(std::move(file))
        {
        }
        void fileStream(const QUrl &url, const QObject *context, std::function<void(const CachedFile &)> onFile,
            std::function<void()>) override
        {
            // The answer comes in a later turn of the event loop, not inside the call, and is
            // dropped if the context object dies first. The callback uses this object's file name,
            // so the source must still exist then. The other callback is ignored: this source
            // reports no failure.
            QTimer::singleShot(0, context, [this, url, onFile] { onFile(CachedFile { m_file, url.toString(), {} }); });
        }
        void recordIcon(const QString &) override { }
        IconDecoder &decoder() override { return iconDecoder; }

        // Public so that a test can read how many decodes took place.
        IconDecoder iconDecoder;

    private:
        QString m_file;
    };

    class IconImagesTest : public AppWidgetTest
    {
    protected:
        void SetUp() override
        {
            AppWidgetTest::SetUp();
            ASSERT_TRUE(dir.isValid());
            secret = dir.filePath(u"secret.png"_s);
            ASSERT_TRUE(iconFilled(QSize(8, 8), Qt::red).save(secret));
        }

        QTemporaryDir dir;
        QString secret;
        /// Outlives the window and its icons.
        std::unique_ptr<OneFileIconSource> source;
    };

    // A picture from the network never reads a local file: only a raster
    // picture carried inline stays, whatever names the address.
    TEST_F(IconImagesTest, externalImagesOfAnSvgAreDroppedAndInlineRastersKept)
    {
        const QString inlinePng
            = u"data:image/png;base64,"_s + QString::fromLatin1(iconPng(iconFilled(QSize(8, 8), Qt::green)).toBase64());
        // An SVG carried inline whose own image element points at the red file, so the local
        // address sits one level deeper than the one in the outer document.
        const QString inlineSvg = u"data:image/svg+xml;base64,"_s
            + QString::fromLatin1(iconSvgWithImage(QUrl::fromLocalFile(secret).toString()).toBase64());
        struct Case
        {
            const char *name;
            QString href;
            bool kept;
        };
        // The last case but one takes the base64 part of the inline SVG and puts it behind an
        // image/png prefix. It must still be dropped, so the declared type alone cannot decide;
        // the content has to.
        const QList<Case> cases {
            { "absolutePath", secret, false },
            { "fileUrl", QUrl::fromLocalFile(secret).toString(), false },
            { "relativePath", u"secret.png"_s, false },
            { "remoteAddress", u"https://icons.example/a.png"_s, false },
            { "inlineSvgWithItsOwnImage", inlineSvg, false },
            { "inlineSvgNamedAsPng", u"data:image/png;base64,"_s + inlineSvg.mid(inlineSvg.indexOf(u',') + 1), false },
            { "inlinePng", inlinePng, true },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const QByteArray safe = IconImages::withoutExternalImages(iconSvgWithImage(c.href));
            ASSERT_FALSE(safe.isEmpty());
            EXPECT_EQ(safe.contains("<image"), c.kept);
            EXPECT_TRUE(safe.contains("#0000ff"));
            // Drawn as SVG or, by its content, as a picture of another name.
            for (const bool svg : { true, false }) {
                // The bytes go in unfiltered, so decode() has to drop the image by itself,
                // whichever way the flag is set. A dropped image must not make the whole drawing
                // fail either, hence the check for null.
                const QImage drawn
                    = IconImages::decode(IconPicture { {}, iconSvgWithImage(c.href), svg }, QSize(32, 32));
                ASSERT_FALSE(drawn.isNull());
                EXPECT_FALSE(iconHasRed(drawn));
            }
        }
        // A "href" without the xlink prefix, and text that is no XML.
        EXPECT_FALSE(IconImages::withoutExternalImages(
            R"(<svg xmlns="http://www.w3.org/2000/svg"><image href="/etc/passwd"><title>x</title></image></svg>)")
                         .contains("passwd"));
        // The closing tags do not match, so this is not well-formed XML. The filter answers with
        // an empty array and decode() with a null image.
        EXPECT_TRUE(IconImages::withoutExternalImages("<svg><rect></svg>").isEmpty());
        EXPECT_TRUE(IconImages::decode(IconPicture { {}, "<svg><rect></svg>", true }, QSize(16, 16)).isNull());
    }

    // Decoded at the size asked for; a picture with more pixels than the cap
    // is never decoded at all.
    TEST_F(IconImagesTest, rasterPicturesShrinkToTheSizeShownAndHugeOnesAreRefused)
    {
        struct Case
        {
            const char *name;
            QImage image;
            QSize pixels;
            QSize expected;
        };
        // The aspect ratio is kept: 1024 × 512 within 48 × 48 becomes 48 × 24. A picture that is
        // already smaller is not enlarged. 4096 × 4096 = 16,777,216 pixels are still accepted, and
        // one more column is refused.
        const QList<Case> cases {
            { "shrunk", iconFilled(QSize(1024, 512), Qt::blue), QSize(48, 48), QSize(48, 24) },
            { "smallStaysAsItIs", iconFilled(QSize(8, 8), Qt::blue), QSize(48, 48), QSize(8, 8) },
            { "atTheCap", iconBlank(QSize(4096, 4096)), QSize(24, 24), QSize(24, 24) },
            { "overTheCap", iconBlank(QSize(4097, 4096)), QSize(24, 24), QSize() },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const QImage decoded = IconImages::decode(IconPicture { {}, iconPng(c.image), false }, c.pixels);
            // A null QImage reports a size of 0 × 0, while QSize() is -1 × -1, so a refused
            // picture is mapped to QSize() before comparing.
            EXPECT_EQ(decoded.isNull() ? QSize() : decoded.size(), c.expected);
        }
        // Bytes that are no picture and a file that does not exist both end in a null image.
        EXPECT_TRUE(IconImages::decode(IconPicture { {}, "not a picture", false }, QSize(24, 24)).isNull());
        EXPECT_TRUE(
            IconImages::decode(IconPicture { dir.filePath(u"missing.png"_s), {}, false }, QSize(24, 24)).isNull());
    }

    // Twenty icons of one large picture: one decode, at the size shown, and
    // each icon holds only that.
    TEST_F(IconImagesTest, iconsOfOnePictureShareOneDecodeAtTheSizeShown)
    {
        const QString file = dir.filePath(u"large.png"_s);
        ASSERT_TRUE(iconFilled(QSize(1600, 1600), Qt::blue).save(file));
        source = std::make_unique<OneFileIconSource>(file);
        auto *column = new QVBoxLayout(window.get());
        QList<CommonTargetIcon *> icons;
        for (int i = 0; i < 20; ++i) {
            // All twenty ask for the same address at the same size, which is what lets them share
            // one decode.
            icons.append(new CommonTargetIcon(source.get(), u"https://icons.example/large.png"_s, 24));
            column->addWidget(icons.last());
        }
        const auto images = [&icons] {
            // Collected anew for each poll, since an icon can change the widget it shows. The cast
            // gives null while that widget is not a CommonImage, so the predicate below tests the
            // pointer first.
            QList<CommonImage *> found;
            for (CommonTargetIcon *icon : std::as_const(icons))
                found.append(qobject_cast<CommonImage *>(icon->cacheWidget()->shown()));
            return found;
        };
        ASSERT_TRUE(TestWait::until([&] {
            const QList<CommonImage *> shown = images();
            return std::all_of(shown.cbegin(), shown.cend(),
                [](CommonImage *image) { return image && image->state() == CommonImage::State::ready; });
        }));

        EXPECT_EQ(source->iconDecoder.decodeCount(), 1);
        // The decode is made for device pixels: at a ratio of 1.5 an icon of 24 needs 36 pixels.
        const QSize pixels = (QSizeF(24, 24) * icons.first()->devicePixelRatioF()).toSize();
        for (CommonImage *image : images())
            EXPECT_EQ(image->image().size(), pixels);
    }

    // A picture past the pixel cap shows the default icon, as a broken one does.
    TEST_F(IconImagesTest, aPictureOverThePixelCapShowsThePlaceholder)
    {
        const QString file = dir.filePath(u"huge.png"_s);
        // 5000 × 5000 = 25,000,000 pixels, well above the 16,777,216 still accepted in the decode
        // test.
        ASSERT_TRUE(iconBlank(QSize(5000, 5000)).save(file));
        source = std::make_unique<OneFileIconSource>(file);
        auto *icon = new CommonTargetIcon(source.get(), u"https://icons.example/huge.png"_s, 24);
        (new QVBoxLayout(window.get()))->addWidget(icon);
        CommonImage *image = nullptr;
        // Waits for any state other than decoding, so that a success ends the wait too and the
        // checks below can tell the two apart.
        ASSERT_TRUE(TestWait::until([&] {
            image = qobject_cast<CommonImage *>(icon->cacheWidget()->shown());
            return image && image->state() != CommonImage::State::decoding;
        }));
        EXPECT_TRUE(image->hasError());
        EXPECT_TRUE(image->image().isNull());
        // The default icon is a child of the image widget, which itself stays in place after the
        // failure.
        EXPECT_NE(image->findChild<DefaultIconView *>(), nullptr);
    }

    // An SVG icon naming a local picture shows without it.
    TEST_F(IconImagesTest, anSvgIconNeverShowsALocalFile)
    {
        const QString file = dir.filePath(u"icon.svg"_s);
        ASSERT_TRUE(TestFiles::writeFile(file, iconSvgWithImage(secret)));
        source = std::make_unique<OneFileIconSource>(file);
        auto *icon = new CommonTargetIcon(source.get(), u"https://icons.example/icon.svg"_s, 32);
        (new QVBoxLayout(window.get()))->addWidget(icon);
        CommonImage *image = nullptr;
        ASSERT_TRUE(TestWait::until([&] {
            image = qobject_cast<CommonImage *>(icon->cacheWidget()->shown());
            return image && image->state() == CommonImage::State::ready;
        }));
        // The decoded image and the drawn icon are checked separately, so red is noticed whether
        // it comes from decoding or from painting.
        EXPECT_FALSE(iconHasRed(image->image()));
        EXPECT_FALSE(iconHasRed(icon->grab().toImage()));
    }
}
