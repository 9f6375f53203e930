/*
 * Keeps the set of chosen rule ids in the state container, not in the object, and derives the
 * list's highlighting and the action buttons from it. Clicks in the list and the select all button
 * both end in setSelection, which writes the stored value. The listener made in start() then hands
 * the new set to the list and swaps the buttons when the set turns empty or stops being empty.
 * Deleting, moving and storing rules go through the notifier that `rules` returns for the
 * container.
 */
#include "views/overwrite/RuleSelectionHeader.h"

#include <QAbstractButton>
#include <QPointer>
#include <QUuid>

#include <exception>

#include "actions/GlobalState.h"
#include "controls/Button.h"
#include "controls/IconButton.h"
#include "l10n/AppLocalizations.h"
#include "providers/RuntimeState.h"
#include "providers/StoredLists.h"
#include "views/overwrite/AddOrEditRuleDialog.h"
#include "views/overwrite/RuleListView.h"
#include "widgets/SmallButton.h"

using namespace Qt::StringLiterals;

namespace
{
    QSet<RuleId> selectedRuleIds(const Shared<QVariantList> &items)
    {
        QSet<RuleId> ids;
        ids.reserve(items->size());
        for (const QVariant &item : *items)
            ids.insert(RuleId(item.toLongLong()));
        return ids;
    }

    // The items come out in the hash order of the set, so the stored list carries no meaningful
    // order. Readers turn it back into a set.
    Shared<QVariantList> selectedRuleItems(const QSet<RuleId> &ids)
    {
        QVariantList items;
        items.reserve(ids.size());
        for (const RuleId id : ids)
            items.append(QVariant::fromValue(id.value()));
        return Shared<QVariantList>(std::move(items));
    }

}

// `list` is dereferenced for its name here, so it must not be null. The random UUID keeps two
// headers over lists of the same name from sharing a selection.
RuleSelectionHeader::RuleSelectionHeader(RuleListView *list, StateContainer *container, GlobalState *global,
    std::function<RuleListNotifier &(StateContainer &)> rules, QString buttonStem, QObject *parent)
    : QObject(parent)
    , m_list(list)
    , m_container(container)
    , m_global(global)
    , m_rules(std::move(rules))
    , m_buttonStem(std::move(buttonStem))
    , m_selectionKey(list->objectName() + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_list->onSelected = [this](RuleId id) { toggleSelected(id); };
    m_list->onMoved = [this](int from, int to) { moveRule(from, to); };
    m_list->onInfo = [this](const QString &message) {
        if (!m_global)
            return;
        const AppLocalizations l10n = AppLocalizations::current();
        QCoro::connect(m_global->ui().showMessage(l10n.tip(), message, l10n.confirm(), false), this,
            [](const std::optional<bool> &) {});
    };
}

void RuleSelectionHeader::start()
{
    // Firing at once runs the callback during start(), so placeActions has to be set before it for
    // the first buttons to be placed.
    m_subscription = m_container->listen(
        itemsProvider(m_selectionKey), this,
        [this](const Shared<QVariantList> &items) {
            const QSet<RuleId> ids = selectedRuleIds(items);
            m_list->setSelectedIds(ids);
            rebuildActions(!ids.isEmpty());
        },
        StateListen::fireImmediately);
}

RuleSelectionHeader::~RuleSelectionHeader() = default;

QSet<RuleId> RuleSelectionHeader::selection() const
{
    return selectedRuleIds(m_container->read(itemsProvider(m_selectionKey)));
}

void RuleSelectionHeader::setSelection(const QSet<RuleId> &ids)
{
    m_container->notifier(itemsProvider(m_selectionKey)).setValue(selectedRuleItems(ids));
}

void RuleSelectionHeader::toggleSelected(RuleId id)
{
    QSet<RuleId> ids = selection();
    // remove() returns false when the id was not in the set, which is the case where it has to be
    // added.
    if (!ids.remove(id))
        ids.insert(id);
    setSelection(ids);
}

