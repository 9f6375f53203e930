#pragma once

#include <QSet>

#include <chrono>
#include <optional>

#include "models/ProxiesListState.h"
#include "views/proxies/ProxiesGeometry.h"
#include "views/proxies/ProxyCardsArea.h"

struct ProxiesSnapshot;
class NullStatus;

/// All shown groups in one list of foldable groups, the unfolded ones with
/// their proxies in rows of cards. Only the items in view are painted; the
/// header of the group at the top stays pinned and is pushed up by the next.
class ProxiesListView final : public ProxyCardsArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProxiesListView)

public:
    static constexpr int padding = 16;

    /// A group header's buttons.
    enum class HeaderPart
    {
        none,
        header,
        scrollToSelected,
        test,
        expand,
    };

    ProxiesListView(const ProxiesPageServices &services, ProxyNameCache &names, QWidget *parent = nullptr);
    ~ProxiesListView() override;

    [[nodiscard]] const ProxiesListLayout &listLayout() const { return m_layout; }
    [[nodiscard]] const StickyHeaderState &stickyHeader() const { return m_sticky; }
    [[nodiscard]] double headerHeight() const;
    [[nodiscard]] bool isEmptyShown() const;
    /// Whether a header's group test is running.
    [[nodiscard]] bool isTesting(const QString &groupName) const { return m_testing.contains(groupName); }

    /// Folds or unfolds a group as its header's button does.
    void toggleGroup(const QString &groupName);
    /// Runs a header's group test (ignored while it runs).
    void testGroup(const QString &groupName);
    /// Scrolls (animated) to the selected proxy of a group.
    void scrollToGroupSelected(const QString &groupName);
    /// Where a group header starts in the list (0 when the list does not scroll).
    [[nodiscard]] double groupOffset(const QString &groupName) const;
    /// What lies under a point of the viewport.
    [[nodiscard]] HeaderPart headerPartAt(const QPointF &point, int *group = nullptr) const;
    void setScrollOffset(double offset);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void applyState(const ProxiesListState &state);
    void rebuildLayout();
    void updateScrollRange();
    void adjustHeader();
    [[nodiscard]] QRectF headerRectAt(double contentTop) const;
    [[nodiscard]] QRectF stickyHeaderRect() const;
    /// The group whose header is pinned; -1 when none is.
    [[nodiscard]] int stickyGroup() const;
    void paintHeader(
        QPainter &painter, const QRectF &rect, const Group &group, bool expanded, const ProxiesSnapshot &snapshot);
    void paintRow(QPainter &painter, double top, const ProxiesListItem &item, const ProxiesSnapshot &snapshot);
    [[nodiscard]] HeaderPart partOfHeader(const QRectF &rect, bool expanded, const QPointF &point) const;
    [[nodiscard]] std::optional<Group> currentGroup(const QString &name) const;
    void pressCardAt(const QPointF &point);
    [[nodiscard]] double cardWidth() const;
    [[nodiscard]] QRectF cardRectIn(double rowTop, int slot) const;

    ProxiesListState m_state;
    ProxiesListLayout m_layout;
    StickyHeaderState m_sticky;
    QSet<QString> m_testing;
    std::chrono::milliseconds m_stillTesting { 0 };
    NullStatus *m_empty = nullptr;
};
