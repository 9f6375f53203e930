/*
 * Opens the component gallery and judges it by widget geometry, resolved fonts and pixels of
 * grabbed images, saving crops as PNG files along the way. The fixture makes the window tall
 * enough for the whole scrolled content, so one grab holds every section and widget rectangles can
 * be used as pixel positions. Widgets are found by their visible text or object name, which ties
 * these cases to the gallery's wording. Theme is shared by the whole process, so the fixture puts
 * its settings back after each case. The closing hover case does without the fixture and the
 * gallery and builds a scrolling window of its own.
 */
#include "WidgetTestSupport.h"

#include "controls/Button.h"
#include "controls/Card.h"
#include "controls/Chip.h"
#include "controls/IconButton.h"
#include "controls/Ink.h"
#include "controls/TextLabel.h"
#include "gallery/GalleryWindow.h"
#include "overlays/OverlayHost.h"
#include "overlays/OverlaySurface.h"
#include "overlays/PopupMenu.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"

#include "Wait.h"

#include "TestPaths.h"
#include <QAbstractButton>
#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace Qt::StringLiterals;
using namespace material;

namespace
{
    // Turns a bare name such as "weights" into look/weights.png below the artifacts directory.
    // mkpath() creates missing parents and also succeeds when the directory exists, so callers
    // need no preparation. No check here reads the images back.
    QString artifactPath(const QString &name)
    {
        const QString dir = QString::fromUtf8(MELVORA_TEST_ARTIFACTS_DIR) + u"/look"_s;
        QDir().mkpath(dir);
        return dir + u'/' + name + u".png"_s;
    }

    // Returns the first exact match, or null if there is none, so callers assert before use. The
    // type is part of the search: "Elevated" is the text of both a Button and a Chip, and W
    // decides which one is meant.
    template <typename W> W *findByText(QWidget *root, const QString &text)
    {
        for (W *w : root->findChildren<W *>()) {
            if (w->text() == text)
                return w;
        }
        return nullptr;
    }

    /// Colours equal but for antialiasing noise.
    bool near(QRgb a, QRgb b, int tolerance = 6)
    {
        // Every channel has to be within the tolerance by itself, and alpha is not compared. With
        // the default of 6, a red of 100 matches 94 to 106.
        return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
            && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
    }

    class GalleryLookTest : public WidgetTestSupport::WindowTest
    {
    protected:
        void SetUp() override
        {
            WindowTest::SetUp();
            gallery = std::make_unique<GalleryWindow>();
            gallery->show();
            gallery->activateWindow();
            // Widgets get keyboard focus only in an active window, so the focus case depends on
            // this wait. A failed assertion in SetUp() skips the test body, but TearDown() still
            // runs.
            ASSERT_TRUE(QTest::qWaitForWindowActive(gallery.get()));
            scroll = gallery->findChild<QScrollArea *>(u"galleryComponentsScrollArea"_s);
            ASSERT_TRUE(scroll);
            // With the bar off, the viewport keeps its full width. The height then becomes the
            // content's own plus 64 px for what lies outside it: content of 2000 px gives a window
            // of 2064. The resize may take effect later, hence the wait.
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            const int contentHeight = scroll->widget()->sizeHint().height();
            gallery->resize(1360, 64 + contentHeight);
            ASSERT_TRUE(TestWait::until([&] { return gallery->height() == 64 + contentHeight; }));
        }

        void TearDown() override
        {
            // The gallery goes first, so it is no longer there when the theme changes. The reset
            // undoes the seed and variant that the menu case sets, which would otherwise leak into
            // later tests.
            gallery.reset();
            Theme::instance().setSettings({});
            WindowTest::TearDown();
        }

        // The result is in the window's logical coordinates, which equal pixel positions in a
        // grabbed image only at a device pixel ratio of 1.
        QRect rectInGallery(const QWidget *w) const { return { w->mapTo(gallery.get(), QPoint(0, 0)), w->size() }; }

