/*
 * Lays out a dialog of title, scrolling content and action row, and offers coroutines that open
 * one and wait for its result. The overlay's surface holds m_body, and layoutSurface sizes and
 * centres it by hand; changes to actions, padding or maximum width end in that call. In
 * showCommonMessage the buttons dismiss the dialog, and the value they pass comes back through
 * showCommonDialog as the awaited result.
 */
#include "widgets/CommonDialog.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "controls/Button.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "overlays/Dialog.h"
#include "overlays/OverlaySurface.h"
#include "theme/Theme.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr int dialogOuterPadding = 24;
    // The bottom is 0 because the action row brings its own 16 px top margin.
    constexpr QMargins dialogDefaultPadding { 24, 16, 24, 0 };
}

CommonDialog::CommonDialog(const QString &title, QWidget *child, const QList<QWidget *> &actions,
    std::optional<QMargins> padding, QWidget *parent)
    : material::Overlay(parent)
    , m_body(new QWidget)
    , m_layout(new QVBoxLayout(m_body))
    , m_title(new material::TextLabel(title, material::TextStyle::headlineSmall, m_body))
    , m_contentHolder(new QWidget(m_body))
    , m_scroll(new QScrollArea(m_contentHolder))
    , m_child(child)
    , m_actionRow(new QWidget(m_body))
    , m_actionLayout(new QHBoxLayout(m_actionRow))
{
    setObjectName(u"commonDialog"_s);
    setSnapshotAnimation(true);
    setLinearMotion(std::chrono::milliseconds(enterMs), std::chrono::milliseconds(exitMs));
    setBarrierColor(QColor::fromRgba(barrierRgba));
    surface()->setColorRole(&material::ColorScheme::surfaceContainerHigh);
    surface()->setCornerRadius(28);
    surface()->setElevation(3);
    surface()->setContent(m_body);

    m_layout->setContentsMargins(0, dialogOuterPadding, 0, dialogOuterPadding);
    m_layout->setSpacing(0);
    m_title->setObjectName(u"commonDialogTitleLabel"_s);
    m_title->setWordWrap(true);
    m_title->setColorRole(&material::ColorScheme::onSurface);
    m_title->setContentsMargins(dialogOuterPadding, 0, dialogOuterPadding, 0);
    // A hidden widget takes no space in the layout, so an untitled dialog has no empty line at the
    // top.
    m_title->setVisible(!title.isEmpty());
    m_layout->addWidget(m_title);

    m_scroll->setObjectName(u"commonDialogScrollArea"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The child is resized with the viewport, so it wraps to the available width and scrolls
    // vertically.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    if (m_child) {
        m_scroll->setWidget(m_child);
        // This must follow setWidget, which turns the child's background filling on; otherwise the
        // child would paint over the surface colour.
        m_child->setAutoFillBackground(false);
    }
    auto *holderLayout = new QVBoxLayout(m_contentHolder);
    holderLayout->setSpacing(0);
    holderLayout->addWidget(m_scroll);
    m_layout->addWidget(m_contentHolder);
    // Needs the holder's layout, so it comes after holderLayout is created.
    setContentPadding(padding);

    m_actionLayout->setContentsMargins(dialogOuterPadding, 16, dialogOuterPadding, 0);
    m_actionLayout->setSpacing(8);
    m_actionLayout->addStretch(1);
    m_layout->addWidget(m_actionRow);
    setActions(actions);
}

// Limits the content box to the view less viewInset and to the given maxima. A view smaller than
// the inset gives 0, not a negative size. If 500 px of height are available and 700 are wanted,
// the box gets 500 and the content scrolls. maxWidth must not be negative, since std::clamp needs
// its lower bound not to exceed the upper.
QSize CommonDialog::contentBoxSize(const QSizeF &view, int wantedHeight, int maxWidth)
{
    const qreal width = std::clamp<qreal>(view.width() - viewInset, 0, maxWidth);
    const qreal maxHeight = std::max<qreal>(0, std::min<qreal>(view.height() - viewInset, maxContentHeight));
    const qreal height = std::clamp<qreal>(wantedHeight, 0, maxHeight);
    return { static_cast<int>(width), static_cast<int>(height) };
}

QString CommonDialog::title() const
{
    return m_title->text();
}

void CommonDialog::setActions(const QList<QWidget *> &actions)
{
    // Deletion is deferred so that a button can replace the actions from its own click handler. A
    // widget from the old list must not be passed in again, as it is already queued for deletion.
    for (const QPointer<QWidget> &old : std::as_const(m_actions)) {
        if (old)
            old->deleteLater();
    }
    m_actions.clear();
    for (QWidget *action : actions) {
        m_actionLayout->addWidget(action);
        m_actions.append(action);
    }
    // Hiding the row also removes its top margin from the dialog's height.
    m_actionRow->setVisible(!actions.isEmpty());
    layoutSurface(progress());
}

