/*
 * Builds the outbound mode card once per language and card width and measures its laid-out option
 * labels. Each case loads a locale, makes a fresh window and container, gives the card a fixed
 * width and waits for layout before it reads any geometry. The loaded locale outlives a case, so
 * the teardown puts English back.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QVBoxLayout>

#include "DashboardTestSupport.h"
#include "Wait.h"
#include "views/dashboard/OutboundMode.h"
#include "widgets/ListItem.h"
#include "widgets/TooltipText.h"

using namespace Qt::StringLiterals;

namespace
{
    class DashboardLabelsTest : public DashboardFixture
    {
    protected:
        // Runs even when an ASSERT ends the test in the middle of a case, so a later test does not
        // inherit Russian or Chinese texts.
        void TearDown() override
        {
            DashboardFixture::TearDown();
            AppLocalizations::load(Locale(u"en"_s));
        }
    };

    struct LabelCase
    {
        const char *name;
        const char *locale;
        int cardWidth;
        /// Whether some label needs its second line.
        bool wraps;
    };

    // The routing card's option labels get the row's width, take a second
    // line where one is too short, and are cut nowhere at the card widths of
    // Home (a third of the content at 900 and 1040 wide, half at 1440).
    TEST_F(DashboardLabelsTest, RoutingOptionsFitTheirCardInEveryLanguage)
    {
        // Russian appears at two widths: at 210 some label wraps, at 258 none does, so the width
        // alone makes the difference.
        const LabelCase cases[] = {
            { "en_narrow", "en", 210, false },
            { "ru_narrow", "ru", 210, true },
            { "ru_1040", "ru", 258, false },
            { "ja_narrow", "ja", 210, false },
            { "zh_CN_narrow", "zh_CN", 210, false },
            { "zh_Hant_narrow", "zh_Hant", 210, false },
        };
        for (const LabelCase &c : cases) {
            SCOPED_TRACE(c.name);
            const std::optional<Locale> locale = Locale::fromSetting(QString::fromLatin1(c.locale));
            ASSERT_TRUE(locale.has_value());
            AppLocalizations::load(*locale);
            window = std::make_unique<QWidget>();
            window->resize(600, 400);
            window->show();
            build();
            // The card gets a copy of the services, so build() has to fill them first.
            auto *card = new OutboundMode(std::make_shared<const DashboardServices>(services));
            card->setFixedWidth(c.cardWidth);
            auto *layout = new QVBoxLayout(window.get());
            layout->addWidget(card, 0, Qt::AlignLeft | Qt::AlignTop);
            // A fixed width sets the minimum width too, so equality means the layout has applied
            // it.
            ASSERT_TRUE(TestWait::until([card] { return card->isVisible() && card->width() == card->minimumWidth(); }));
            bool wrapped = false;
            for (ListItem *item : card->items()) {
                auto *label = item->findChild<TooltipText *>(u"outboundModeLabel"_s);
                ASSERT_NE(label, nullptr);
                ASSERT_TRUE(TestWait::until([label] { return label->width() > 0; }));
                EXPECT_FALSE(label->isOverflowing()) << label->text().toStdString() << " in " << label->width();
                // Drawn inside its row and the card.
                const QRect inCard(label->mapTo(card, QPoint()), label->size());
                EXPECT_TRUE(card->rect().contains(inCard)) << label->text().toStdString();
                EXPECT_LE(label->mapTo(item, QPoint()).y() + label->height(), item->height());
                // The limit is one and a half line heights: with 16 pixel lines it is 24, which a
                // one-line label stays under and a two-line label of 32 passes.
                if (label->height() > QFontMetrics(label->font()).height() * 3 / 2)
                    wrapped = true;
            }
            EXPECT_EQ(wrapped, c.wraps);
            window.reset();
        }
    }
}
