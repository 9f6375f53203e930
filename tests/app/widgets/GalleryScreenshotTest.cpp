/*
 * Draws each page the gallery names, once in light and once in dark, and saves every picture as a
 * PNG among the test artifacts. galleryShots() builds the pairs of page and brightness, the
 * instantiation at the end turns each pair into a named test, and the test body sets the theme,
 * builds the gallery, waits for its illustrations and grabs it. Theme and motion scale are global
 * state, so the fixture puts both back after each case.
 */
#include <QDir>
#include <QImage>
#include <QScrollArea>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include "TestPaths.h"
#include "Wait.h"
#include "gallery/WidgetsGallery.h"
#include "motion/Motion.h"
#include "theme/Theme.h"
#include "widgets/NullStatus.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace
{
    struct GalleryShot
    {
        QString page;
        material::Brightness brightness;
    };

    class WidgetsGalleryShotTest : public ::testing::TestWithParam<GalleryShot>
    {
    protected:
        // With durations scaled to zero no transition should be caught half way in the picture.
        void SetUp() override { material::Motion::setDurationScale(0.0); }
        void TearDown() override
        {
            material::Motion::setDurationScale(1.0);
            material::Theme::instance().setSettings({});
        }
    };

    TEST_P(WidgetsGalleryShotTest, rendersEachFamilyToAnArtifact)
    {
        const GalleryShot shot = GetParam();
        material::ThemeSettings settings;
        settings.brightness = shot.brightness;
        // The theme is set before the gallery is built, so its widgets start out in the right
        // brightness.
        material::Theme::instance().setSettings(settings);
        material::Theme::instance().applyToApplication();

        WidgetsGallery gallery;
        gallery.showPage(shot.page);
        gallery.resize(1100, 900);
        gallery.show();
        ASSERT_TRUE(TestWait::until([&] { return gallery.isVisible() && gallery.height() == 900; }));
        // The illustrations read their assets after they are built.
        ASSERT_TRUE(TestWait::until([&] {
            // Any state but loading ends the wait, and all_of is true for an empty list, so a page
            // without illustrations passes at once.
            const auto svgs = gallery.findChildren<ThemeAwareSvg *>();
            return std::all_of(svgs.cbegin(), svgs.cend(),
                [](const ThemeAwareSvg *svg) { return svg->state() != ThemeAwareSvg::State::loading; });
        }));
        const QImage image = gallery.grab().toImage();
        ASSERT_FALSE(image.isNull());
        const QString mode = shot.brightness == material::Brightness::dark ? u"dark"_s : u"light"_s;
        const QString path
            = QDir(QString::fromUtf8(MELVORA_TEST_ARTIFACTS_DIR)).filePath(u"widgets-%1-%2.png"_s.arg(shot.page, mode));
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        // The page is not blank: more than one colour on it.
        const QRgb first = image.pixel(image.width() / 2, image.height() / 2);
        bool varied = false;
        // Samples every seventh pixel in both directions against the centre one and stops at the
        // first difference.
        for (int y = 0; y < image.height() && !varied; y += 7) {
            for (int x = 0; x < image.width() && !varied; x += 7)
                varied = image.pixel(x, y) != first;
        }
        EXPECT_TRUE(varied);
    }

    std::vector<GalleryShot> galleryShots()
    {
        std::vector<GalleryShot> shots;
        for (const QString &page : WidgetsGallery::pageNames()) {
            shots.push_back({ page, material::Brightness::light });
            shots.push_back({ page, material::Brightness::dark });
        }
        return shots;
    }

    // The test name is the page name plus the mode, so page names must be unique and hold only
    // characters that GoogleTest accepts in a name.
    INSTANTIATE_TEST_SUITE_P(Pages, WidgetsGalleryShotTest, ::testing::ValuesIn(galleryShots()),
        [](const testing::TestParamInfo<GalleryShot> &shotInfo) {
            return shotInfo.param.page.toStdString()
                + (shotInfo.param.brightness == material::Brightness::dark ? "Dark" : "Light");
        });
}
