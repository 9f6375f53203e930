#pragma once

#include <QAbstractListModel>
#include <QList>

/// A list model over records held by value, one row each, in the order given.
template <class T> class RecordListModel : public QAbstractListModel
{
public:
    [[nodiscard]] const QList<T> &items() const { return m_items; }
    [[nodiscard]] const T &at(int row) const { return m_items.at(row); }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_items.size());
    }

protected:
    explicit RecordListModel(QObject *parent)
        : QAbstractListModel(parent)
    {
    }

    /// The record of `index`, or null when the index holds none.
    [[nodiscard]] const T *record(const QModelIndex &index) const
    {
        if (!index.isValid() || index.row() >= m_items.size())
            return nullptr;
        return &m_items.at(index.row());
    }

    QList<T> m_items;
};
