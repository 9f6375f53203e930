/*
 * Provides two pages for the member names of a proxy group, either its proxies or its providers:
 * one removes and reorders members and switches "include all", the other offers names to add. Both
 * read the group from the sheet scope and change it only through the scope's update(), while
 * subscriptions to the group and the profile's known names call rebuild() to derive the rows
 * again. A tapped name first goes into a pending list, which hides its row at once, and is written
 * to the group in a batch after a debounce delay. Leaving a page, or the scope running its
 * flusher, writes pending names without waiting.
 */
#include "views/profiles/overwrite/custom/GroupMemberViews.h"

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QUuid>
#include <QVBoxLayout>

#include <QCoroCore>

#include <chrono>

#include "actions/GlobalState.h"
#include "common/Debouncer.h"
#include "controls/Button.h"
#include "controls/IconButton.h"
#include "l10n/AppLocalizations.h"
#include "providers/OverrideEditorState.h"
#include "views/profiles/overwrite/custom/GroupNameListView.h"
#include "views/profiles/overwrite/custom/ProxyGroupSheetScope.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonCard.h"
#include "widgets/ListItem.h"
#include "widgets/NullStatus.h"
#include "widgets/SmallButton.h"

using namespace Qt::StringLiterals;

namespace
{
    const QString memberTargets = u"targets"_s;
    const QString memberGroups = u"groups"_s;
    const QString memberProxies = u"proxies"_s;

    // A list the group has never set reads as empty, so callers needn't tell the two apart.
    QStringList membersOf(const ProxyGroup &group, GroupMemberKind kind)
    {
        return (kind == GroupMemberKind::proxies ? group.proxies : group.use).value_or(QStringList());
    }

    // Works on its own copy of the group. The result always holds a set list, even when `members`
    // is empty.
    ProxyGroup withMembers(ProxyGroup group, GroupMemberKind kind, const QStringList &members)
    {
        (kind == GroupMemberKind::proxies ? group.proxies : group.use) = members;
        return group;
    }

    bool includeAllOf(const ProxyGroup &group, GroupMemberKind kind)
    {
        return (kind == GroupMemberKind::proxies ? group.includeAllProxies : group.includeAllProviders).value_or(false);
    }

    // A type from the map wins over the built-in names. Without one, "DIRECT" gives "direct", and
    // any other unknown name gives no subtitle.
    QString memberSubtitle(const TextMap &types, const QString &name)
    {
        if (types.contains(name))
            return types.value(name);
        if (name == "DIRECT"_L1 || name == "REJECT"_L1)
            return name.toLower();
        return {};
    }

    NameListEntry memberGap(int height)
    {
        NameListEntry entry;
        entry.kind = NameListEntry::Kind::gap;
        entry.height = height;
        return entry;
    }

    NameListEntry memberHeader(const QString &title)
    {
        NameListEntry entry;
        entry.kind = NameListEntry::Kind::header;
        entry.name = title;
        return entry;
    }

    /// Rows of one rounded group; names in `pending` are leaving and not shown.
    QList<NameListEntry> memberRows(const QStringList &names, const QStringList &pending, const QString &section,
        const std::function<void(NameListEntry &)> &fill)
    {
        // One pass: the rows left after the leaving ones form the rounded group.
        QList<NameListEntry> rows;
        const QSet<QString> hidden(pending.begin(), pending.end());
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (hidden.contains(names.at(i)))
                continue;
            NameListEntry entry;
            entry.name = names.at(i);
            entry.section = section;
            fill(entry);
            rows.append(std::move(entry));
        }
        // Positions need the final row count, so they wait for a second pass. With A, B, C and B
        // pending, A becomes 0 of 2 and C becomes 1 of 2, which keeps the rounded corners on the
        // visible ends.
        for (qsizetype i = 0; i < rows.size(); ++i)
            rows[i].position = itemPositionAt(i, rows.size());
        return rows;
    }

    // A fresh id for each page keeps the dismiss timers of two open pages apart in the shared
    // debouncer.
    QString memberPageId()
    {
        return QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    NullStatus *memberEmpty(const QString &text)
    {
        auto *empty = new NullStatus(text, new EmptyIllustration(EmptyIllustration::Kind::data));
        return empty;
    }

    /// Keeps `known` at the profile's known names, calling `rebuild` after each change.
    StateSubscription followKnownNames(
        const ProxyGroupSheetScope &scope, QObject *page, CustomOverwriteDate &known, std::function<void()> rebuild)
    {
        // `known` is captured by reference, so it must outlive the subscription; the pages pass a
        // member and clear their subscriptions first when destroyed. The listener also fires
        // before this returns, so everything `rebuild` touches must already exist.
        return scope.container().listen(
            customOverwriteDateProvider(scope.profileId()), page,
            [&known, rebuild = std::move(rebuild)](const CustomOverwriteDate &names) {
                known = names;
                rebuild();
            },
            StateListen::fireImmediately);
    }
}