void RuleSelectionHeader::selectAll()
{
    QSet<RuleId> all;
    const SharedList<Rule> rules = m_list->rules()->rules();
    all.reserve(rules->size());
    for (const Rule &rule : *rules)
        all.insert(rule.id);
    // With rules 1, 2 and 3, a selection of 1 and 2 grows to all three, and a selection of all
    // three becomes empty.
    setSelection(selection().contains(all) ? QSet<RuleId>() : all);
}

QCoro::Task<> RuleSelectionHeader::deleteSelected()
{
    if (!m_global)
        co_return;
    QPointer<RuleSelectionHeader> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    auto asking = m_global->ui().showMessage(texts.tip(), texts.deleteMultipTip(texts.rule()), texts.confirm(), true);
    const std::optional<bool> answer = co_await std::move(asking);
    // The header may be destroyed while the question is open. Only an explicit yes goes on; no
    // answer and a refusal both stop here.
    if (!self || answer != true)
        co_return;
    // Read after the answer, so a selection changed in the meantime is the one deleted.
    const QSet<RuleId> ids = self->selection();
    self->m_rules(*self->m_container).delAll(ids);
    self->setSelection({});
}

void RuleSelectionHeader::moveRule(int oldIndex, int newIndex)
{
    try {
        m_rules(*m_container).order(oldIndex, newIndex);
    } catch (const std::exception &error) {
        if (m_global)
            m_global->log(u"Moving a rule failed: "_s + QString::fromUtf8(error.what()), LogLevel::warning);
    }
}

QCoro::Task<> RuleSelectionHeader::openRuleDialog(std::optional<Rule> rule, std::function<qint64()> newId)
{
    if (!m_global)
        co_return;
    QPointer<RuleSelectionHeader> self(this);
    auto showing = m_global->showCommonDialog<Rule>(
        [rule, newId](QWidget *parent) { return new AddOrEditRuleDialog(rule, newId, parent); });
    const std::optional<Rule> result = co_await std::move(showing);
    if (!self || !result)
        co_return;
    try {
        // An edited rule comes back with its order key, so it keeps its place.
        self->m_rules(*self->m_container).put(*result);
    } catch (const std::exception &error) {
        self->m_global->log(u"Storing a rule failed: "_s + QString::fromUtf8(error.what()), LogLevel::warning);
    }
}

void RuleSelectionHeader::rebuildActions(bool selecting)
{
    // m_selecting starts without a value, which equals neither true nor false, so the first call
    // builds the buttons. Later calls that only change which rules are selected keep the existing
    // ones.
    if (m_selecting == selecting)
        return;
    m_selecting = selecting;
    const AppLocalizations texts = AppLocalizations::current();
    QList<QWidget *> actions;
    if (selecting) {
        auto *remove = new material::IconButton(material::Icon::delete_, material::IconButtonVariant::tonal);
        remove->setDensity(-2);
        remove->setObjectName(u"deleteSelected"_s + m_buttonStem + u"sButton"_s);
        remove->setToolTip(texts.delete_());
        connect(remove, &QAbstractButton::clicked, this, [this] { QCoro::connect(deleteSelected(), this, [] {}); });
        actions.append(remove);
        auto *all = smallButton(
            texts.selectAll(), material::ButtonVariant::filled, u"selectAll"_s + m_buttonStem + u"sButton"_s);
        // Queued: clearing the selection replaces this very button.
        connect(all, &QAbstractButton::clicked, this, &RuleSelectionHeader::selectAll, Qt::QueuedConnection);
        actions.append(all);
    } else {
        auto *add = smallButton(texts.add(), material::ButtonVariant::tonal, u"add"_s + m_buttonStem + u"Button"_s);
        // onAdd is looked up at the click, so it may be set after the button was made.
        connect(add, &QAbstractButton::clicked, this, [this] {
            if (onAdd)
                onAdd();
        });
        actions.append(add);
    }
    if (placeActions)
        placeActions(actions);
}
