/*
 * Switches a stacked layout between a rule list and an empty-state widget each time rules are set.
 */
#include "views/overwrite/RuleListBody.h"

#include <QStackedLayout>
#include <QVBoxLayout>

#include "views/overwrite/RuleListView.h"

RuleListBody::RuleListBody(RuleListView *list, QWidget *empty, const QMargins &listMargins, QWidget *parent)
    : QWidget(parent)
    , m_list(list)
    , m_listHost(new QWidget)
    , m_empty(empty)
    , m_stack(new QStackedLayout(this))
{
    auto *listColumn = new QVBoxLayout(m_listHost);
    listColumn->setContentsMargins(listMargins);
    listColumn->addWidget(m_list);
    m_stack->addWidget(m_listHost);
    m_stack->addWidget(m_empty);
}

void RuleListBody::setRules(SharedList<Rule> rules)
{
    // Read before the move below, after which `rules` can no longer be relied on. An empty list is
    // passed on too, so old rows are dropped.
    const bool none = rules.isEmpty();
    m_list->setRules(std::move(rules));
    m_stack->setCurrentWidget(none ? m_empty : m_listHost);
}
