#pragma once

#include <QPointer>
#include <QWidget>

#include <map>

#include "enum/Enums.h"
#include "models/NavigationItem.h"
#include "models/Shared.h"
#include "providers/StateContainer.h"

class QStackedLayout;

namespace material
{
    class PageStack;
}

/// Shows the page of the current page label. Each page lives in a page stack
/// of its own (its navigator, where pages opened from it are pushed), built
/// on first visit; a page not kept alive is dropped when another one is shown.
class PageHost final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageHost)

public:
    /// `container` must outlive the host.
    explicit PageHost(StateContainer &container, QWidget *parent = nullptr);
    ~PageHost() override;

    /// The navigator of a built page, or nullptr.
    [[nodiscard]] material::PageStack *navigatorOf(PageLabel label) const;
    [[nodiscard]] PageLabel currentLabel() const { return m_current; }

Q_SIGNALS:
    void pageShown(PageLabel label);

private:
    void showPage(PageLabel label);
    [[nodiscard]] const NavigationItem *itemFor(PageLabel label) const;

    StateContainer &m_container;
    QStackedLayout *m_layout;
    QWidget *m_empty;
    SharedList<NavigationItem> m_items;
    std::map<PageLabel, QPointer<material::PageStack>> m_navigators;
    PageLabel m_current = PageLabel::dashboard;
    StateSubscription m_itemsSubscription;
    StateSubscription m_pageSubscription;
};
