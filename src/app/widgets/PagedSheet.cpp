/*
 * Runs a modal sheet with its own page stack and decides how it may be left. open() wraps the
 * sheet in a provider, puts that into a bottom or side overlay and completes with the overlay's
 * result. The overlay's own barrier dismissal is off; an event filter on it sends Escape, back and
 * outside taps to coroutines that pop an inner page or ask first, and those that leave the sheet
 * end in close(). m_busy turns such requests away while a question is open, and m_closing lets
 * closing happen only once.
 */
#include "widgets/PagedSheet.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "l10n/AppLocalizations.h"
#include "navigation/CommonPageTransition.h"
#include "navigation/PageStack.h"
#include "overlays/BottomSheet.h"
#include "overlays/OverlaySurface.h"
#include "widgets/Ancestors.h"
#include "widgets/FillWith.h"
#include "widgets/ModalSideSheet.h"

using namespace Qt::StringLiterals;

FadeAndSlideFrame fadeAndSlideTransition(qreal primary, qreal secondary, bool reverse)
{
    FadeAndSlideFrame frame;
    frame.slide = material::CommonSlide::primaryValue(primary, reverse);
    frame.aside = material::CommonSlide::secondaryValue(secondary, reverse);
    // The two fades multiply, so a page at half opacity in both shows at 0.25.
    frame.opacity
        = material::FadeAndSlide::primaryOpacity(primary) * material::FadeAndSlide::secondaryOpacity(secondary);
    return frame;
}

PagedSheet::PagedSheet(QWidget *firstPage, QWidget *parent)
    : QWidget(parent)
    , m_stack(new material::PageStack)
    , m_surface(new QWidget)
{
    setObjectName(u"pagedSheet"_s);
    m_surface->setObjectName(u"pagedSheetSurface"_s);
    m_stack->setObjectName(u"pagedSheetStack"_s);
    m_stack->setTransitionDuration(transitionDuration);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Presses the pages leave alone stop here: only a press on the barrier
    // itself counts as a tap outside.
    setAttribute(Qt::WA_NoMousePropagation);
    fillWith(this, m_surface);
    fillWith(m_surface, m_stack);
    m_stack->push(firstPage, material::PageTransition::none);
}

PagedSheet::~PagedSheet() = default;

PagedSheet *PagedSheet::of(const QWidget *widget)
{
    return selfOrAncestor<PagedSheet>(widget);
}

QCoro::Task<QVariant> PagedSheet::open(QWidget *context, bool narrow)
{
    m_type = narrow ? SheetType::bottomSheet : SheetType::sideSheet;
    // The provider keeps this callback, so it holds a guarded pointer and does nothing once the
    // sheet is gone.
    QPointer<PagedSheet> self(this);
    // Pages close the whole sheet through the provider's pop.
    auto nestedPop = [self](const QVariant &result) {
        if (self)
            self->close(result);
    };
    m_provider = new SheetProvider(m_type, this, nestedPop);
    // Frames built before the sheet knew how it is shown are built again.
    for (AdaptiveSheetScaffold *scaffold : m_stack->findChildren<AdaptiveSheetScaffold *>())
        scaffold->rebuild();
    material::Overlay *overlay = nullptr;
    if (narrow) {
        auto *sheet = new material::BottomSheet;
        sheet->setScrollControlled(true);
        sheet->setShowDragHandle(false);
        // A drag down would close past the unsaved-changes question.
        sheet->setDraggable(false);
        sheet->surface()->setColorRole(&material::ColorScheme::surfaceContainer);
        sheet->setContent(m_provider);
        overlay = sheet;
    } else {
        auto *sheet = new ModalSideSheet;
        sheet->setMaximumSheetWidth(sideSheetWidth);
        sheet->setContent(m_provider);
        overlay = sheet;
    }
    overlay->setObjectName(u"pagedSheetOverlay"_s);
    // Outside taps and Escape come to this sheet, which decides.
    overlay->setBarrierDismissible(false);
    overlay->installEventFilter(this);
    m_overlay = overlay;
    // Opened last, when the content, the filter and m_overlay are all in place.
    overlay->open(context);
    auto closing = overlay->result();
    // No member is touched after this wait, as the sheet may already be deleted when it ends.
    QVariant result = co_await std::move(closing);
    co_return result;
}

