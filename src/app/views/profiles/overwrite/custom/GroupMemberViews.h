#pragma once

#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

#include "models/CustomOverwriteDate.h"
#include "models/OrderedMap.h"
#include "providers/StateContainer.h"

class GroupNameListView;
class NullStatus;
class ListItem;
class ProxyGroupSheetScope;
class QStackedLayout;

/// Which list of a group the member pages edit: `proxies` (with
/// `includeAllProxies`) or `use` (with `includeAllProviders`).
enum class GroupMemberKind
{
    proxies,
    providers,
};

/// The ordered members of the group being edited, with removal, reordering,
/// the include-all switch and the way to the add page. Removals wait until
/// the taps stop, then change the buffer once.
class EditGroupMembersView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditGroupMembersView)

public:
    static constexpr int dismissMs = 400;
    static constexpr int removeDelayMs = 450;

    EditGroupMembersView(std::shared_ptr<ProxyGroupSheetScope> scope, GroupMemberKind kind, QWidget *parent = nullptr);
    ~EditGroupMembersView() override;

    [[nodiscard]] GroupMemberKind kind() const { return m_kind; }
    [[nodiscard]] GroupNameListView *list() const { return m_list; }
    [[nodiscard]] const QStringList &pendingRemovals() const { return m_pending; }

    /// Marks `name` for removal; the buffer follows once the taps stop.
    void remove(const QString &name);
    /// Moves a member (reorderable-list convention: a move down counts the row still in place).
    void reorder(int oldIndex, int newIndex);
    void toggleIncludeAll();
    /// Pushes the add page.
    void openAddPage();
    /// Applies the waiting removals now.
    void flushPending();

private:
    void applyRemovals();
    void rebuild();
    [[nodiscard]] QStringList members() const;

    std::shared_ptr<ProxyGroupSheetScope> m_scope;
    GroupMemberKind m_kind;
    QString m_pageId;
    QStringList m_pending;
    CustomOverwriteDate m_data;
    TextMap m_types;
    ListItem *m_includeItem;
    GroupNameListView *m_list;
    NullStatus *m_empty;
    QStackedLayout *m_stack;
    std::vector<StateSubscription> m_subscriptions;
};

/// The names that can still join the group, by section, each with an add
/// button. Additions wait until the taps of a section stop, then go in
/// tap order behind the current members.
class AddGroupMembersView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddGroupMembersView)

public:
    static constexpr int addDelayMs = 350;

    AddGroupMembersView(std::shared_ptr<ProxyGroupSheetScope> scope, GroupMemberKind kind, QWidget *parent = nullptr);
    ~AddGroupMembersView() override;

    [[nodiscard]] GroupNameListView *list() const { return m_list; }
    [[nodiscard]] bool showsNoData() const;

    /// Marks `name` of `section` ("targets", "groups", "proxies"; empty for providers) for adding.
    void add(const QString &name, const QString &section);
    /// Applies the waiting additions now.
    void flushPending();

private:
    void applyAdditions(const QString &section);
    void rebuild();
    [[nodiscard]] QStringList members() const;
    [[nodiscard]] QString debounceKey(const QString &section) const;

    std::shared_ptr<ProxyGroupSheetScope> m_scope;
    GroupMemberKind m_kind;
    QMap<QString, QStringList> m_pending;
    QStringList m_sectionOrder;
    CustomOverwriteDate m_data;
    TextMap m_types;
    GroupNameListView *m_list;
    NullStatus *m_empty;
    QStackedLayout *m_stack;
    std::vector<StateSubscription> m_subscriptions;
};

/// The member or provider page inside its sheet frame.
[[nodiscard]] QWidget *editGroupMembersPage(std::shared_ptr<ProxyGroupSheetScope> scope, GroupMemberKind kind);
/// The add page inside its sheet frame.
[[nodiscard]] QWidget *addGroupMembersPage(std::shared_ptr<ProxyGroupSheetScope> scope, GroupMemberKind kind);
