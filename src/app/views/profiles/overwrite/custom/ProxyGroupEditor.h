#pragma once

#include <QMap>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <vector>

#include "models/ProxyGroup.h"
#include "providers/StateContainer.h"
#include "views/profiles/overwrite/custom/GroupMemberViews.h"
#include "views/profiles/overwrite/custom/ProxyGroupSheetScope.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class TooltipText;

class PagedSheet;

namespace material
{
    class PageStack;
}

/// Checks the buffer's name and members and hands the group to the profile's
/// groups container; false after showing why it was refused (empty name, no
/// members or providers, duplicate name).
[[nodiscard]] bool saveProxyGroup(ProxyGroupSheetScope &scope);

/// The first page of the group sheet: every field of the group, grouped in
/// sections; the member, provider and icon pages open over it.
class EditProxyGroupView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditProxyGroupView)

public:
    explicit EditProxyGroupView(std::shared_ptr<ProxyGroupSheetScope> scope, QWidget *parent = nullptr);
    ~EditProxyGroupView() override;

    [[nodiscard]] bool isNewGroup() const { return m_new; }
    /// The text or number input of a field by its object name.
    [[nodiscard]] QLineEdit *input(const QString &name) const;

    /// The header's save action and Enter in the name field.
    void save();
    QCoro::Task<> chooseType();
    QCoro::Task<> editIcon();
    void openMembers(GroupMemberKind kind);
    QCoro::Task<> deleteGroup();

private:
    void refresh(const ProxyGroup &group);

    std::shared_ptr<ProxyGroupSheetScope> m_scope;
    bool m_new;
    QMap<QString, QLineEdit *> m_inputs;
    QMap<QString, QAbstractButton *> m_switches;
    QLabel *m_typeText;
    TooltipText *m_iconText;
    QWidget *m_proxiesRow;
    QWidget *m_providersRow;
    QWidget *m_proxiesMark;
    QWidget *m_providersMark;
    std::vector<StateSubscription> m_subscriptions;
};

/// The sheet in which a custom proxy group is added or edited: a paged
/// sheet whose first page is the editor. Back closes an inner page first;
/// leaving with changes asks whether to save them. Lives as long as the
/// sheet.
class AddOrEditProxyGroupNestedSheet final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddOrEditProxyGroupNestedSheet)

public:
    AddOrEditProxyGroupNestedSheet(CustomGroupServices services, ProfileId profileId, const ProxyGroup &seed);
    ~AddOrEditProxyGroupNestedSheet() override;

    /// Opens over the window of `context` (a bottom sheet in the narrow layout).
    QCoro::Task<QVariant> open(QWidget *context, bool narrow);

    [[nodiscard]] PagedSheet *sheet() const { return m_sheet; }
    [[nodiscard]] std::shared_ptr<ProxyGroupSheetScope> scope() const { return m_scope; }
    [[nodiscard]] material::PageStack *stack() const;
    [[nodiscard]] EditProxyGroupView *editor() const { return m_editor; }
    [[nodiscard]] const ProxyGroup &origin() const { return m_origin; }

    /// Back or Escape: pops an inner page, else leaves.
    QCoro::Task<> handleBack();
    /// A tap outside the sheet: asks first while an inner page is open, then leaves.
    QCoro::Task<> handleOutsideTap();

private:
    std::shared_ptr<ProxyGroupSheetScope> m_scope;
    ProxyGroup m_origin;
    QPointer<PagedSheet> m_sheet;
    QPointer<EditProxyGroupView> m_editor;
    StateSubscription m_groupsHold;
};