EditGroupMembersView::EditGroupMembersView(
    std::shared_ptr<ProxyGroupSheetScope> scope, GroupMemberKind kind, QWidget *parent)
    : QWidget(parent)
    , m_scope(std::move(scope))
    , m_kind(kind)
    , m_pageId(memberPageId())
    , m_list(new GroupNameListView(GroupNameListView::Mode::members))
    , m_empty(nullptr)
    , m_stack(new QStackedLayout)
{
    const bool proxies = kind == GroupMemberKind::proxies;
    setObjectName(proxies ? u"editProxiesView"_s : u"editProxyProvidersView"_s);
    const AppLocalizations texts = AppLocalizations::current();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 16);
    column->setSpacing(0);

    auto *title = new QWidget;
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(4);
    titleRow->addWidget(ListItem::titleText(proxies ? texts.includeAllProxies() : texts.includeAllProxyProviders()));
    auto *tipButton = new material::IconButton(material::Icon::infoOutline);
    tipButton->setObjectName(u"includeAllTipButton"_s);
    tipButton->setDensity(-3);
    titleRow->addWidget(tipButton);
    titleRow->addStretch(1);
    GlobalState *global = m_scope->services().global;
    connect(tipButton, &QAbstractButton::clicked, this, [global, proxies] {
        if (!global)
            return;
        const AppLocalizations l10n = AppLocalizations::current();
        // The answer is of no interest. The context is the container rather than this page, so the
        // message isn't tied to the page staying open.
        QCoro::connect(
            global->ui().showMessage(l10n.tip(),
                proxies ? l10n.includeAllProxiesTip() : l10n.includeAllProxyProvidersTip(), l10n.confirm(), false),
            global->hasContainer() ? static_cast<QObject *>(&global->container()) : nullptr,
            [](const std::optional<bool> &) {});
    });
    auto delegate = std::make_shared<SwitchDelegate>();
    delegate->value = includeAllOf(m_scope->group(), kind);
    // The list item shares ownership of the delegate, so its callback holds a guarded pointer
    // instead of relying on the page being alive.
    QPointer<EditGroupMembersView> self(this);
    // The switch's new state is ignored: toggleIncludeAll() flips the stored value, and rebuild()
    // then sets the switch from it.
    delegate->onChanged = [self](bool) {
        if (self)
            self->toggleIncludeAll();
    };
    ListItem::Props itemProps;
    itemProps.title = title;
    m_includeItem = new ListItem(itemProps, delegate);
    m_includeItem->setObjectName(u"includeAllItem"_s);
    CommonCardOptions cardOptions;
    cardOptions.type = CommonCardType::filled;
    cardOptions.radius = 20;
    auto *card = new CommonCard(m_includeItem, cardOptions);
    auto *cardHolder = new QWidget;
    auto *cardLayout = new QVBoxLayout(cardHolder);
    cardLayout->setContentsMargins(16, 0, 16, 0);
    cardLayout->addWidget(card);
    column->addWidget(cardHolder);
    column->addSpacing(8);

    auto *addButton = smallButton(texts.add(), material::ButtonVariant::tonal, u"groupMembersAddButton"_s);
    connect(addButton, &QAbstractButton::clicked, this, &EditGroupMembersView::openAddPage);
    column->addWidget(new ListHeader(proxies ? texts.proxies() : texts.proxyProviders(), std::nullopt, { addButton }));

    m_empty = memberEmpty(proxies ? texts.proxiesEmpty() : texts.proxyProvidersEmpty());
    m_empty->setObjectName(u"groupMembersEmpty"_s);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_empty);
    column->addLayout(m_stack, 1);

    m_list->onButton = [this](const NameListEntry &entry) { remove(entry.name); };
    m_list->onMoved = [this](int oldIndex, int newIndex) { reorder(oldIndex, newIndex); };
    m_list->onInfo = [global, proxies](const NameListEntry &entry) {
        if (!global)
            return;
        const AppLocalizations l10n = AppLocalizations::current();
        QCoro::connect(
            global->ui().showMessage(l10n.tip(),
                proxies ? l10n.invalidProxy(entry.name) : l10n.invalidProxyProvider(entry.name), l10n.confirm(), false),
            global->hasContainer() ? static_cast<QObject *>(&global->container()) : nullptr,
            [](const std::optional<bool> &) {});
    };

    StateContainer &container = m_scope->container();
    const ProfileId profileId = m_scope->profileId();
    // The subscriptions come after all widgets are built, because each one fires at once and runs
    // rebuild(), which uses the list, the stack and the switch.
    m_subscriptions.push_back(followKnownNames(*m_scope, this, m_data, [this] { rebuild(); }));
    // Only the proxies page shows types as subtitles, so the providers page doesn't listen to the
    // config at all.
    if (proxies)
        m_subscriptions.push_back(container.listenSelected(
            clashConfigProvider(profileId),
            [](const AsyncValue<ClashConfig> &config) { return config.value().value_or(ClashConfig {}).proxyTypeMap; },
            this,
            [this](const TextMap &types) {
                m_types = types;
                rebuild();
            },
            StateListen::fireImmediately));
    // Selects just the two things this page shows of the group, its members and the switch, so
    // that edits to other fields don't concern it.
    m_subscriptions.push_back(m_scope->buffer().listenSelected(
        proxyGroupProvider,
        [kind](const ProxyGroup &group) { return std::pair(membersOf(group, kind), includeAllOf(group, kind)); }, this,
        [this](const std::pair<QStringList, bool> &) { rebuild(); }, StateListen::fireImmediately));
    // Lets the scope have waiting removals written before the delay is over, for instance when it
    // needs the complete group.
    m_scope->addFlusher(this, [this] { flushPending(); });
}

