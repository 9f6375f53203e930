// Screens of the client's own texts in every translated language, saved for review.

#include <gtest/gtest.h>

#include <QDir>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "CaseNames.h"
#include "TestPaths.h"
#include "l10n/AppLocalizations.h"
#include "l10n/L10nJoin.h"
#include "l10n/Messages.h"

using namespace Qt::StringLiterals;

namespace
{
    struct Script
    {
        // Becomes part of the saved picture's file name.
        const char *name;
        Locale locale;
        // The requested font; Qt substitutes another one when it is not installed.
        QString family;
    };

    // A side bar, a settings card and a dialog body, built from the accessors.
    std::unique_ptr<QWidget> buildScreen(const AppLocalizations &l, const QString &family)
    {
        // The window ends up as the parent of all the widgets built here, so the returned pointer
        // frees the whole screen.
        auto window = std::make_unique<QWidget>();
        QFont font(family);
        // Sizes in pixels do not depend on the screen's resolution, unlike point sizes.
        font.setPixelSize(15);
        window->setFont(font);
        window->setStyleSheet(
            u"QWidget { background: #fbf8fd; color: #1b1b21; }"
            "QListWidget { background: #efedf4; border: none; }"
            "QFrame#cardFrame { background: #ffffff; border-radius: 12px; }"
            "QPushButton { background: #4a5c92; color: white; border-radius: 16px; padding: 6px 18px; }"_s);
        auto *root = new QHBoxLayout(window.get());

        auto *nav = new QListWidget;
        nav->setObjectName(u"navListWidget"_s);
        nav->setFixedWidth(180);
        for (const QString &item :
            { l.mvNavHome(), l.mvNavLinesDesktop(), l.mvNavDetect(), l.mvNavShop(), l.mvNavSupport(), l.tools() })
            nav->addItem(item);
        nav->setCurrentRow(0);
        root->addWidget(nav);

        auto *column = new QVBoxLayout;
        // Word wrap lets a long translation break into lines instead of widening the column.
        const auto addLabel = [&](const QString &text, int pixelSize, bool bold = false) {
            auto *label = new QLabel(text);
            QFont f = label->font();
            f.setPixelSize(pixelSize);
            f.setBold(bold);
            label->setFont(f);
            label->setWordWrap(true);
            column->addWidget(label);
            return label;
        };
        addLabel(l.mvAboutTagline(), 20, true);
        addLabel(
            l.mvMelvoraInControlWith(l.mvConnModeEnhanced()) + u"   "_s + l.mvTapToDisconnectWith(u"01:23:45"_s), 15);

        auto *card = new QFrame;
        card->setObjectName(u"cardFrame"_s);
        auto *cardLayout = new QVBoxLayout(card);
        for (const QString &line :
            QStringList { l.mvConnModeTitle(), l.mvConnModeEnhancedRec() + u" — "_s + l.mvConnModeEnhancedDesc(),
                l.mvConnModeCompat() + u" — "_s + l.mvConnModeCompatDesc(), l.mvQuickSettingsTip() }) {
            auto *label = new QLabel(line);
            label->setWordWrap(true);
            cardLayout->addWidget(label);
        }
        column->addWidget(card);

        addLabel(l.mvSwitchedToGlobal(), 18, true);
        // The dialog text is stored as four messages; joining them shows how the parts read as
        // one.
        addLabel(l10nJoin({ l.mvGlobalModeDialog1(), l.mvGlobalModeDialog2(), l.mvGlobalModeDialog3(),
                     l.mvGlobalModeDialog4() }),
            15);
        addLabel(l10nJoin({ l.mvAllowLoginItemHint(), l.mvAllowLoginItemHint2() }), 15);
        addLabel(l.mvTourStepOf(2, 5) + u" · "_s + l.mvOnlineDevicesWith(2, 5) + u" · "_s + l.daysAgo(3) + u" · "_s
                + l.mvLocalPortNum(17890),
            15);
        auto *button = new QPushButton(l.mvUpdateSubscription());
        // The left alignment keeps the button at its own width instead of the full column's.
        column->addWidget(button, 0, Qt::AlignLeft);
        // Takes up the spare height, so the content stays at the top.
        column->addStretch();
        // Only here do the column's widgets get the window as their parent. The stretch of 1 hands
        // the column the width left beside the 180 pixel side bar.
        root->addLayout(column, 1);
        window->resize(980, 720);
        return window;
    }

    class CatalogScreenshot : public ::testing::TestWithParam<Script>
    {
    protected:
        // The loaded messages outlive a test, so they are reset to keep this language out of the
        // next one.
        void TearDown() override { Messages::resetForTesting(); }
    };

    TEST_P(CatalogScreenshot, RendersTheCatalogTexts)
    {
        // Starts from a known state even when an earlier test has left messages loaded.
        Messages::resetForTesting();
        const AppLocalizations l = AppLocalizations::load(GetParam().locale);
        const auto window = buildScreen(l, GetParam().family);
        window->show();
        const QImage image = window->grab().toImage();
        // Reading pixels or saving makes no sense without a picture, so the case ends here.
        ASSERT_FALSE(image.isNull());

        // Text was drawn: a fair share of the pixels is dark.
        int dark = 0;
        // Every second pixel in both directions is enough: 980 by 720 gives 490 * 360 = 176400
        // samples, of which more than 2000 must be dark.
        for (int y = 0; y < image.height(); y += 2) {
            // Lightness is the mean of the largest and smallest colour channel. The text colour
            // #1b1b21 gives (27 + 33) / 2 = 30 and counts, while the button fill #4a5c92 gives (74
            // + 146) / 2 = 110 and does not, so plain surfaces cannot pass for text.
            for (int x = 0; x < image.width(); x += 2)
                dark += image.pixelColor(x, y).lightness() < 100 ? 1 : 0;
        }
        EXPECT_GT(dark, 2000);

        const QString dir = QString::fromUtf8(MELVORA_TEST_ARTIFACTS_DIR);
        // save() does not create folders, and mkpath accepts one that already exists.
        QDir().mkpath(dir);
        const QString path = dir + u"/l10n-"_s + QString::fromLatin1(GetParam().name) + u".png"_s;
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }

    // Simplified Chinese is chosen by country and Traditional by script, so the two fill different
    // arguments of Locale. Chinese and Japanese share code points whose shapes differ by region,
    // hence a font variant for each.
    INSTANTIATE_TEST_SUITE_P(Languages, CatalogScreenshot,
        ::testing::Values(Script { "zh_CN", Locale(u"zh"_s, {}, u"CN"_s), u"Noto Sans CJK SC"_s },
            Script { "zh_Hant", Locale(u"zh"_s, u"Hant"_s), u"Noto Sans CJK TC"_s },
            Script { "ja", Locale(u"ja"_s), u"Noto Sans CJK JP"_s }, Script { "ru", Locale(u"ru"_s), u"Noto Sans"_s }),
        CaseName());
}
