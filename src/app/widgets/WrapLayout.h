#pragma once

#include <QLayout>
#include <QList>

/// Lays its items out in rows from the start edge, starting a new row (run)
/// when the next item does not fit.
class WrapLayout final : public QLayout
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WrapLayout)

public:
    explicit WrapLayout(QWidget *parent = nullptr, int spacing = 8, int runSpacing = 8);
    ~WrapLayout() override;

    void addItem(QLayoutItem *item) override;
    [[nodiscard]] int count() const override { return static_cast<int>(m_items.size()); }
    [[nodiscard]] QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;

    [[nodiscard]] Qt::Orientations expandingDirections() const override { return {}; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

    /// Spreads the items of a run apart so that it fills the width (a run
    /// of one item stays at the start edge).
    void setSpreadRuns(bool spread) { m_spread = spread; }
    /// Centres each item vertically within its run.
    void setCentredInRun(bool centred) { m_centred = centred; }

private:
    [[nodiscard]] static QSize itemSize(QLayoutItem *item, int width);
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
    int m_runSpacing;
    bool m_spread = false;
    bool m_centred = false;
};