EditGroupMembersView::~EditGroupMembersView()
{
    // Ends the listeners first, since the flush below changes the group they watch. The child
    // widgets and m_scope still exist at this point, which matters because applyRemovals() calls
    // rebuild() itself.
    m_subscriptions.clear();
    // Removals tapped just before leaving still count.
    flushPending();
}

QStringList EditGroupMembersView::members() const
{
    return membersOf(m_scope->group(), m_kind);
}

void EditGroupMembersView::remove(const QString &name)
{
    // A second tap on a row that is already leaving must not queue the name twice or restart the
    // timers.
    if (m_pending.contains(name))
        return;
    m_pending.append(name);
    // Hides the row now, although the group still contains the name until applyRemovals() runs.
    rebuild();
    Debouncer *debouncer = m_scope->services().debouncer;
    // With no debouncer there is nothing to wait on, so the removal is written immediately.
    if (!debouncer) {
        applyRemovals();
        return;
    }
    // The key holds no member name, so removals tapped in quick succession share one timer and are
    // written together.
    const QString key = m_kind == GroupMemberKind::proxies ? u"EditProxiesViewState_handleRealRemove"_s
                                                           : u"EditProxyProvidersViewState_handleRealRemove"_s;
    auto schedule = [this, debouncer, key] {
        debouncer->call(
            this, key, [this] { applyRemovals(); }, std::chrono::milliseconds(removeDelayMs));
    };
    // Started here as well as after the dismissal, so a write is already due while the row is
    // still animating. If the dismiss time D is shorter than the removal delay R, a single tap is
    // written about D + R after it.
    schedule();
    // The row's dismiss animation ends later and restarts the wait.
    debouncer->call(
        this, u"groupMemberDismiss_"_s + m_pageId + u'_' + name, schedule, std::chrono::milliseconds(dismissMs));
}

