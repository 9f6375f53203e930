#pragma once

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QSizeF>

#include <QCoroTask>

#include <optional>

#include "overlays/Overlay.h"

class QScrollArea;
class QHBoxLayout;
class QVBoxLayout;

namespace material
{
    class TextLabel;
}

/// The frame of the app's ordinary dialogs: a title, the content in a box
/// whose size follows the window (at most 300 wide and 500 high, 40 less
/// than the window), and the action buttons. The content scrolls; the
/// dialog itself does not.
class CommonDialog : public material::Overlay
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonDialog)

public:
    static constexpr int maxContentWidth = 300;
    static constexpr int maxContentHeight = 500;
    static constexpr int viewInset = 40;
    static constexpr int enterMs = 150;
    static constexpr int exitMs = 75;
    /// Black at alpha 0x61.
    static constexpr QRgb barrierRgba = 0x61000000;

    /// The dialog takes `child` and `actions`; `padding` absent: the content's default insets.
    CommonDialog(const QString &title, QWidget *child, const QList<QWidget *> &actions = {},
        std::optional<QMargins> padding = std::nullopt, QWidget *parent = nullptr);

    /// The content box for a view size and the height the content wants:
    /// width (view width − 40) within 0 … 300, height the wanted one within
    /// 0 … min(view height − 40, 500).
    [[nodiscard]] static QSize contentBoxSize(const QSizeF &view, int wantedHeight, int maxWidth = maxContentWidth);
    /// A dialog whose content is wider than the common 300 (still 40 less
    /// than the window at most).
    void setMaxContentWidth(int width);

    [[nodiscard]] QWidget *child() const { return m_child; }
    [[nodiscard]] QScrollArea *scrollArea() const { return m_scroll; }
    [[nodiscard]] QString title() const;
    /// Replaces the action buttons (taken).
    void setActions(const QList<QWidget *> &actions);
    [[nodiscard]] QList<QWidget *> actions() const;
    void setContentPadding(std::optional<QMargins> padding);
    [[nodiscard]] QMargins contentPadding() const { return m_padding; }

protected:
    void layoutSurface(qreal t) override;
    QTransform snapshotTransform(qreal t, const QRectF &surfaceRect) const override;

private:
    QWidget *m_body;
    QVBoxLayout *m_layout;
    material::TextLabel *m_title;
    QWidget *m_contentHolder;
    QScrollArea *m_scroll;
    QPointer<QWidget> m_child;
    QWidget *m_actionRow;
    QHBoxLayout *m_actionLayout;
    QList<QPointer<QWidget>> m_actions;
    QMargins m_padding;
    int m_maxContentWidth = maxContentWidth;
};

/// Shows the dialog over the window of `over` with the common backdrop blur
/// when `filter`; completes with its result (empty when dismissed).
QCoro::Task<QVariant> showCommonDialog(QWidget *over, CommonDialog *dialog, bool filter = true);

/// A message with a confirm button, and a cancel button when `cancelable`:
/// true when confirmed, nothing otherwise.
QCoro::Task<std::optional<bool>> showCommonMessage(
    QWidget *over, QString title, QString message, QString confirmText, bool cancelable = true);
