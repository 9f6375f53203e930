#pragma once

#include <QColor>

#include <limits>
#include <optional>

#include "overlays/Overlay.h"

/// The desktop counterpart of the modal bottom sheet: the content slides in
/// from the right edge over a dimmed (and optionally blurred) window and
/// slides out when popped. It is never dragged; it closes only by a pop.
class ModalSideSheet final : public material::Overlay
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModalSideSheet)

public:
    static constexpr int enterMs = 300;
    static constexpr int exitMs = 200;
    /// Black at 54 %.
    static constexpr QRgb barrierRgba = 0x8A000000;
    static constexpr qreal unbounded = std::numeric_limits<qreal>::infinity();

    explicit ModalSideSheet(QWidget *parent = nullptr);

    /// The content (taken).
    void setContent(QWidget *content);
    [[nodiscard]] QWidget *content() const;

    /// Widest the sheet may be; `unbounded` lets the content decide.
    void setMaximumSheetWidth(qreal width);
    [[nodiscard]] qreal maximumSheetWidth() const { return m_maxWidth; }
    /// Surface colour; the scheme's surface when absent.
    void setBackgroundColor(std::optional<QColor> color);
    /// Kept for the caller; it does not change the side layout.
    void setScrollControlled(bool scrollControlled) { m_scrollControlled = scrollControlled; }
    [[nodiscard]] bool isScrollControlled() const { return m_scrollControlled; }

    /// Width the sheet takes in the current window: what the content wants
    /// (all it may have when it expands horizontally), at most the maximum.
    [[nodiscard]] int sheetWidth() const;

    /// The route value mapped for the position: cubic (0, 0) (0, 1).
    [[nodiscard]] static qreal positionCurve(qreal t);
    /// The route value mapped for the dimming: the standard ease curve.
    [[nodiscard]] static qreal barrierCurve(qreal t);
    /// Left edge of a sheet of `sheetWidth` in `availableWidth` at route value t.
    [[nodiscard]] static qreal sheetLeft(qreal availableWidth, qreal sheetWidth, qreal t);

protected:
    void layoutSurface(qreal t) override;
    qreal barrierOpacity(qreal t) const override;

private:
    qreal m_maxWidth = 360;
    bool m_scrollControlled = false;
};
