#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>

#include "enum/Enums.h"
#include "models/NavigationItem.h"
#include "models/Shared.h"
#include "providers/StateContainer.h"
#include "widgets/NextTurnOnce.h"

class KeepScope;
class QVariantAnimation;

namespace material
{
    class PageStack;
}

/// The pages of the current layout side by side, one shown at a time: the
/// page of the current page label. Pages are built when first shown; one
/// whose item is not kept is dropped once another page is shown. Outside the
/// narrow layout each page gets a navigator of its own, so the routes it
/// opens stay beside the side bar; in the narrow layout they go to the
/// navigator around the shell. In the narrow layout, with page animations on,
/// a page change slides in 300 ms; otherwise it is immediate.
/// Pages read their texts when built, so a newly loaded language builds them
/// afresh: hidden pages on their next visit, the shown one at once (or, with
/// routes open above it, once its navigator is back on it), keeping the page.
class HomePageView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomePageView)

public:
    static constexpr int slideMilliseconds = 300;

    /// `container` must outlive the view.
    explicit HomePageView(StateContainer &container, QWidget *parent = nullptr);
    ~HomePageView() override;

    /// Index of the current page label among the items, -1 when absent.
    [[nodiscard]] int pageIndex() const;
    /// Index of the page shown (or being slid to).
    [[nodiscard]] int shownIndex() const;
    /// The label of the page shown (or being slid to), absent before any page is.
    [[nodiscard]] std::optional<PageLabel> shownLabel() const { return m_shown; }
    /// The built page of `label`, or nullptr.
    [[nodiscard]] QWidget *pageOf(PageLabel label) const;
    /// The page's own navigator outside the narrow layout, or nullptr.
    [[nodiscard]] material::PageStack *navigatorOf(PageLabel label) const;
    [[nodiscard]] bool isSliding() const;
    [[nodiscard]] const SharedList<NavigationItem> &items() const { return m_items; }

    /// Shows the page of `label`; a label that is not among the items changes nothing.
    void toPage(PageLabel label, bool skipAnimation = false);

Q_SIGNALS:
    /// A page change has finished (after its slide, if any).
    void pageShown(PageLabel label);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    [[nodiscard]] int indexOf(PageLabel label) const;
    /// The slot of an item, built on first use.
    KeepScope *slotFor(int index);
    void applyItems(const SharedList<NavigationItem> &items);
    void applyMobile(bool mobile);
    void dropAllSlots();
    void layoutSlots();
    void finishSlide();
    /// Walks the built slots, forgetting those already gone; `drops` picks the
    /// ones to drop now (they are built afresh on their next visit).
    void forEachLiveSlot(const std::function<bool(PageLabel, KeepScope &)> &drops);
    void dropHiddenSlots();
    /// Builds again the pages whose texts are in a language no longer loaded.
    void followLanguage();
    void rebuildShownIfStale();

    StateContainer &m_container;
    SharedList<NavigationItem> m_items;
    bool m_mobile = false;
    std::map<PageLabel, QPointer<KeepScope>> m_slots;
    std::optional<PageLabel> m_shown;
    /// Built pages whose texts are in an earlier language.
    std::set<PageLabel> m_stale;
    /// After the language event has reached every page: one switch may post several.
    NextTurnOnce *m_followLanguageLater = new NextTurnOnce([this] { followLanguage(); }, this);
    /// The page sliding out.
    std::optional<PageLabel> m_from;
    double m_progress = 1.0;
    QVariantAnimation *m_slide;
    StateSubscription m_itemsSubscription;
    StateSubscription m_mobileSubscription;
    StateSubscription m_labelSubscription;
};
