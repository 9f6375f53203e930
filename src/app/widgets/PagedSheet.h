#pragma once

#include <QCoroTask>

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

#include "widgets/AdaptiveSheet.h"

namespace material
{
    class Overlay;
    class PageStack;
}

/// What the page transition of a paged sheet shows at one moment.
struct FadeAndSlideFrame
{
    /// Opacity of the page (the product of both fades).
    qreal opacity = 1;
    /// How far the page has slid in from the trailing edge (1 = in place).
    qreal slide = 1;
    /// How far the page has moved aside while covered (0 = in place).
    qreal aside = 0;

    bool operator==(const FadeAndSlideFrame &) const = default;
};

/// The page transition of paged sheets, for a page at `primary` (its own
/// entering animation, 0 to 1) and `secondary` (the animation of a page
/// covering it, 0 to 1): the common slide, then a fade-out of the covered
/// page on the secondary animation (exponential ease-out) and, outermost, a
/// fade-in on the primary animation (exponential ease-in).
[[nodiscard]] FadeAndSlideFrame fadeAndSlideTransition(qreal primary, qreal secondary, bool reverse = false);

/// A modal sheet whose content is a stack of pages on one surface: a bottom
/// sheet in the narrow layout, a 400 px side sheet otherwise. Pages are
/// pushed inside the sheet and hand back a result when they leave. Back
/// leaves an inner page first; a tap outside asks before leaving an inner
/// page; then an editing sheet asks whether to save changed data. The close
/// button of the first page closes at once. Deletes itself once closed.
class PagedSheet final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PagedSheet)

public:
    /// Shows a question (message text) with Cancel and Confirm; true only
    /// when confirmed.
    using Ask = std::function<QCoro::Task<bool>(const QString &message)>;

    /// What an editor sheet is changing: whether its buffer differs from
    /// the snapshot, and how to store it (false when refused; the save shows
    /// its own message then).
    struct Editing
    {
        std::function<bool()> isChanged;
        std::function<bool()> save;
    };

    static constexpr int sideSheetWidth = 400;
    static constexpr std::chrono::milliseconds transitionDuration { 400 };

    /// `firstPage` is the one page that is always there (taken).
    explicit PagedSheet(QWidget *firstPage, QWidget *parent = nullptr);
    ~PagedSheet() override;

    /// Opens the sheet over the window of `context`: a bottom sheet when
    /// `narrow`, a side sheet otherwise. Completes with the close result.
    QCoro::Task<QVariant> open(QWidget *context, bool narrow);

    /// Pushes a page onto the sheet's own stack; completes with the result
    /// the page was popped with (empty when it left without one).
    QCoro::Task<QVariant> push(QWidget *page);
    /// Leaves the top inner page with `result`; false on the first page.
    bool pop(const QVariant &result = {});
    [[nodiscard]] bool canPop() const;
    [[nodiscard]] int depth() const;

    /// Closes the whole sheet at once with `result` (no question).
    void close(const QVariant &result = {});
    [[nodiscard]] bool isClosing() const { return m_closing; }

    void setAsk(Ask ask) { m_ask = std::move(ask); }
    void setEditing(Editing editing) { m_editing = std::move(editing); }

    /// A back gesture: an inner page goes back one page; on the first page
    /// it leaves through handleExit.
    QCoro::Task<> handleBack();
    /// A tap outside the sheet: with an inner page open, asks first; then
    /// leaves through handleExit.
    QCoro::Task<> handleOutsideTap();
    /// Leaves: at once when unchanged, else asks whether to save; a
    /// confirmed save that is refused keeps the sheet open.
    QCoro::Task<> handleExit();

    [[nodiscard]] SheetType sheetType() const { return m_type; }
    [[nodiscard]] material::PageStack *stack() const { return m_stack; }
    [[nodiscard]] material::Overlay *overlay() const { return m_overlay; }
    /// The drawn surface that holds the pages.
    [[nodiscard]] QWidget *surface() const { return m_surface; }

    /// The paged sheet that holds `widget`, or nullptr.
    [[nodiscard]] static PagedSheet *of(const QWidget *widget);

signals:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<bool> ask(const QString &message);

    material::PageStack *m_stack;
    QWidget *m_surface;
    SheetProvider *m_provider = nullptr;
    QPointer<material::Overlay> m_overlay;
    SheetType m_type = SheetType::sideSheet;
    Ask m_ask;
    Editing m_editing;
    bool m_closing = false;
    bool m_busy = false;
};