void EditGroupMembersView::applyRemovals()
{
    // Makes extra calls harmless: a flush with nothing waiting changes neither the group nor the
    // rows.
    if (m_pending.isEmpty())
        return;
    const QSet<QString> removed(m_pending.begin(), m_pending.end());
    // Cleared before the update, because update() can notify the group listener, whose rebuild()
    // should already see the removals as done.
    m_pending.clear();
    const GroupMemberKind kind = m_kind;
    // Filters the group as it is now, not as it was at the tap, so members added or moved in
    // between are kept.
    m_scope->update([&](ProxyGroup group) {
        QStringList next = membersOf(group, kind);
        next.removeIf([&](const QString &name) { return removed.contains(name); });
        return withMembers(std::move(group), kind, next);
    });
    // Needed even when the group listener stays silent, as in the destructor, where the
    // subscriptions are gone.
    rebuild();
}

void EditGroupMembersView::flushPending()
{
    if (Debouncer *debouncer = m_scope->services().debouncer) {
        debouncer->cancel(m_kind == GroupMemberKind::proxies ? u"EditProxiesViewState_handleRealRemove"_s
                                                             : u"EditProxyProvidersViewState_handleRealRemove"_s);
        // The dismiss timers have one key per name, built from m_pending, so they must be
        // cancelled before applyRemovals() empties that list. One left running would schedule
        // another write later.
        for (const QString &name : std::as_const(m_pending))
            debouncer->cancel(u"groupMemberDismiss_"_s + m_pageId + u'_' + name);
    }
    applyRemovals();
}

void EditGroupMembersView::reorder(int oldIndex, int newIndex)
{
    // A move down counts the dragged row as still in place, so its target is one too high once the
    // row is taken out. In A, B, C, D, dragging A to between C and D reports 0 and 3; 3 becomes 2
    // and the result is B, C, A, D.
    if (oldIndex < newIndex)
        --newIndex;
    const GroupMemberKind kind = m_kind;
    m_scope->update([&](ProxyGroup group) {
        QStringList next = membersOf(group, kind);
        // Indexes outside the current list leave the group as it is. An empty list always ends up
        // here.
        if (oldIndex < 0 || oldIndex >= next.size() || newIndex < 0 || newIndex >= next.size())
            return group;
        next.move(oldIndex, newIndex);
        return withMembers(std::move(group), kind, next);
    });
}

// A flag that was never set counts as off, so the first toggle stores true. The switch itself is
// not touched here; it follows through the group listener.
void EditGroupMembersView::toggleIncludeAll()
{
    const GroupMemberKind kind = m_kind;
    m_scope->update([kind](ProxyGroup group) {
        if (kind == GroupMemberKind::proxies)
            group.includeAllProxies = !group.includeAllProxies.value_or(false);
        else
            group.includeAllProviders = !group.includeAllProviders.value_or(false);
        return group;
    });
}

void EditGroupMembersView::openAddPage()
{
    // The new page shares this page's scope, so names added there reach this page through its
    // group subscription.
    QCoro::connect(m_scope->push(addGroupMembersPage(m_scope, m_kind)), this, [](const QVariant &) {});
}

void EditGroupMembersView::rebuild()
{
    const ProxyGroup group = m_scope->group();
    if (QAbstractButton *control = m_includeItem->control()) {
        // Setting the switch from code must not pass for a tap: without the blocker its signal
        // could reach toggleIncludeAll() and flip the value that was just read.
        const QSignalBlocker blocker(control);
        control->setChecked(includeAllOf(group, m_kind));
    }
    const QStringList names = membersOf(group, m_kind);
    const bool proxies = m_kind == GroupMemberKind::proxies;
    const QList<NameListEntry> rows = memberRows(names, m_pending, {}, [&](NameListEntry &entry) {
        // Members are checked against the profile's known names, so one that has since disappeared
        // stays listed but is marked, and can still be removed.
        entry.invalid
            = proxies ? !m_data.ruleTargets.contains(entry.name) : !m_data.proxyProviders.contains(entry.name);
        if (proxies)
            entry.subtitle = memberSubtitle(m_types, entry.name);
    });
    m_list->setEntries(rows);
    // Decided by the stored names, not the visible rows. When the only member is tapped away, the
    // list stays up with no rows until the removal is written, and only then does the empty notice
    // replace it.
    m_stack->setCurrentWidget(names.isEmpty() ? static_cast<QWidget *>(m_empty) : m_list);
}

