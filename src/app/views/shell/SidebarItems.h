#pragma once

#include <QAbstractButton>
#include <QStringList>

#include <optional>

namespace material
{
    class Ink;
}

/// What the side bar's rows and links share: an icon, a label that wraps
/// within the column, and a rounded highlight with ink that shows selection.
class SidebarItem : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarItem)

public:
    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }

    [[nodiscard]] virtual QColor foreground() const = 0;
    [[nodiscard]] virtual QColor background() const = 0;
    [[nodiscard]] virtual int labelWeight() const = 0;

    /// Pixels a dense item is shorter than a regular one.
    static constexpr int denseSaving = 8;
    /// Less padding above and below, for a window too short for the list.
    void setDense(bool dense);
    [[nodiscard]] bool isDense() const { return m_dense; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    /// The label as it is broken into lines at the current width.
    [[nodiscard]] virtual QStringList labelLines() const = 0;

protected:
    SidebarItem(char32_t icon, const QString &label, QWidget *parent);

    /// Fills the highlight `piece` with the background and the ink, and draws
    /// the icon `iconInset` from its left edge; answers the icon's rect.
    QRectF paintPiece(QPainter &painter, const QRectF &piece, qreal iconInset) const;

    bool m_selected = false;
    bool m_dense = false;

private:
    char32_t m_icon;
    material::Ink *m_ink;
};

/// One destination row of the desktop side bar.
class SidebarNavRow final : public SidebarItem
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarNavRow)

public:
    SidebarNavRow(char32_t icon, const QString &label, QWidget *parent = nullptr);

    /// The support page's look: primary colours and a green dot on the icon.
    void setEmphasis(bool emphasis);
    [[nodiscard]] bool hasEmphasis() const { return m_emphasis; }

    [[nodiscard]] QColor foreground() const override;
    [[nodiscard]] QColor background() const override;
    [[nodiscard]] int labelWeight() const override;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QStringList labelLines() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] int textWidthFor(int width) const;

    bool m_emphasis = false;
};

/// One action link of the desktop side bar; its highlight is as wide as its
/// content.
class SidebarLink final : public SidebarItem
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarLink)

public:
    SidebarLink(char32_t icon, const QString &label, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    void setSubtitle(const std::optional<QString> &subtitle);
    [[nodiscard]] std::optional<QString> subtitle() const { return m_subtitle; }
    void setDestructive(bool destructive);
    void setHighlight(bool highlight);
    [[nodiscard]] bool isHighlighted() const { return m_highlight; }
    void setShowBadge(bool show);
    [[nodiscard]] bool showsBadge() const { return m_showBadge; }

    [[nodiscard]] QColor foreground() const override;
    [[nodiscard]] QColor background() const override;
    [[nodiscard]] int labelWeight() const override;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QStringList labelLines() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    /// The highlighted piece for a widget `width` wide, and the label's
    /// and subtitle's heights in it.
    [[nodiscard]] QRect contentRectFor(int width, int *labelHeight = nullptr, int *subtitleHeight = nullptr) const;
    [[nodiscard]] QRect contentRect() const { return contentRectFor(width()); }

    std::optional<QString> m_subtitle;
    bool m_destructive = false;
    bool m_highlight = false;
    bool m_showBadge = false;
};
