// The landed screens in Simplified and Traditional Chinese at the smallest
// window people use: Home, the side bar, the proxies page and the tools page.
// Every label on screen must show its whole text, wrap only where a line has
// to break (never leaving one character alone on its last line) and end in an
// ellipsis where it was cut on purpose. The windows are saved under the test
// artifacts (look-pages/).

#include <QLabel>
#include <QScopeGuard>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "JourneyClient.h"
#include "MainWindow.h"
#include "enum/Enums.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr std::chrono::seconds languageWait { 30 };

    bool isPunctuation(QChar c)
    {
        switch (c.category()) {
        case QChar::Punctuation_Connector:
        case QChar::Punctuation_Dash:
        case QChar::Punctuation_Open:
        case QChar::Punctuation_Close:
        case QChar::Punctuation_InitialQuote:
        case QChar::Punctuation_FinalQuote:
        case QChar::Punctuation_Other:
            return true;
        default:
            return false;
        }
    }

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
        QList<QTextLine> lines;
        qreal height = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(box.width());
            height += line.height();
            lines.append(line);
        }
        layout.endLayout();
        if (!elided && height > label->contentsRect().height() + metrics.height() / 2)
            return u"cut below its last line (needs %1, has %2)"_s.arg(qCeil(height)).arg(label->height());
        if (lines.size() > 1) {
            const QTextLine last = lines.last();
            const QString tail = text.mid(last.textStart(), last.textLength()).trimmed();
            if (tail.size() == 1 && !isPunctuation(tail.front()))
                return u"one character alone on its last line"_s;
        }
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
        StateContainer *container = ClientRuntimeProbe::container(client.runtime());
        ASSERT_NE(container, nullptr);
        const auto restore = qScopeGuard([container] {
            container->notifier(appSettingProvider).update([](AppSettingProps props) {
                props.locale = std::nullopt;
                return props;
            });
        });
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
            container->notifier(appSettingProvider).update([language](AppSettingProps props) {
                props.locale = language;
                return props;
            });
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
}
