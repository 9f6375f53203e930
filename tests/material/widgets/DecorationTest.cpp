#include "WidgetTestSupport.h"

#include "controls/Card.h"
#include "internal/Decoration.h"

#include "Wait.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace material;

namespace
{
    class DecorationTest : public WidgetTestSupport::WindowTest
    {
    };

    /// Where the card's shadow is drawn, in the window's coordinates, and where
    /// the card itself is.
    struct Placement
    {
        QRect shadow;
        QRect card;
    };

    Placement placementOf(Card *card, QWidget *window)
    {
        auto *decoration = card->findChild<Decoration *>();
        if (!decoration || !decoration->view() || !decoration->view()->isVisible())
            return { {}, QRect(card->mapTo(window, QPoint()), card->size()) };
        QWidget *view = decoration->view();
        return { QRect(view->mapTo(window, QPoint()), view->size()),
            QRect(card->mapTo(window, QPoint()), card->size()) };
    }

    // A raised card built inside parentless containers that are placed later
    // (the way pages build their content) keeps its shadow under it while the
    // content scrolls and lays out again.
    TEST_F(DecorationTest, shadowFollowsACardBuiltBeforeItsScrollArea)
    {
        // Built inside out: card, then its holder, then the scrolled column.
        auto *card = new Card(CardVariant::elevated);
        card->setFixedHeight(80);
        auto *holder = new QWidget;
        auto *holderLayout = new QVBoxLayout(holder);
        holderLayout->addWidget(card);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        auto *spacer = new QWidget;
        spacer->setFixedHeight(700);
        column->addWidget(spacer);
        column->addWidget(holder);
        column->addSpacing(500);
        auto *scroll = new QScrollArea(window.get());
        scroll->setWidgetResizable(true);
        scroll->setWidget(content);
        scroll->setGeometry(0, 0, 600, 500);
        scroll->show();
        ASSERT_TRUE(TestWait::until([&] { return card->isVisible(); }));

        // The shadow reaches further below than above; what must not change
        // is where it sits relative to the card.
        const Placement first = placementOf(card, window.get());
        ASSERT_FALSE(first.shadow.isNull());
        const QPoint reach = first.card.topLeft() - first.shadow.topLeft();
        ASSERT_TRUE(first.shadow.contains(first.card));
        for (const int offset : { 300, 700, 0, 550 }) {
            scroll->verticalScrollBar()->setValue(offset);
            QApplication::processEvents();
            const Placement placement = placementOf(card, window.get());
            EXPECT_EQ(placement.card.topLeft() - placement.shadow.topLeft(), reach) << "offset " << offset;
        }
        // A relayout that moves the card without scrolling.
        spacer->setFixedHeight(400);
        EXPECT_TRUE(TestWait::until([&] {
            const Placement placement = placementOf(card, window.get());
            return placement.card.topLeft() - placement.shadow.topLeft() == reach;
        }));
    }
}