AddGroupMembersView::AddGroupMembersView(
    std::shared_ptr<ProxyGroupSheetScope> scope, GroupMemberKind kind, QWidget *parent)
    : QWidget(parent)
    , m_scope(std::move(scope))
    , m_kind(kind)
    , m_list(new GroupNameListView(GroupNameListView::Mode::candidates))
    , m_empty(memberEmpty(AppLocalizations::current().noData()))
    , m_stack(new QStackedLayout(this))
{
    setObjectName(kind == GroupMemberKind::proxies ? u"addProxiesView"_s : u"addProxyProvidersView"_s);
    m_empty->setObjectName(u"groupCandidatesEmpty"_s);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_empty);
    m_list->onButton = [this](const NameListEntry &entry) { add(entry.name, entry.section); };

    // As on the edit page, this fires at once, so the list, the notice and the stack must be ready
    // before it.
    m_subscriptions.push_back(followKnownNames(*m_scope, this, m_data, [this] { rebuild(); }));
    // The group's own name is selected too, since a group is not offered as its own member and a
    // rename therefore changes the candidates.
    m_subscriptions.push_back(m_scope->buffer().listenSelected(
        proxyGroupProvider, [kind](const ProxyGroup &group) { return std::pair(membersOf(group, kind), group.name); },
        this, [this](const std::pair<QStringList, QString> &) { rebuild(); }, StateListen::fireImmediately));
    m_scope->addFlusher(this, [this] { flushPending(); });
}

AddGroupMembersView::~AddGroupMembersView()
{
    // Listeners go before the flush, which writes to the group they watch; the widgets that
    // rebuild() fills are still alive.
    m_subscriptions.clear();
    // Additions tapped just before leaving still count.
    flushPending();
}

bool AddGroupMembersView::showsNoData() const
{
    return m_stack->currentWidget() == m_empty;
}

QStringList AddGroupMembersView::members() const
{
    return membersOf(m_scope->group(), m_kind);
}

// On the proxies page each section waits on its own timer, for example under
// "AddProxiesViewState_handleRealAdd_targets", so a tap in one section doesn't delay another. The
// providers page has a single section and needs one fixed key.
QString AddGroupMembersView::debounceKey(const QString &section) const
{
    return m_kind == GroupMemberKind::proxies ? u"AddProxiesViewState_handleRealAdd_"_s + section
                                              : u"AddProxyProvidersViewState_handleRealAdd"_s;
}

void AddGroupMembersView::add(const QString &name, const QString &section)
{
    // Creates the section's list on its first tap. The reference must not be used after
    // applyAdditions(), which takes the entry out of the map.
    QStringList &pending = m_pending[section];
    if (pending.contains(name))
        return;
    pending.append(name);
    // Sections land in the order of their last taps, as their delays end.
    m_sectionOrder.removeAll(section);
    // Moving the section to the end makes the order that of last taps: tapping in targets, proxies
    // and targets again leaves proxies, then targets. flushPending() writes in this order.
    m_sectionOrder.append(section);
    rebuild();
    Debouncer *debouncer = m_scope->services().debouncer;
    if (!debouncer) {
        applyAdditions(section);
        return;
    }
    // Each further tap in the section restarts its delay, so a run of taps becomes one update of
    // the group.
    debouncer->call(
        this, debounceKey(section), [this, section] { applyAdditions(section); },
        std::chrono::milliseconds(addDelayMs));
}

void AddGroupMembersView::applyAdditions(const QString &section)
{
    m_sectionOrder.removeAll(section);
    // Taking the list out also empties it, so a second call for the same section finds nothing and
    // stops below.
    const QStringList added = m_pending.take(section);
    if (added.isEmpty())
        return;
    const GroupMemberKind kind = m_kind;
    m_scope->update([&](ProxyGroup group) {
        QStringList next = membersOf(group, kind);
        // Appends in tap order and skips names the group already has: members A with A and B added
        // give A, B. This also covers a name that was tapped in two sections.
        for (const QString &name : added)
            if (!next.contains(name))
                next.append(name);
        return withMembers(std::move(group), kind, next);
    });
    // The pending names are gone now, so the rows are derived again even if the group listener
    // didn't fire.
    rebuild();
}

void AddGroupMembersView::flushPending()
{
    // Iterates over a copy, because applyAdditions() removes each section from m_sectionOrder as
    // it goes.
    const QStringList sections = m_sectionOrder;
    for (const QString &section : sections) {
        if (Debouncer *debouncer = m_scope->services().debouncer)
            debouncer->cancel(debounceKey(section));
        applyAdditions(section);
    }
}

