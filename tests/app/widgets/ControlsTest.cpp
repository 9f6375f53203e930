/*
 * Drives small app controls in a test window and checks their sizes, states and callbacks.
 * Callbacks count into local variables, so a test can tell a missing call from a repeated one.
 * Changes that take time are polled with TestWait::until, while direct effects of a click or an
 * emitted signal are checked on the next line. Controls that depend on an ancestor, such as the
 * floating button, are placed into it before their state is read.
 */
#include "AppWidgetTest.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Wait.h"
#include "controls/Chip.h"
#include "widgets/CommonCard.h"
#include "widgets/CommonChip.h"
#include "widgets/CommonScaffold.h"
#include "widgets/LayoutClear.h"
#include "widgets/Scopes.h"
#include "widgets/SmallControls.h"

using namespace Qt::StringLiterals;

namespace
{
    class ControlsTest : public AppWidgetTest
    {
    };

    // The point count runs up and down over a period of 2: 3 at phase 0, 9 at phase 1 and 3 again
    // at phase 2. Both half-way phases give 6, so the way back mirrors the way out.
    TEST_F(ControlsTest, loadingIndicatorIs32InAnUnconstrainedParentAndMorphsBetween3And9Points)
    {
        CommonCircleLoading loading;
        loading.adjustSize();
        EXPECT_EQ(loading.size(), QSize(32, 32));
        loading.resize(80, 40);
        // The shorter side decides, so 80 × 40 gives a side of 40.
        EXPECT_EQ(loading.side(), 40);
        EXPECT_DOUBLE_EQ(CommonCircleLoading::pointsAt(0), 3.0);
        EXPECT_DOUBLE_EQ(CommonCircleLoading::pointsAt(1), 9.0);
        EXPECT_DOUBLE_EQ(CommonCircleLoading::pointsAt(2), 3.0);
        EXPECT_NEAR(CommonCircleLoading::pointsAt(0.5), 6.0, 1e-6);
        EXPECT_NEAR(CommonCircleLoading::pointsAt(1.5), 6.0, 1e-6);
        // Eased: slow at the ends.
        EXPECT_LT(CommonCircleLoading::pointsAt(0.1) - 3.0, 0.6);
    }

    TEST_F(ControlsTest, fabFoldsItsLabelWhileTheScaffoldCollapsesIt)
    {
        auto *layout = new QVBoxLayout(window.get());
        auto *provider = new CommonScaffoldFabExtendedProvider;
        layout->addWidget(provider);
        int presses = 0;
        auto *fab = new CommonFloatingActionButton(material::Icon::add, u"Add profile"_s, [&presses] { ++presses; });
        // The button is never handed the provider itself; it takes its extended state from being
        // placed inside it.
        provider->setChild(fab);
        EXPECT_TRUE(fab->isExtended());
        // Kept as the reference for unfolding, which must come back to exactly this width.
        const int extendedWidth = fab->sizeHint().width();
        EXPECT_GT(extendedWidth, 56 + 8);
        EXPECT_EQ(fab->sizeHint().height(), 56);

        provider->setFabExtended(false);
        EXPECT_FALSE(fab->isExtended());
        ASSERT_TRUE(TestWait::until([&] { return fab->labelWidth() == 0; }));
        // With the label at width 0 the button is as wide as it is high, 56 × 56. The label fades
        // to 0.4, not to 0, since it is clipped away by then.
        EXPECT_EQ(fab->sizeHint().width(), 56);
        EXPECT_DOUBLE_EQ(fab->labelOpacity(), 0.4);

        provider->setFabExtended(true);
        ASSERT_TRUE(TestWait::until([&] { return fab->sizeHint().width() == extendedWidth; }));
        EXPECT_DOUBLE_EQ(fab->labelOpacity(), 1.0);
        fab->click();
        EXPECT_EQ(presses, 1);
    }

    TEST_F(ControlsTest, fabAnimatesItsWidthWithAnOvershoot)
    {
        // Runs the animation at its full duration, so there is an intermediate width for the
        // polling below to catch.
        material::Motion::setDurationScale(1.0);
        auto *layout = new QVBoxLayout(window.get());
        auto *provider = new CommonScaffoldFabExtendedProvider;
        layout->addWidget(provider);
        auto *fab = new CommonFloatingActionButton(material::Icon::add, u"Add"_s, {});
        provider->setChild(fab);
        const qreal full = fab->labelWidth();
        provider->setFabExtended(false);
        // Half-way the label is on its way, and fading.
        ASSERT_TRUE(TestWait::until([&] { return fab->labelWidth() < full && fab->labelWidth() > 0; }));
        // Width and opacity are awaited together, because one of them may settle before the other.
        ASSERT_TRUE(TestWait::until([&] { return fab->labelWidth() == 0 && fab->labelOpacity() == 0.4; }));
    }

