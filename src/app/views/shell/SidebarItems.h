#pragma once

#include <QAbstractButton>
#include <QStringList>

#include <optional>

namespace material
{
    class Ink;
}

/// One destination row of the desktop side bar.
class SidebarNavRow final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarNavRow)

public:
    SidebarNavRow(char32_t icon, const QString &label, QWidget *parent = nullptr);

    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    /// The support page's look: primary colours and a green dot on the icon.
    void setEmphasis(bool emphasis);
    [[nodiscard]] bool hasEmphasis() const { return m_emphasis; }

    [[nodiscard]] QColor foreground() const;
    [[nodiscard]] QColor background() const;
    [[nodiscard]] int labelWeight() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    /// The label as it is broken into lines at the current width.
    [[nodiscard]] QStringList labelLines() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] int textWidthFor(int width) const;

    char32_t m_icon;
    bool m_selected = false;
    bool m_emphasis = false;
    material::Ink *m_ink;
};

/// One action link of the desktop side bar; its highlight is as wide as its
/// content.
class SidebarLink final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarLink)

public:
    SidebarLink(char32_t icon, const QString &label, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    void setSubtitle(const std::optional<QString> &subtitle);
    [[nodiscard]] std::optional<QString> subtitle() const { return m_subtitle; }
    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    void setDestructive(bool destructive);
    void setHighlight(bool highlight);
    [[nodiscard]] bool isHighlighted() const { return m_highlight; }
    void setShowBadge(bool show);
    [[nodiscard]] bool showsBadge() const { return m_showBadge; }

    [[nodiscard]] QColor foreground() const;
    [[nodiscard]] QColor background() const;
    [[nodiscard]] int labelWeight() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    /// The label as it is broken into lines at the current width.
    [[nodiscard]] QStringList labelLines() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    /// The highlighted piece for a widget `width` wide, and the label's
    /// and subtitle's heights in it.
    [[nodiscard]] QRect contentRectFor(int width, int *labelHeight = nullptr, int *subtitleHeight = nullptr) const;
    [[nodiscard]] QRect contentRect() const { return contentRectFor(width()); }

    char32_t m_icon;
    std::optional<QString> m_subtitle;
    bool m_selected = false;
    bool m_destructive = false;
    bool m_highlight = false;
    bool m_showBadge = false;
    material::Ink *m_ink;
};