        /// The gallery around a widget, with room for whatever it draws outside.
        QImage crop(const QWidget *w, int room = 16) const
        {
            // Grabs the whole window, because grabbing the widget alone would cut off shadows and
            // focus rings painted outside its rectangle. Where the margin passes the window's
            // edge, copy() fills in zero pixels.
            return gallery->grab().toImage().copy(rectInGallery(w).adjusted(-room, -room, room, room));
        }

        Card *clickableCard(const QString &title) const
        {
            for (Card *card : gallery->findChildren<Card *>()) {
                // The label search below goes through all descendants, so a plain card that
                // encloses the wanted one would match as well; skipping cards that are not
                // clickable rules it out.
                if (!card->isClickable())
                    continue;
                for (const TextLabel *label : card->findChildren<TextLabel *>()) {
                    if (label->text() == title)
                        return card;
                }
            }
            return nullptr;
        }

        std::unique_ptr<GalleryWindow> gallery;
        // Owned by the gallery: set in SetUp() and dangling once TearDown() has destroyed the
        // window.
        QScrollArea *scroll = nullptr;
    };

    TEST_F(GalleryLookTest, labelsAndTitlesDrawAtMediumWeight)
    {
        auto *button = findByText<Button>(gallery.get(), u"Filled"_s);
        auto *chip = findByText<Chip>(gallery.get(), u"Add rule"_s);
        auto *title = findByText<TextLabel>(gallery.get(), u"Buttons"_s);
        auto *body = findByText<TextLabel>(gallery.get(), u"Filled, tonal, outlined, elevated and text"_s);
        ASSERT_TRUE(button && chip && title && body);
        for (const QWidget *w : { static_cast<const QWidget *>(button), static_cast<const QWidget *>(chip),
                 static_cast<const QWidget *>(title) }) {
            // fontInfo() describes the font really in use, while font() would only repeat the
            // request. The style name confirms in addition that a face called Medium was found.
            EXPECT_EQ(w->fontInfo().weight(), QFont::Medium);
            EXPECT_EQ(w->fontInfo().styleName(), u"Medium"_s);
        }
        // The contrast to the three above: body text must stay at normal weight, so a Medium font
        // applied everywhere would fail.
        EXPECT_EQ(body->fontInfo().weight(), QFont::Normal);
        crop(title->parentWidget(), 0).save(artifactPath(u"weights"_s));
    }

    TEST_F(GalleryLookTest, focusedControlsShowTheirWholeRing)
    {
        const QRgb ring = Theme::instance().scheme().secondary;
        struct Target
        {
            QString name;
            QWidget *widget;
            QRect surface; ///< what the ring surrounds, in the widget
        };
        QList<Target> targets;
        auto *button = findByText<Button>(gallery.get(), u"Filled"_s);
        auto *chip = findByText<Chip>(gallery.get(), u"Add rule"_s);
        IconButton *iconButton = nullptr;
        for (IconButton *b : gallery->findChildren<IconButton *>()) {
            // There is no break, so the last filled, non-checkable icon button wins.
            if (b->variant() == IconButtonVariant::filled && !b->isCheckable())
                iconButton = b;
        }
        ASSERT_TRUE(button && chip && iconButton);
        targets.append({ u"button"_s, button, button->rect() });
        targets.append({ u"chip"_s, chip, chip->rect() });
        targets.append({ u"icon-button"_s, iconButton, iconButton->rect() });
        for (const QString &title : { u"Elevated"_s, u"Filled"_s, u"Outlined"_s }) {
            Card *card = clickableCard(title);
            ASSERT_TRUE(card) << title.toStdString();
            targets.append({ u"card-"_s + title.toLower(), card, card->rect() });
        }

        for (const auto &[name, w, surface] : targets) {
            SCOPED_TRACE(name.toStdString());
            // Takes the focus away from the previous target first, so each round starts from the
            // same state and sees a real change of focus.
            gallery->setFocus();
            // The ring is for keyboard users: the last input is a key.
            QTest::keyClick(gallery.get(), Qt::Key_Shift);
            w->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(TestWait::until([&] { return w->hasFocus(); }));
            const QImage image = gallery->grab().toImage();
            crop(w).save(artifactPath(u"focus-"_s + name));
            // The ring's 3 px line runs 2 to 5 px outside the surface on every side.
            const QRect r = surface.translated(w->mapTo(gallery.get(), QPoint(0, 0)));
            const QPoint centre = r.center();
            // The samples hit the middle of the line. With a left edge at 100, pixels 99 and 98
            // are the gap and 97 to 95 the line, so 96 is taken. right() and bottom() name the
            // last pixel inside, so the same distance of 4 holds on all four sides.
            const QPoint sides[] = { { r.left() - 4, centre.y() }, { r.right() + 4, centre.y() },
                { centre.x(), r.top() - 4 }, { centre.x(), r.bottom() + 4 } };
            for (const QPoint &p : sides)
                EXPECT_TRUE(near(image.pixel(p), ring))
                    << p.x() << "," << p.y() << " " << std::hex << image.pixel(p) << " ring " << ring;
            w->clearFocus();
            // A second grab is needed because the first image still shows the ring; one side is
            // enough to see it gone.
            const QImage cleared = gallery->grab().toImage();
            EXPECT_FALSE(near(cleared.pixel(sides[0]), ring)) << "the ring goes with the focus";
        }
    }

