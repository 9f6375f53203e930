/*
 * Renders the gallery window in a chosen brightness and scene, saves the picture as a PNG and
 * checks a few colours in it. The parameter fixes the theme before the window is built, then the
 * test sizes the window, opens the scene's overlay and grabs the result. Motion and Theme hold
 * state shared by the whole process, so the fixture switches animation off beforehand and restores
 * both afterwards. The saved images are for people to look at; the assertions cover the background
 * colour and the presence of an overlay.
 */
#include "WidgetTestSupport.h"

#include "gallery/GalleryWindow.h"
#include "overlays/Notifier.h"
#include "overlays/OverlayHost.h"
#include "theme/Theme.h"

#include "Wait.h"

#include "TestPaths.h"
#include <QDir>
#include <QImage>
#include <QScrollArea>

using namespace Qt::StringLiterals;
using namespace material;

namespace
{
    enum class Scene
    {
        page,
        dialog,
        sheet,
        menu,
    };

    struct Shot
    {
        // Used in the PNG's file name and, with hyphens replaced, in the test's name.
        const char *name;
        Brightness brightness;
        Scene scene;
    };

    class GalleryScreenshotTest : public ::testing::TestWithParam<Shot>
    {
    protected:
        void SetUp() override { Motion::setDurationScale(0.0); }
        void TearDown() override
        {
            // Both settings outlive the test, so a leftover zero scale or dark theme would change
            // the tests that run after it in the same process.
            Motion::setDurationScale(1.0);
            Theme::instance().setSettings({});
        }
    };

    TEST_P(GalleryScreenshotTest, rendersTheGalleryToAnArtifact)
    {
        const Shot shot = GetParam();
        ThemeSettings settings;
        settings.brightness = shot.brightness;
        Theme::instance().setSettings(settings);
        Theme::instance().applyToApplication();

        GalleryWindow gallery;
        gallery.show();
        // Tall enough that every section is on the picture.
        auto *scroll = gallery.findChild<QScrollArea *>(u"galleryComponentsScrollArea"_s);
        ASSERT_TRUE(scroll);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const int contentHeight = scroll->widget()->sizeHint().height();
        gallery.resize(1360, 64 + contentHeight);
        // The resize may take effect later, so the height is polled before anything depends on it.
        ASSERT_TRUE(TestWait::until([&] { return gallery.height() == 64 + contentHeight; }));
        // Overlay scenes go back to an ordinary height, so the overlay isn't laid out in a window
        // as tall as all the content.
        if (shot.scene != Scene::page) {
            gallery.resize(1360, 900);
            ASSERT_TRUE(TestWait::until([&] { return gallery.height() == 900; }));
        }
        switch (shot.scene) {
        case Scene::page:
            break;
        case Scene::dialog:
            // Keeps the message from timing out before the grab; the picture then shows message
            // and dialog together.
            Notifier::of(&gallery)->setDefaultDuration(std::chrono::hours(1));
            gallery.notify();
            gallery.openDialog();
            break;
        case Scene::sheet:
            gallery.openSideSheet();
            break;
        case Scene::menu:
            gallery.openMenu();
            break;
        }
        if (shot.scene != Scene::page) {
            // Without this check a scene that failed to open would still save a picture, of the
            // bare page.
            ASSERT_TRUE(OverlayHost::of(&gallery)->topOverlay());
        }

        const QImage image = gallery.grab().toImage();
        const QString dir = QString::fromUtf8(MELVORA_TEST_ARTIFACTS_DIR);
        QDir().mkpath(dir);
        const QString path = dir + u"/gallery-"_s + QString::fromLatin1(shot.name) + u".png"_s;
        ASSERT_TRUE(image.save(path)) << path.toStdString();

        // The page behind the cards is the scheme's surface (dimmed under a dialog).
        const QColor corner = image.pixelColor(10, image.height() / 2);
        const QColor surface = Theme::instance().color(&ColorScheme::surface);
        // The menu leaves the page undimmed, so its corner must equal the surface colour exactly,
        // as on the plain page.
        if (shot.scene == Scene::page || shot.scene == Scene::menu) {
            EXPECT_EQ(corner.rgb(), surface.rgb());
        } else {
            EXPECT_LT(corner.lightness(), surface.lightness()) << "dimmed under the scrim";
        }
        // Compares two booleans: lightness runs from 0 to 255, and a surface below 128 must occur
        // exactly when the dark theme was asked for.
        EXPECT_EQ(shot.brightness == Brightness::dark, surface.lightness() < 128);
    }

    INSTANTIATE_TEST_SUITE_P(Themes, GalleryScreenshotTest,
        ::testing::Values(Shot { "light", Brightness::light, Scene::page },
            Shot { "dark", Brightness::dark, Scene::page }, Shot { "dialog-light", Brightness::light, Scene::dialog },
            Shot { "dialog-dark", Brightness::dark, Scene::dialog },
            Shot { "sheet-light", Brightness::light, Scene::sheet },
            Shot { "menu-dark", Brightness::dark, Scene::menu }),
        [](const ::testing::TestParamInfo<Shot> &testCase) {
            std::string name = testCase.param.name;
            // GoogleTest accepts just letters, digits and underscores here, so "dialog-light"
            // becomes "dialog_light" while the file keeps its hyphen.
            std::replace(name.begin(), name.end(), '-', '_');
            return name;
        });
}
