#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "models/CustomOverwriteDate.h"
#include "models/ProxyGroup.h"
#include "models/Shared.h"
#include "providers/StateContainer.h"
#include "views/profiles/overwrite/custom/ProxyGroupEditor.h"
#include "views/profiles/overwrite/custom/ProxyGroupSheetScope.h"

class CommonScaffold;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

/// A profile's custom proxy groups, in their stored order: the way to add,
/// edit (in the group sheet) and reorder them. The page never writes a
/// group itself; it only asks the groups container to reorder.
class CustomProxyGroupsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomProxyGroupsView)

public:
    CustomProxyGroupsView(CustomGroupServices services, ProfileId profileId, QWidget *parent = nullptr);
    ~CustomProxyGroupsView() override;

    [[nodiscard]] ProfileId profileId() const { return m_profileId; }
    [[nodiscard]] const QList<ProxyGroup> &groups() const { return m_groups; }
    /// The row widgets, in list order.
    [[nodiscard]] QList<QWidget *> rows() const;

    /// Opens the group sheet for a new group.
    void openAdd();
    /// Opens the group sheet for the listed group.
    void openEdit(const ProxyGroup &group);
    /// A finished drag (reorderable-list convention: a move down counts the row still in place).
    void moveGroup(int oldIndex, int newIndex);
    /// Whether a long press on a handle has started a drag.
    [[nodiscard]] bool isDragging() const { return m_dragFrom.has_value(); }
    /// The sheet opened last, while it is open.
    [[nodiscard]] AddOrEditProxyGroupNestedSheet *openSheet() const { return m_sheet; }

    /// The template of a group not saved yet.
    [[nodiscard]] static ProxyGroup newGroupTemplate();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    /// The row of group `index`; one in the list takes taps and drags, the
    /// dragged copy does not.
    [[nodiscard]] QWidget *groupRow(qsizetype index, bool inList);
    /// Lifts row `index` into the drag proxy under the pointer (list coordinates).
    void liftRow(int index, int pointerY);
    void placeDragProxy(int pointerY);
    [[nodiscard]] int pointerInList(const QWidget *handle, const QEvent *event) const;
    void dropDragProxy();
    void openSheetFor(const ProxyGroup &seed);

    CustomGroupServices m_services;
    ProfileId m_profileId;
    QList<ProxyGroup> m_groups;
    CustomOverwriteDate m_data;
    CommonScaffold *m_scaffold;
    QStackedLayout *m_stack;
    QScrollArea *m_scroll;
    QWidget *m_listHost;
    QVBoxLayout *m_listColumn;
    QList<QWidget *> m_rows;
    /// The padded holder of each row, in group order (a lifted row's stays as its gap).
    QList<QWidget *> m_rowHosts;
    QPointer<AddOrEditProxyGroupNestedSheet> m_sheet;
    std::optional<int> m_pressedHandle;
    bool m_rebuildPending = false;
    std::optional<int> m_dragFrom;
    QPointer<QWidget> m_dragProxy;
    QRect m_dragBase;
    int m_dragGrab = 0;
    int m_dragSlot = 0;
    int m_dragPointerY = 0;
    qreal m_dragLift = 0;
    std::vector<StateSubscription> m_subscriptions;
};
