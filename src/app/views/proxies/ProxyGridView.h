#pragma once

#include <QList>

#include <optional>

#include "models/Group.h"
#include "views/proxies/ProxiesGeometry.h"
#include "views/proxies/ProxyCardsArea.h"

/// One group's proxies as a grid of cards. Only the cards in view are
/// painted; there is no widget per card.
class ProxyGridView final : public ProxyCardsArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProxyGridView)

public:
    static constexpr int paddingSide = 16;
    static constexpr int paddingTop = 16;
    /// Room for the floating button.
    static constexpr int paddingBottom = 96;

    ProxyGridView(const ProxiesPageServices &services, ProxyNameCache &names, QWidget *parent = nullptr);
    ~ProxyGridView() override;

    void setGroup(const Group &group, int columns, ProxyCardType cardType);
    [[nodiscard]] const Group &group() const { return m_group; }
    [[nodiscard]] QList<Proxy> proxies() const { return m_group.all.get(); }
    [[nodiscard]] std::optional<QString> testUrl() const { return m_group.testUrl; }
    [[nodiscard]] int columns() const { return m_columns; }
    [[nodiscard]] double itemHeight() const;

    /// Scrolls (animated) so that the selected proxy's row is at the top.
    void scrollToSelected();
    /// The card under a point of the viewport; -1 for none.
    [[nodiscard]] int cardAt(const QPointF &point) const;
    /// A card's rectangle in viewport coordinates.
    [[nodiscard]] QRectF cardRect(int index) const;
    /// Paints so far.
    [[nodiscard]] int paints() const { return m_paints; }
    /// Presses a card as a user would: on the card or on its latency line.
    void pressCard(int index, bool onDelay = false);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;

private:
    void updateScrollRange();
    [[nodiscard]] double cardWidth() const;
    [[nodiscard]] double contentHeight() const;
    void tapCard(int index);

    Group m_group;
    int m_columns = 2;
    ProxyCardType m_cardType = ProxyCardType::expand;
    int m_paints = 0;
};
