// The landed screens in Simplified and Traditional Chinese at the smallest
// window people use: Home, the side bar, the proxies page and the tools page.
// Every label on screen must show its whole text, wrap only where a line has
// to break (never leaving one character alone on its last line) and end in an
// ellipsis where it was cut on purpose. The painted side bar must keep the
// brand's name and bring every item whole into view above its divider in the
// scripts that wrap differently (Chinese, Japanese, Russian). The windows are
// saved under the test artifacts (look-pages/).

#include <QLabel>
#include <QScopeGuard>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "JourneyClient.h"
#include "MainWindow.h"
#include "controls/TextLabel.h"
#include "enum/Enums.h"
#include "theme/LineBreaks.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr std::chrono::seconds languageWait { 30 };

    /// What a user would call broken in one label, or nothing.
    QString labelFault(const QLabel *label)
    {
        const QString text = label->text();
        if (text.isEmpty() || label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
            return {};
        const QRect box = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), 0);
        const QFontMetricsF metrics(label->font());
        const bool elided = text.contains(u'…');
        if (!label->wordWrap()) {
            qreal need = 0;
            for (const QString &line : text.split(u'\n'))
                need = std::max(need, metrics.horizontalAdvance(line));
            if (!elided && need > box.width() + 1)
                return u"cut without an ellipsis (needs %1, has %2)"_s.arg(qCeil(need)).arg(box.width());
            return {};
        }
        // Lay the text out as the label does to see where its lines break.
        QTextLayout layout(text, label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        qreal height = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(box.width());
            height += line.height();
            lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        if (!elided && height > label->contentsRect().height() + metrics.height() / 2)
            return u"cut below its last line (needs %1, has %2)"_s.arg(qCeil(height)).arg(label->height());
        // The toolkit's labels say where they break their lines themselves.
        if (const auto *own = qobject_cast<const material::TextLabel *>(label); own && !own->shownLines().isEmpty())
            lines = own->shownLines();
        if (material::LineBreaks::leavesOneAlone(lines))
            return u"one character alone on its last line (\"%1\")"_s.arg(lines.last());
        return {};
    }

    /// Every fault of the labels the user can see, one line each.
    QStringList visibleLabelFaults(QWidget *window)
    {
        QStringList faults;
        const QRect screen = window->rect();
        for (const QLabel *label : window->findChildren<QLabel *>()) {
            if (!label->isVisible() || label->visibleRegion().isEmpty())
                continue;
            const QRect onWindow(label->mapTo(window, QPoint(0, 0)), label->size());
            if (!onWindow.intersects(screen))
                continue;
            const QString fault = labelFault(label);
            if (!fault.isEmpty())
                faults << u"\"%1\" (%2): %3"_s.arg(label->text(), label->objectName(), fault);
        }
        return faults;
    }

    TEST(ChineseLookJourneys, landedScreensInBothChineseScriptsAt900x660)
    {
        JourneySteps steps("Chinese look");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        ASSERT_NE(ClientRuntimeProbe::container(client.runtime()), nullptr);
        const auto restore = qScopeGuard([&client] { client.setLanguage(std::nullopt); });
        client.window()->resize(QSize(900, 660));
        ASSERT_TRUE(TestWait::until([&] { return client.window()->size() == QSize(900, 660); }));

        const struct
        {
            PageLabel page;
            QString name;
        } pages[] = {
            { PageLabel::dashboard, u"home"_s },
            { PageLabel::proxies, u"proxies"_s },
            { PageLabel::tools, u"tools"_s },
        };
        for (const QString &language : { u"zh_CN"_s, u"zh_Hant"_s }) {
            JOURNEY_STEP(steps, language.toStdString());
            const QStringList before = client.sideBarItems();
            client.setLanguage(language);
            ASSERT_TRUE(TestWait::until([&] { return client.sideBarItems() != before; }, languageWait));
            for (const auto &page : pages) {
                JOURNEY_STEP(steps, QString(language + u' ' + page.name).toStdString());
                ASSERT_NO_FATAL_FAILURE(client.openPage(page.page));
                // A new language reloads the core's configuration: its groups come back.
                if (page.page == PageLabel::proxies) {
                    ASSERT_TRUE(TestWait::until([&] { return client.shown(u"proxiesTabBar"_s); }, languageWait));
                }
                QCoreApplication::processEvents();
                client.saveShot(u"look-pages"_s, u"%1-%2-900x660"_s.arg(page.name, language));
                const QStringList faults = visibleLabelFaults(client.window());
                EXPECT_TRUE(faults.isEmpty()) << language.toStdString() << " " << page.name.toStdString() << ":\n"
                                              << faults.join(u'\n').toStdString();
            }
        }
    }

    TEST(ChineseLookJourneys, paintedSideBarShowsEveryItemWholeAt900x660)
    {
        JourneySteps steps("side bar look");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        ASSERT_NE(ClientRuntimeProbe::container(client.runtime()), nullptr);
        const auto restore = qScopeGuard([&client] { client.setLanguage(std::nullopt); });
        client.window()->resize(QSize(900, 660));
        ASSERT_TRUE(TestWait::until([&] { return client.window()->size() == QSize(900, 660); }));

        for (const QString &language : { u"zh_CN"_s, u"zh_Hant"_s, u"ja"_s, u"ru"_s }) {
            JOURNEY_STEP(steps, language.toStdString());
            const QStringList before = client.sideBarItems();
            client.setLanguage(language);
            ASSERT_TRUE(TestWait::until([&] { return client.sideBarItems() != before; }, languageWait));
            const QStringList faults = client.sideBarFaults();
            client.saveShot(u"look-pages"_s, u"sidebar-%1-900x660"_s.arg(language));
            EXPECT_TRUE(faults.isEmpty()) << language.toStdString() << ":\n" << faults.join(u'\n').toStdString();
        }
    }
}
