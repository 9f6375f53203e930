#pragma once

#include <QWidget>

#include "theme/Colors.h"
#include "theme/TypeScale.h"

/// A text that is cut off with an ellipsis when it does not fit, and only
/// then offers its full content as a tooltip.
class TooltipText final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TooltipText)

public:
    explicit TooltipText(
        const QString &text, material::TextStyle style = material::TextStyle::bodyMedium, QWidget *parent = nullptr);

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    void setTextStyle(material::TextStyle style);
    void setColorRole(material::ColorRole role);
    /// Lines the text may take before it counts as cut off (1 by default).
    void setMaxLines(int lines);

    /// Whether the text is cut off at the current width, so the tooltip is offered.
    [[nodiscard]] bool isOverflowing() const { return m_overflowing; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    QString m_text;
    material::TextStyle m_style;
    material::ColorRole m_role = &material::ColorScheme::onSurface;
    int m_maxLines = 1;
    bool m_overflowing = false;
};