QList<QWidget *> CommonDialog::actions() const
{
    QList<QWidget *> list;
    for (const QPointer<QWidget> &action : m_actions) {
        if (action)
            list.append(action);
    }
    return list;
}

void CommonDialog::setMaxContentWidth(int width)
{
    m_maxContentWidth = width;
    layoutSurface(progress());
}

void CommonDialog::setContentPadding(std::optional<QMargins> padding)
{
    // Passing no padding restores the default rather than keeping the previous value.
    m_padding = padding.value_or(dialogDefaultPadding);
    m_contentHolder->layout()->setContentsMargins(m_padding);
    layoutSurface(progress());
}

void CommonDialog::layoutSurface(qreal)
{
    const QMargins pad = m_padding;
    const QSizeF view(width(), height());
    // The width is settled first, with a wanted height of 0, because the height of wrapped text
    // depends on it. The second call then limits the measured height.
    const int boxWidth = contentBoxSize(view, 0, m_maxContentWidth).width();
    int wanted = 0;
    if (m_child) {
        // Applies style and font before measuring; a size taken earlier could be wrong for the
        // first layout.
        m_child->ensurePolished();
        wanted = m_child->hasHeightForWidth() ? m_child->heightForWidth(boxWidth) : m_child->sizeHint().height();
    }
    const QSize box = contentBoxSize(view, wanted, m_maxContentWidth);
    m_scroll->setFixedSize(box);
    // The padding is added outside the box: a 300 px box with the default 24 px on each side gives
    // a 348 px holder.
    m_contentHolder->setFixedWidth(box.width() + pad.left() + pad.right());

    material::OverlaySurface *s = surface();
    const int w = std::min(m_contentHolder->width(), std::max(0, width()));
    // The body's size hint depends on the fixed sizes set above, so it is read after them.
    int h = m_body->sizeHint().height();
    h = std::min(h, std::max(0, height()));
    // Centres the surface: in an 800 px wide dialog, a 348 px surface starts at x = 226.
    s->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

QTransform CommonDialog::snapshotTransform(qreal t, const QRectF &surfaceRect) const
{
    return material::dialogSnapshotTransform(t, surfaceRect);
}

QCoro::Task<QVariant> showCommonDialog(QWidget *over, CommonDialog *dialog, bool filter)
{
    // The dialog is consumed even when there is nothing to show it over, so the caller must not
    // use or delete it afterwards. Deleting a null dialog does nothing.
    if (!over || !dialog) {
        delete dialog;
        co_return QVariant();
    }
    if (filter)
        dialog->setBackdropBlur(5);
    dialog->open(over);
    auto closing = dialog->result();
    QVariant result = co_await std::move(closing);
    co_return result;
}

QCoro::Task<std::optional<bool>> showCommonMessage(
    QWidget *over, QString title, QString message, QString confirmText, bool cancelable)
{
    auto *text = new material::TextLabel(message, material::TextStyle::bodyMedium);
    text->setWordWrap(true);
    text->setObjectName(u"commonMessageLabel"_s);
    QList<QWidget *> buttons;
    // The dialog is created without actions because the button handlers need its pointer;
    // setActions adds them afterwards.
    auto *dialog = new CommonDialog(title, text);
    if (cancelable) {
        // Falls back to an English text while no localization is loaded.
        const QString cancelText = AppLocalizations::hasCurrent() ? AppLocalizations::current().cancel() : u"Cancel"_s;
        auto *cancel = new material::Button(cancelText, material::ButtonVariant::text);
        cancel->setObjectName(u"messageCancelButton"_s);
        QObject::connect(cancel, &QAbstractButton::clicked, dialog, [dialog] { dialog->dismiss(); });
        buttons.append(cancel);
    }
    auto *confirm = new material::Button(confirmText, material::ButtonVariant::text);
    confirm->setObjectName(u"messageConfirmButton"_s);
    QObject::connect(confirm, &QAbstractButton::clicked, dialog, [dialog] { dialog->dismiss(true); });
    buttons.append(confirm);
    dialog->setActions(buttons);
    auto showing = showCommonDialog(over, dialog);
    const QVariant result = co_await std::move(showing);
    // Confirm dismisses with true, whereas cancel passes no value. An invalid result becomes
    // nullopt, so callers should test for a value and not expect false from the cancel button.
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toBool();
}
