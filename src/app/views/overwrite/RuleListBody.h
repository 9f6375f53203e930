#pragma once

#include <QMargins>
#include <QWidget>

#include "models/Rule.h"
#include "models/Shared.h"

class QStackedLayout;
class RuleListView;

/// A rule list that gives way to an empty status while it holds no rules.
class RuleListBody final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RuleListBody)

public:
    /// Shows `list` inside `listMargins` (its side margins are its own), or `empty`.
    RuleListBody(RuleListView *list, QWidget *empty, const QMargins &listMargins, QWidget *parent = nullptr);

    /// Puts `rules` in the list and shows it, or the empty status when there are none.
    void setRules(SharedList<Rule> rules);

private:
    RuleListView *m_list;
    QWidget *m_listHost;
    QWidget *m_empty;
    QStackedLayout *m_stack;
};
