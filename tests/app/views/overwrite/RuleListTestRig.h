#pragma once

#include <QStringList>
#include <QTemporaryDir>

#include "ActionHarness.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "database/Database.h"
#include "l10n/AppLocalizations.h"
#include "models/Rule.h"
#include "providers/StoredLists.h"

/// A window over the actions' harness on a real database, for the pages over
/// a stored rule list.
class RuleListTestRig : public WidgetTestSupport::WindowTest
{
protected:
    RuleListTestRig()
        : database(dir.filePath(QStringLiteral("database.sqlite")))
        , h(&database)
    {
        texts = AppLocalizations::load(Locale(QStringLiteral("en")));
    }

    static Rule testRule(qint64 id, const QString &line) { return *Rule::parse(line, RuleId(id)); }

    static QStringList ruleLines(const SharedList<Rule> &rules)
    {
        QStringList lines;
        for (const Rule &rule : *rules)
            lines.append(rule.rawValue());
        return lines;
    }

    /// The rules `provider` holds now.
    template <class P> [[nodiscard]] SharedList<Rule> storedRules(const P &provider) const
    {
        return h.container->read(provider).value().value_or(SharedList<Rule>());
    }

    /// Stores the rules in order (each new one goes in front; ids from 1000)
    /// and waits for them.
    template <class P> void seedRuleLines(const P &provider, const QStringList &lines)
    {
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            h.container->notifier(provider).put(testRule(1000 + i, lines.at(i)));
        ASSERT_TRUE(TestWait::until([&] { return ruleLines(storedRules(provider)) == lines; }))
            << ruleLines(storedRules(provider)).join(QStringLiteral(" | ")).toStdString();
    }

    QTemporaryDir dir;
    Database database;
    ActionHarness h;
    AppLocalizations texts = AppLocalizations::current();
};