    TEST_F(GalleryLookTest, elevatedAndFlatControlsAlign)
    {
        const ColorScheme &s = Theme::instance().scheme();
        Card *elevated = clickableCard(u"Elevated"_s);
        Card *filled = clickableCard(u"Filled"_s);
        Card *outlined = clickableCard(u"Outlined"_s);
        ASSERT_TRUE(elevated && filled && outlined);
        const QRect e = rectInGallery(elevated);
        const QRect f = rectInGallery(filled);
        const QRect o = rectInGallery(outlined);
        EXPECT_EQ(e.top(), f.top());
        EXPECT_EQ(e.height(), f.height());
        // One pixel of slack, since a width shared by three cards need not divide evenly: 1000 px
        // would give 334, 333 and 333.
        EXPECT_NEAR(e.width(), f.width(), 1);
        EXPECT_NEAR(o.width(), f.width(), 1);

        auto *elevatedButton = findByText<Button>(gallery.get(), u"Elevated"_s);
        auto *filledButton = findByText<Button>(gallery.get(), u"Filled"_s);
        auto *textButton = findByText<Button>(gallery.get(), u"Text"_s);
        ASSERT_TRUE(elevatedButton && filledButton && textButton);
        const QRect eb = rectInGallery(elevatedButton);
        EXPECT_EQ(eb.left(), rectInGallery(filledButton).left()) << "both start their rows";
        EXPECT_EQ(eb.height(), rectInGallery(filledButton).height());
        EXPECT_EQ(eb.center().y(), rectInGallery(textButton).center().y()) << "one baseline in the row";

        crop(elevated->parentWidget(), 24).save(artifactPath(u"cards"_s));
        crop(elevatedButton->parentWidget()->parentWidget(), 24).save(artifactPath(u"buttons"_s));
        const QImage image = gallery->grab().toImage();
        // The containers reach the widgets' edges: no room kept inside for a shadow.
        EXPECT_TRUE(near(image.pixel(e.left() + 1, e.center().y()), s.surfaceContainerLow, 2));
        EXPECT_TRUE(near(image.pixel(e.right() - 1, e.center().y()), s.surfaceContainerLow, 2));
        EXPECT_TRUE(near(image.pixel(eb.left() + 1, eb.center().y()), s.surfaceContainerLow, 2));
        // The shadow falls outside, under the bottom edge.
        const QRgb below = image.pixel(e.center().x(), e.bottom() + 2);
        // The reference is taken 40 px below the card, away from its shadow. A lower qGray() means
        // darker, so the pixel 2 px below the edge must be darker than this one.
        const QRgb background = image.pixel(e.center().x(), e.bottom() + 40);
        EXPECT_LT(qGray(below), qGray(background));

        auto *chip = findByText<Chip>(gallery.get(), u"Elevated"_s);
        ASSERT_TRUE(chip);
        crop(chip->parentWidget()->parentWidget(), 24).save(artifactPath(u"chips"_s));
        const QRect c = rectInGallery(chip);
        // Serves as the unshadowed reference for the chip, 24 px below it, for the same
        // darker-than comparison underneath and at the side.
        const QRgb cardSurface = image.pixel(c.center().x(), c.bottom() + 24);
        EXPECT_LT(qGray(image.pixel(c.center().x(), c.bottom() + 2)), qGray(cardSurface)) << "shadow below";
        EXPECT_LT(qGray(image.pixel(c.right() + 1, c.center().y() + 2)), qGray(cardSurface)) << "shadow at the side";
    }