    // Without a provider above it nothing can fold the button, so it falls back to the extended
    // state.
    TEST_F(ControlsTest, fabOutsideAScaffoldIsAlwaysExtended)
    {
        CommonFloatingActionButton fab(material::Icon::add, u"Add"_s, {});
        EXPECT_TRUE(fab.isExtended());
    }

    TEST_F(ControlsTest, deleteChipReactsOnlyToItsDeleteIcon)
    {
        int deletes = 0;
        CommonChip chip(u"keyword"_s, ChipType::delete_, [&deletes] { ++deletes; });
        chip.chip()->click();
        EXPECT_EQ(deletes, 0);
        // Emitting the signal stands for a press on the delete icon. For this chip type the
        // callback hangs on that signal and a click on the body is ignored; for an action chip
        // below, the click itself runs the callback.
        Q_EMIT chip.chip()->removeRequested();
        EXPECT_EQ(deletes, 1);
        EXPECT_TRUE(chip.chip()->isRemovable());

        int taps = 0;
        CommonChip action(u"Select"_s, ChipType::action, [&taps] { ++taps; });
        EXPECT_FALSE(action.chip()->isRemovable());
        action.chip()->click();
        EXPECT_EQ(taps, 1);
    }

    // Emptying and deleting are two separate steps. Deleting at once would destroy the button
    // while its own clicked signal is still being delivered.
    TEST_F(ControlsTest, clearLayoutLaterEmptiesAtOnceAndDeletesOnceTheLoopIsBack)
    {
        auto *layout = new QVBoxLayout(window.get());
        auto *label = new QLabel(u"row"_s);
        auto *button = new QPushButton(u"clear"_s);
        layout->addWidget(label);
        // The spacing is a layout item without a widget, so the clearing must also cope with items
        // that have nothing to hide or delete.
        layout->addSpacing(8);
        layout->addWidget(button);
        // The button clears the layout it sits in, from its own signal.
        QObject::connect(button, &QPushButton::clicked, window.get(), [layout] { clearLayoutLater(layout); });
        const QPointer<QLabel> labelAlive(label);
        const QPointer<QPushButton> buttonAlive(button);

        button->click();
        EXPECT_EQ(layout->count(), 0);
        // The raw pointers are still valid here, because the deletion waits for the event loop,
        // which has not run since the click. The widgets must be hidden already: they keep their
        // parent and would otherwise stay visible without a layout.
        for (QWidget *widget : { static_cast<QWidget *>(label), static_cast<QWidget *>(button) }) {
            EXPECT_TRUE(widget->isHidden());
            EXPECT_EQ(widget->parentWidget(), window.get());
        }
        // QPointer turns null when its object is destroyed, which makes the deferred deletion
        // observable.
        EXPECT_TRUE(TestWait::until([&] { return labelAlive.isNull() && buttonAlive.isNull(); }));
        EXPECT_EQ(layout->count(), 0);
    }

    TEST_F(ControlsTest, moreActionButtonIsAPlainRoundedCardWithAChevron)
    {
        auto *layout = new QVBoxLayout(window.get());
        int presses = 0;
        auto *button = new MoreActionButton(u"Providers"_s, [&presses] { ++presses; });
        layout->addWidget(button);
        auto *card = button->findChild<CommonCard *>();
        ASSERT_TRUE(card);
        EXPECT_EQ(card->options().type, CommonCardType::plain);
        EXPECT_EQ(card->options().radius, 18);
        EXPECT_EQ(button->layout()->contentsMargins(), QMargins(16, 4, 16, 4));
        EXPECT_TRUE(button->findChild<QWidget *>(u"moreActionChevron"_s));
        // The press comes from the surface inside the card, so emitting its signal runs the whole
        // chain to the callback.
        Q_EMIT card->surface()->clicked();
        EXPECT_EQ(presses, 1);

        // A trailing widget passed by the caller replaces the default chevron instead of joining
        // it.
        MoreActionButton custom(u"Other"_s, {}, new QLabel(u"3"_s));
        EXPECT_FALSE(custom.findChild<QWidget *>(u"moreActionChevron"_s));
    }
}
