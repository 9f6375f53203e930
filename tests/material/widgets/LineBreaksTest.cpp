/*
 * Checks the line breaking that keeps a lone last character from being stranded, first as plain
 * functions and then inside a label. A table fixes what counts as alone; the same predicate then
 * judges the natural and the balanced breaks of one Chinese tip over a range of widths. The label
 * test repeats this through the widget's own font, height and shown lines. Both sweeps count the
 * widths that break badly, so they can't pass without having met one.
 */
#include "WidgetTestSupport.h"

#include "controls/TextLabel.h"
#include "theme/LineBreaks.h"
#include "theme/TypeScale.h"

using namespace Qt::StringLiterals;
using namespace material;

namespace
{
    // A tip in Traditional Chinese whose last sentence ends in one character
    // and its full stop at many widths.
    const QString tip = u"第一次用？點一下圓圈即可連線，毋須做別的設定。"_s;

    TEST(LineBreaks, oneCharacterAloneCountsPunctuationAndSpacesOut)
    {
        struct Case
        {
            const char *name;
            QStringList lines;
            bool alone;
        };
        // The last line decides: "定。" and " 「定」 " hold one character once punctuation and spaces
        // are left out, "設定。" holds two, and "？" holds none, which isn't alone either. A text of a
        // single line is never a bad break, however short.
        const Case cases[] = {
            { "one line never", { u"定"_s }, false },
            { "a character alone", { u"點一下圓圈即可連線，毋須做別的設"_s, u"定"_s }, true },
            { "a character and its full stop", { u"點一下圓圈即可連線，毋須做別的設"_s, u"定。"_s }, true },
            { "two characters and a full stop", { u"點一下圓圈即可連線，毋須做別的"_s, u"設定。"_s }, false },
            { "a Latin letter alone", { u"Sign in with"_s, u"a"_s }, true },
            { "a Latin word", { u"Sign in"_s, u"with"_s }, false },
            { "punctuation only", { u"第一次用"_s, u"？"_s }, false },
            { "a character between spaces and quotes", { u"第一次用"_s, u" 「定」 "_s }, true },
        };
        for (const Case &c : cases)
            EXPECT_EQ(LineBreaks::leavesOneAlone(c.lines), c.alone) << c.name;
    }

    TEST(LineBreaks, balancedLinesKeepTheirCountAndLeaveNoCharacterAlone)
    {
        const QFont font = TypeScale::font(TextStyle::bodySmall);
        int lonelyWidths = 0;
        // Small steps matter because the bad break appears at certain widths and is gone a few
        // pixels later.
        for (int width = 60; width <= 400; width += 3) {
            const QStringList natural = LineBreaks::lines(tip, font, width);
            const QStringList balanced = LineBreaks::balancedLines(tip, font, width);
            // Balancing may move breaks but not add a line, or a label would need more height than
            // was measured for it.
            EXPECT_EQ(balanced.size(), natural.size()) << width;
            // The tip has no spaces, so joining the lines with nothing between them must give back
            // the exact text.
            EXPECT_EQ(balanced.join(QString()), tip) << width;
            EXPECT_LE(LineBreaks::balancedWidth(tip, font, width), width);
            if (LineBreaks::leavesOneAlone(natural)) {
                ++lonelyWidths;
                EXPECT_FALSE(LineBreaks::leavesOneAlone(balanced))
                    << width << ": " << balanced.join(u'|').toStdString();
            } else {
                // Where the natural break is already good, balancing must leave it untouched.
                EXPECT_EQ(balanced, natural) << width;
            }
        }
        // The table above means something only if the tip does break badly.
        EXPECT_GT(lonelyWidths, 0);
    }

    class TextLabelLines : public WidgetTestSupport::WindowTest
    {
    };

    TEST_F(TextLabelLines, wrappedPlainTextLeavesNoCharacterAloneAndKeepsItsHeight)
    {
        auto *label = new TextLabel(tip, TextStyle::bodySmall, window.get());
        label->setWordWrap(true);
        label->show();
        // The natural breaks must be measured with the label's own font, or the widths picked out
        // below wouldn't be the ones where the label breaks badly.
        const QFont font = label->font();
        int checked = 0;
        for (int width = 80; width <= 400; width += 3) {
            if (!LineBreaks::leavesOneAlone(LineBreaks::lines(tip, font, width)))
                continue;
            ++checked;
            // Asked before the resize and again after it: a layout that relies on the first answer
            // must not find it changed.
            const int height = label->heightForWidth(width);
            label->resize(width, height);
            const QStringList shown = label->shownLines();
            EXPECT_FALSE(LineBreaks::leavesOneAlone(shown)) << width << ": " << shown.join(u'|').toStdString();
            EXPECT_EQ(shown.size(), LineBreaks::lines(tip, font, width).size()) << width;
            EXPECT_EQ(label->heightForWidth(width), height);
            // Grabbing makes the label paint, so the drawing path runs at these widths too.
            EXPECT_FALSE(label->grab().isNull());
        }
        EXPECT_GT(checked, 0);

        // Rich text and one-line labels are QLabel's own.
        label->setText(u"<b>"_s + tip + u"</b>"_s);
        // An empty list means the label isn't breaking the lines itself.
        EXPECT_TRUE(label->shownLines().isEmpty());
        label->setText(tip);
        label->setWordWrap(false);
        EXPECT_TRUE(label->shownLines().isEmpty());
    }
}
