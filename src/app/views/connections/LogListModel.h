#pragma once

#include <functional>

#include "models/Log.h"
#include "views/connections/RowDelegate.h"
#include "widgets/RecordListModel.h"

/// The log lines a page shows, one row each, in the order given.
class LogListModel final : public RecordListModel<Log>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogListModel)

public:
    explicit LogListModel(QObject *parent = nullptr);

    void setItems(QList<Log> items);
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

/// Draws a log line: its payload coloured by level, and a chip with the
/// level's name (a tap reports it as a keyword) beside the time.
class LogDelegate final : public RowDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogDelegate)

public:
    LogDelegate(
        const LogListModel &model, std::function<void(const QString &level)> keywordTap, QObject *parent = nullptr);

    /// Every row has this height.
    [[nodiscard]] static int rowHeight();
    /// Where the level chip of a row drawn in `rowRect` is.
    [[nodiscard]] static QRect chipRect(const QRect &rowRect, const QString &levelName);
    /// The colour of a line's payload.
    [[nodiscard]] static QColor levelColor(LogLevel level);

private:
    void paintRow(QPainter *painter, const QRect &rect, int row) const override;
    void rowClicked(int row, const QRect &rowRect, QPoint point) override;

    const LogListModel &m_model;
    std::function<void(const QString &)> m_keywordTap;
};