void AddGroupMembersView::rebuild()
{
    const ProxyGroup group = m_scope->group();
    const QStringList current = membersOf(group, m_kind);
    // Holds the names that are not offered. Pending additions are not among them; memberRows()
    // hides those instead.
    QSet<QString> excluded(current.begin(), current.end());
    const AppLocalizations texts = AppLocalizations::current();
    QList<NameListEntry> entries;
    entries.append(memberGap(8));
    // Adds a section's header and rows, or nothing when it has no names. `names` still includes
    // pending ones, so a header remains while its last row is waiting to be written. `key` finds
    // the section's pending names and is stored in each row, from where onButton hands it back to
    // add().
    auto section = [&](const QString &key, const QStringList &names, const QString &title,
                       const std::function<QString(const QString &)> &subtitle, bool gapAfter) {
        if (names.isEmpty())
            return;
        entries.append(memberHeader(title));
        entries += memberRows(names, m_pending.value(key), key,
            [&](NameListEntry &entry) { entry.subtitle = subtitle ? subtitle(entry.name) : QString(); });
        if (gapAfter)
            entries.append(memberGap(8));
    };
    if (m_kind == GroupMemberKind::proxies) {
        // Keeps the group from being offered as a member of itself.
        excluded.insert(group.name);
        QStringList targets;
        for (const QString &name : { u"DIRECT"_s, u"REJECT"_s })
            if (!excluded.contains(name))
                targets.append(name);
        QStringList groups;
        // Maps each offered name to its type for the subtitles. The lambdas below capture these
        // maps by reference, which works because section() calls them before this method returns.
        QMap<QString, QString> groupTypes;
        for (const ProxyGroup &held : std::as_const(m_data.proxyGroups))
            if (!excluded.contains(held.name)) {
                groups.append(held.name);
                groupTypes.insert(held.name, coreType(held.type));
            }
        QStringList proxies;
        QMap<QString, QString> proxyTypes;
        for (const Proxy &proxy : std::as_const(m_data.proxies))
            if (!excluded.contains(proxy.name)) {
                proxies.append(proxy.name);
                proxyTypes.insert(proxy.name, proxy.type);
            }
        // The built-in targets don't count here: if only DIRECT and REJECT are left to offer, the
        // page shows the empty notice instead of a list of those two.
        if (groups.isEmpty() && proxies.isEmpty()) {
            m_list->setEntries({});
            m_stack->setCurrentWidget(m_empty);
            return;
        }
        section(
            memberTargets, targets, texts.basicStrategy(), [](const QString &name) { return name.toLower(); }, true);
        section(
            memberGroups, groups, texts.proxyGroup(),
            [&groupTypes](const QString &name) { return groupTypes.value(name); }, true);
        section(
            memberProxies, proxies, texts.proxies(),
            [&proxyTypes](const QString &name) { return proxyTypes.value(name); }, false);
        entries.append(memberGap(16));
    } else {
        QStringList providers;
        for (const QString &name : m_data.proxyProviders)
            if (!excluded.contains(name))
                providers.append(name);
        // Runs before any section is added, so the gap already in `entries` is simply dropped and
        // the list is cleared behind the notice.
        if (providers.isEmpty()) {
            m_list->setEntries({});
            m_stack->setCurrentWidget(m_empty);
            return;
        }
        // No subtitle function is passed, so provider rows carry only their name.
        section(QString(), providers, texts.proxyProviders(), {}, false);
    }
    m_list->setEntries(entries);
    m_stack->setCurrentWidget(m_list);
}

// The view keeps its own share of the scope, so the scope outlives the destructor's last flush
// even if the other owners have let go.
QWidget *editGroupMembersPage(std::shared_ptr<ProxyGroupSheetScope> scope, GroupMemberKind kind)
{
    return new AdaptiveSheetScaffold(
        new EditGroupMembersView(std::move(scope), kind), { AppLocalizations::current().editProxy(), false, {}, {} });
}

QWidget *addGroupMembersPage(std::shared_ptr<ProxyGroupSheetScope> scope, GroupMemberKind kind)
{
    const AppLocalizations texts = AppLocalizations::current();
    return new AdaptiveSheetScaffold(new AddGroupMembersView(std::move(scope), kind),
        { kind == GroupMemberKind::proxies ? texts.addProxies() : texts.addProxyProviders(), false, {}, {} });
}
