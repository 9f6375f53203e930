#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

#include <functional>

#include "models/Log.h"

/// The log lines a page shows, one row each, in the order given.
class LogListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogListModel)

public:
    explicit LogListModel(QObject *parent = nullptr);

    void setItems(QList<Log> items);
    [[nodiscard]] const QList<Log> &items() const { return m_items; }
    [[nodiscard]] const Log &at(int row) const { return m_items.at(row); }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<Log> m_items;
};

/// Draws a log line: its payload coloured by level, and a chip with the
/// level's name (a tap reports it as a keyword) beside the time.
class LogDelegate final : public QStyledItemDelegate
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

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

private:
    const LogListModel &m_model;
    std::function<void(const QString &)> m_keywordTap;
};
