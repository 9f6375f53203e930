#pragma once

#include <QList>
#include <QRect>
#include <QStringList>

#include <functional>

#include "views/connections/RowDelegate.h"

class Clock;
class TrackerInfoListModel;

/// Draws a connection row: its description, its age, process and traffic,
/// and a row of chips for its proxy chain, with an optional close button at
/// the end. Taps on a chip, on the close button and on the rest of the row
/// are reported through the callbacks.
class TrackerInfoDelegate final : public RowDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrackerInfoDelegate)

public:
    struct Callbacks
    {
        std::function<void(const QString &chain)> keywordTap;
        /// Only rows with a trailing button report it (the connections page).
        std::function<void(const QString &id)> trailingTap;
        std::function<void(int row)> rowTap;
    };

    TrackerInfoDelegate(
        const TrackerInfoListModel &model, Clock &clock, Callbacks callbacks, QObject *parent = nullptr);

    /// Every row has this height.
    [[nodiscard]] static int rowHeight();

    /// Where the chain chips of a row drawn in `rowRect` are, one per chain.
    [[nodiscard]] QList<QRect> chipRects(const QRect &rowRect, const QStringList &chains) const;
    /// Where the trailing close button is, or an empty rectangle without one.
    [[nodiscard]] QRect trailingRect(const QRect &rowRect) const;

private:
    void paintRow(QPainter *painter, const QRect &rect, int row) const override;
    void rowClicked(int row, const QRect &rowRect, QPoint point) override;
    [[nodiscard]] QRect chipRowRect(const QRect &rowRect) const;

    const TrackerInfoListModel &m_model;
    Clock &m_clock;
    Callbacks m_callbacks;
};