    TEST_F(GalleryLookTest, menusAreSquareCorneredAndMarkTheCurrentChoice)
    {
        gallery->resize(1360, 900);
        // Set before the menu opens, because the checked row is read straight afterwards. This
        // seed belongs to the row named Teal.
        Theme::instance().setSeed(0xFF00897B);
        gallery->openMenu();
        auto *menu = gallery->findChild<PopupMenu *>(u"gallerySeedMenu"_s);
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->surface()->maxRadius(), 4);
        QStringList checked;
        for (auto *row : menu->findChildren<QAbstractButton *>()) {
            if (row->isChecked())
                checked.append(row->text());
        }
        // Comparing the whole list also proves that no other row is checked.
        EXPECT_EQ(checked, QStringList { u"Teal"_s });
        const QImage image = gallery->grab().toImage();
        image.copy(QRect(image.width() - 320, 40, 320, 360)).save(artifactPath(u"menu"_s));
        menu->dismiss();
        // The first menu must have left the overlay host before the second opens, or the two would
        // overlap in time.
        ASSERT_TRUE(TestWait::until([&] { return !OverlayHost::of(gallery.get())->topOverlay(); }));

        gallery->openVariantMenu();
        auto *variants = gallery->findChild<PopupMenu *>(u"galleryVariantMenu"_s);
        ASSERT_TRUE(variants);
        QAbstractButton *vibrant = nullptr;
        checked.clear();
        for (auto *row : variants->findChildren<QAbstractButton *>()) {
            if (row->isChecked())
                checked.append(row->text());
            if (row->text() == u"Vibrant"_s)
                vibrant = row;
        }
        // Changing the seed above must not have touched the variant, so the default row is still
        // the checked one.
        EXPECT_EQ(checked, QStringList { u"Content"_s }) << "the default variant";
        ASSERT_TRUE(vibrant);
        vibrant->click();
        ASSERT_TRUE(TestWait::until([] { return Theme::instance().settings().variant == SchemeVariant::vibrant; }));
    }

    TEST_F(GalleryLookTest, sectionsReflowAndSwatchLabelsFit)
    {
        QWidget *columns = gallery->findChild<QWidget *>(u"gallerySectionColumns"_s);
        ASSERT_TRUE(columns);
        const auto visibleColumns = [&] {
            int n = 0;
            // Only direct children are columns; a recursive search would count their contents too.
            // isVisibleTo() asks about visibility relative to the container, so it does not depend
            // on whether the ancestors are shown.
            for (QWidget *column : columns->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                n += column->isVisibleTo(columns) ? 1 : 0;
            return n;
        };
        const QFont font = TypeScale::font(TextStyle::labelMedium);
        const QFontMetrics metrics(font);
        // Undoes the fixture's setting: at a height of 900 the content may need the bar, and the
        // width it takes must not push anything out sideways.
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        for (const auto &[width, expected] : { std::pair { 1360, 3 }, std::pair { 960, 2 }, std::pair { 560, 1 } }) {
            SCOPED_TRACE(width);
            gallery->resize(width, 900);
            ASSERT_TRUE(TestWait::until([&] { return gallery->width() == width && visibleColumns() == expected; }))
                << visibleColumns();
            // A maximum of 0 means that the content is no wider than the viewport. It is polled
            // because the layout may settle after the resize.
            ASSERT_TRUE(TestWait::until([&] { return scroll->horizontalScrollBar()->maximum() == 0; }))
                << "nothing sticks out sideways";
            const auto swatches = gallery->findChildren<QWidget *>(u"gallerySwatch"_s);
            ASSERT_EQ(swatches.size(), 9);
            for (const QWidget *swatch : swatches) {
                // The area left for the label after 10 px at the sides and 8 px above and below: a
                // swatch of 120 by 64 leaves 100 by 48. Wrapped text that needs more makes
                // boundingRect() grow beyond it, and contains() then fails.
                const QRect text = swatch->rect().adjusted(10, 8, -10, -8);
                const QRect needed = metrics.boundingRect(
                    text, Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, swatch->accessibleName());
                EXPECT_TRUE(text.contains(needed)) << swatch->accessibleName().toStdString();
            }
        }
        // Taken after the loop, so it shows the last width, 560 px with one column.
        gallery->grab().save(artifactPath(u"narrow"_s));
    }

    TEST_F(GalleryLookTest, toolTipUsesSmallBodyText)
    {
        auto *seed = gallery->findChild<IconButton *>(u"gallerySeedButton"_s);
        ASSERT_TRUE(seed);
        // Shown directly, which avoids hovering and waiting for the tooltip delay.
        QToolTip::showText(seed->mapToGlobal(QPoint(0, seed->height() + 4)), seed->toolTip(), seed);
        QWidget *tip = nullptr;
        // The assignment inside the condition keeps the widget that ended the wait, so the checks
        // below use the very tooltip that was found.
        ASSERT_TRUE(TestWait::until([&] { return (tip = WidgetTestSupport::shownToolTip()) != nullptr; }));
        EXPECT_EQ(tip->fontInfo().pixelSize(), 12);
        tip->grab().save(artifactPath(u"tooltip"_s));
        QToolTip::hideText();
    }

    TEST(HoverAfterScrollTest, wheelScrollingMovesTheHoverLayerWithThePointer)
    {
        // There is no fixture here, so the test sets the default theme and applies it to the
        // application itself.
        Theme::instance().setSettings({});
        Theme::instance().applyToApplication();
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *area = new QScrollArea;
        area->setWidgetResizable(true);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        // Without spacing or margins the rows touch, so after scrolling the pointer is over a
        // button and not in a gap.
        column->setSpacing(0);
        column->setContentsMargins(0, 0, 0, 0);
        QList<Button *> buttons;
        for (int i = 0; i < 40; ++i) {
            buttons.append(new Button(u"Row %1"_s.arg(i), ButtonVariant::text));
            column->addWidget(buttons.last());
        }
        area->setWidget(content);
        area->verticalScrollBar()->setSingleStep(40);
        layout->addWidget(area);
        window.resize(300, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        const auto hovered = [](Button *b) { return b->findChild<Ink *>()->isHovered(); };
        QWidget *viewport = area->viewport();
        // Kept in viewport coordinates: scrolling moves the buttons while this point stays put,
        // which is what brings another row under it.
        const QPoint pointer = buttons[1]->mapTo(viewport, buttons[1]->rect().center());
        QTest::mouseMove(viewport, pointer);
        ASSERT_TRUE(TestWait::until([&] { return hovered(buttons[1]); }));

        // One wheel notch downwards. At Qt's default of three lines per notch, the single step of
        // 40 set above makes that 120 px. No mouse move follows, so the hover has to be updated by
        // the scrolling itself.
        QWheelEvent wheel(QPointF(pointer), QPointF(viewport->mapToGlobal(pointer)), QPoint(), QPoint(0, -120),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        ASSERT_GT(area->verticalScrollBar()->value(), 0);
        Button *under = nullptr;
        for (Button *b : buttons) {
            if (b->rect().contains(b->mapFrom(viewport, pointer)))
                under = b;
        }
        ASSERT_TRUE(under);
        // If the same row were still under the pointer, the check below could not succeed and
        // would say nothing about the hover moving.
        ASSERT_NE(under, buttons[1]);
        EXPECT_TRUE(TestWait::until([&] { return !hovered(buttons[1]) && hovered(under); }));
        int stillHovered = 0;
        for (Button *b : buttons)
            stillHovered += hovered(b) ? 1 : 0;
        // Covers the rows in between as well: none that passed under the pointer may keep its
        // hover layer.
        EXPECT_EQ(stillHovered, 1);
    }
}