QCoro::Task<QVariant> PagedSheet::push(QWidget *page)
{
    return m_stack->push(page, material::PageTransition::fadeAndSlide, transitionDuration);
}

bool PagedSheet::pop(const QVariant &result)
{
    return m_stack->pop(result);
}

bool PagedSheet::canPop() const
{
    return m_stack->canPop();
}

int PagedSheet::depth() const
{
    return m_stack->depth();
}

void PagedSheet::close(const QVariant &result)
{
    if (m_closing)
        return;
    // Set before the signal, so that a slot calling close() again returns at once.
    m_closing = true;
    emit closed();
    // Without an overlay, as when the sheet was never opened, there is nothing to dismiss and the
    // sheet deletes itself.
    if (m_overlay)
        m_overlay->dismiss(result);
    else
        deleteLater();
}

QCoro::Task<bool> PagedSheet::ask(const QString &message)
{
    // No callback counts as a refusal. An outside tap then stays on the inner page, while
    // handleExit() closes without saving.
    if (!m_ask)
        co_return false;
    auto asking = m_ask(message);
    const bool confirmed = co_await std::move(asking);
    co_return confirmed;
}

QCoro::Task<> PagedSheet::handleBack()
{
    if (m_closing || m_busy)
        co_return;
    // Going back from an inner page needs no question; only leaving the first page goes through
    // the check for changed data.
    if (canPop()) {
        pop();
        co_return;
    }
    auto leaving = handleExit();
    co_await std::move(leaving);
}

QCoro::Task<> PagedSheet::handleOutsideTap()
{
    if (m_closing || m_busy)
        co_return;
    // The sheet may be deleted while the question is open, so members are read only after this
    // pointer is checked.
    QPointer<PagedSheet> self(this);
    if (canPop()) {
        m_busy = true;
        auto asking = ask(AppLocalizations::current().confirmExitWindow());
        const bool confirmed = co_await std::move(asking);
        if (!self)
            co_return;
        // Cleared before handleExit(), which returns at once while the sheet is busy. With changed
        // data a second question, about saving, may follow the first.
        m_busy = false;
        if (!confirmed || m_closing)
            co_return;
    }
    auto leaving = handleExit();
    co_await std::move(leaving);
}

QCoro::Task<> PagedSheet::handleExit()
{
    if (m_closing || m_busy)
        co_return;
    // A sheet without an isChanged callback is treated as unchanged and closes without a question.
    if (!m_editing.isChanged || !m_editing.isChanged()) {
        close();
        co_return;
    }
    QPointer<PagedSheet> self(this);
    m_busy = true;
    auto asking = ask(AppLocalizations::current().dataChangedSave());
    const bool confirmed = co_await std::move(asking);
    if (!self || m_closing)
        co_return;
    // Cleared before a refused save returns below, or the sheet that stays open would ignore every
    // later back, tap or exit.
    m_busy = false;
    // Declining does not keep the sheet open: it skips the save and closes, dropping the changes.
    // Only a confirmed save that returns false stays; confirming without a save callback closes as
    // well.
    if (confirmed && m_editing.save && !m_editing.save())
        co_return;
    close();
}

bool PagedSheet::eventFilter(QObject *watched, QEvent *event)
{
    // Once closing has begun, events take the default path and start no further question.
    if (watched != m_overlay || m_closing)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The press position and the surface geometry are both in overlay coordinates, so they can
        // be compared directly.
        const bool outside = !m_overlay->surface()->geometry().contains(mouse->position().toPoint());
        // Tested before the position, so a back button press that reaches the overlay goes back
        // whether it is outside the surface or not.
        if (mouse->button() == Qt::BackButton) {
            QCoro::connect(handleBack(), this, [] {});
            return true;
        }
        if (outside && mouse->button() == Qt::LeftButton) {
            QCoro::connect(handleOutsideTap(), this, [] {});
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Back) {
            QCoro::connect(handleBack(), this, [] {});
            // Reporting the key as handled keeps it from the overlay, so the decision stays with
            // handleBack().
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
