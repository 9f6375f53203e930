#include "WidgetTestSupport.h"

#include "controls/Button.h"
#include "controls/Card.h"
#include "controls/Chip.h"
#include "controls/IconButton.h"
#include "gallery/GalleryWindow.h"
#include "overlays/OverlayHost.h"
#include "theme/Theme.h"

#include "Wait.h"

#include <QDir>
#include <QImage>
#include <QScrollArea>
#include <QToolTip>

using namespace Qt::StringLiterals;
using namespace material;

namespace
{
    QString artifactPath(const QString &name)
    {
        const QString dir = QString::fromUtf8(MELVORA_TEST_ARTIFACTS_DIR) + u"/look"_s;
        QDir().mkpath(dir);
        return dir + u'/' + name + u".png"_s;
    }

    template <typename W> W *findByText(QWidget *root, const QString &text)
    {
        for (W *w : root->findChildren<W *>()) {
            if (w->text() == text)
                return w;
        }
        return nullptr;
    }

    class GalleryLookTest : public WidgetTestSupport::WindowTest
    {
    protected:
        void SetUp() override
        {
            WindowTest::SetUp();
            gallery = std::make_unique<GalleryWindow>();
            gallery->show();
            auto *scroll = gallery->findChild<QScrollArea *>(u"galleryComponentsScrollArea"_s);
            ASSERT_TRUE(scroll);
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            const int contentHeight = scroll->widget()->sizeHint().height();
            gallery->resize(1360, 64 + contentHeight);
            ASSERT_TRUE(TestWait::until([&] { return gallery->height() == 64 + contentHeight; }));
        }

        void TearDown() override
        {
            gallery.reset();
            Theme::instance().setSettings({});
            WindowTest::TearDown();
        }

        /// The gallery around a widget, with room for whatever it draws outside.
        QImage crop(QWidget *w, int room = 16)
        {
            const QImage image = gallery->grab().toImage();
            const QRect r(w->mapTo(gallery.get(), QPoint(0, 0)), w->size());
            return image.copy(r.adjusted(-room, -room, room, room));
        }

        std::unique_ptr<GalleryWindow> gallery;
    };

    TEST_F(GalleryLookTest, focusedControlsShowTheirWholeRing)
    {
        QList<std::pair<QString, QWidget *>> targets {
            { u"button"_s, findByText<Button>(gallery.get(), u"Filled"_s) },
            { u"chip"_s, findByText<Chip>(gallery.get(), u"Add rule"_s) },
        };
        targets.append({ u"icon-button"_s, gallery->findChildren<IconButton *>().value(2) });
        int i = 0;
        for (Card *card : gallery->findChildren<Card *>()) {
            if (card->isClickable())
                targets.append({ u"card-%1"_s.arg(i++), card });
        }
        for (const auto &[name, w] : targets) {
            ASSERT_TRUE(w) << name.toStdString();
            w->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(TestWait::until([&] { return w->hasFocus(); }));
            crop(w).save(artifactPath(u"focus-"_s + name));
        }
    }

    TEST_F(GalleryLookTest, sectionsAndOverlays)
    {
        auto *elevatedButton = findByText<Button>(gallery.get(), u"Elevated"_s);
        ASSERT_TRUE(elevatedButton);
        crop(elevatedButton->parentWidget()->parentWidget(), 24).save(artifactPath(u"buttons"_s));
        auto *elevatedChip = findByText<Chip>(gallery.get(), u"Elevated"_s);
        ASSERT_TRUE(elevatedChip);
        crop(elevatedChip->parentWidget()->parentWidget(), 24).save(artifactPath(u"chips"_s));
        for (Card *card : gallery->findChildren<Card *>()) {
            if (card->isClickable()) {
                crop(card->parentWidget(), 24).save(artifactPath(u"cards"_s));
                break;
            }
        }

        auto *seed = gallery->findChild<IconButton *>(u"gallerySeedButton"_s);
        ASSERT_TRUE(seed);
        QToolTip::showText(seed->mapToGlobal(QPoint(0, seed->height() + 4)), seed->toolTip(), seed);
        QWidget *tip = nullptr;
        ASSERT_TRUE(TestWait::until([&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->inherits("QTipLabel") && w->isVisible())
                    tip = w;
            }
            return tip != nullptr;
        }));
        tip->grab().toImage().save(artifactPath(u"tooltip"_s));
        QToolTip::hideText();

        gallery->resize(1360, 900);
        gallery->openMenu();
        ASSERT_TRUE(OverlayHost::of(gallery.get())->topOverlay());
        const QImage image = gallery->grab().toImage();
        image.copy(QRect(image.width() - 320, 40, 320, 360)).save(artifactPath(u"menu"_s));

        gallery->resize(820, 900);
        ASSERT_TRUE(TestWait::until([&] { return gallery->width() == 820; }));
        gallery->grab().toImage().save(artifactPath(u"narrow"_s));
    }
}
