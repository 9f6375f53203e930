/*
 * Renders the widget gallery with one overlay or editor page open and saves a picture for each
 * kind in light and dark. Each run sets the theme, builds the gallery, opens what the parameter
 * names, waits until it is up and then grabs the window. The test proves that this works and that
 * a file is written; it does not compare pixels.
 */
#include <QAbstractButton>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include "TestPaths.h"
#include "Wait.h"
#include "gallery/SheetsGallery.h"
#include "gallery/WidgetsGallery.h"
#include "motion/Motion.h"
#include "overlays/Overlay.h"
#include "overlays/OverlayHost.h"
#include "theme/Theme.h"
#include "widgets/CommonPopup.h"
#include "widgets/ListItem.h"

using namespace Qt::StringLiterals;

namespace
{
    struct OverlayShot
    {
        // Chooses what to open and also becomes part of the file name and the test name.
        QString what;
        material::Brightness brightness;
    };

    class SheetsGalleryShotTest : public ::testing::TestWithParam<OverlayShot>
    {
    protected:
        // A scale of 0 takes the time out of the animations, so the picture shows the end state
        // and not a frame in between.
        void SetUp() override { material::Motion::setDurationScale(0.0); }
        void TearDown() override
        {
            // The scale and the theme are shared by the whole process, so they are put back for
            // the tests that run later.
            material::Motion::setDurationScale(1.0);
            material::Theme::instance().setSettings({});
        }
    };

    TEST_P(SheetsGalleryShotTest, rendersEachOverlayOverTheGallery)
    {
        const OverlayShot shot = GetParam();
        material::ThemeSettings settings;
        settings.brightness = shot.brightness;
        material::Theme::instance().setSettings(settings);
        material::Theme::instance().applyToApplication();

        WidgetsGallery gallery;
        gallery.showPage(shot.what == u"popup" ? u"overlays"_s : u"lists"_s);
        gallery.resize(1100, 760);
        gallery.show();
        ASSERT_TRUE(TestWait::until([&] { return gallery.isVisible() && gallery.height() == 760; }));
        if (shot.what == u"editor") {
            // The open delegate pushes the editor page inside the phone frame.
            ListItem *opener = nullptr;
            // The search also returns items on gallery pages that are not showing, hence the
            // visibility check. The first visible item with an open delegate is used.
            for (auto *item : gallery.findChildren<ListItem *>()) {
                if (!opener && item->isVisible() && dynamic_cast<const OpenDelegate *>(item->delegate()))
                    opener = item;
            }
            ASSERT_NE(opener, nullptr);
            opener->tile()->click();
            ASSERT_TRUE(TestWait::until([&] {
                auto *page = gallery.findChild<QWidget *>(u"listInputPage"_s);
                return page && page->isVisible();
            }));
        } else {
            openSheetsGalleryOverlay(&gallery, shot.what);
            // The host may be missing until something has been opened, so each pointer is checked
            // before the state is read.
            ASSERT_TRUE(TestWait::until([&] {
                material::OverlayHost *host = material::OverlayHost::of(&gallery);
                return host && host->topOverlay() && host->topOverlay()->state() == material::Overlay::State::open;
            }));
        }
        const QImage image = gallery.grab().toImage();
        ASSERT_FALSE(image.isNull());
        const QString mode = shot.brightness == material::Brightness::dark ? u"dark"_s : u"light"_s;
        const QString path = QDir(QString::fromUtf8(MELVORA_TEST_ARTIFACTS_DIR))
                                 .filePath(u"widgets2a-%1-%2.png"_s.arg(shot.what, mode));
        // Saving fails if the target directory does not exist. A dark popup, for example, goes to
        // widgets2a-popup-dark.png.
        ASSERT_TRUE(image.save(path)) << path.toStdString();
    }

    // Seven kinds in two modes make 14 shots.
    std::vector<OverlayShot> overlayShots()
    {
        std::vector<OverlayShot> shots;
        for (const QString &what :
            { u"sideSheet"_s, u"bottomSheet"_s, u"dialog"_s, u"options"_s, u"input"_s, u"popup"_s, u"editor"_s }) {
            shots.push_back({ what, material::Brightness::light });
            shots.push_back({ what, material::Brightness::dark });
        }
        return shots;
    }

    INSTANTIATE_TEST_SUITE_P(Overlays, SheetsGalleryShotTest, ::testing::ValuesIn(overlayShots()),
        [](const testing::TestParamInfo<OverlayShot> &shotInfo) {
            // Gives names such as popupDark. GoogleTest wants them unique and without characters
            // like hyphens, so the mode is simply appended.
            return shotInfo.param.what.toStdString()
                + (shotInfo.param.brightness == material::Brightness::dark ? "Dark" : "Light");
        });
}
