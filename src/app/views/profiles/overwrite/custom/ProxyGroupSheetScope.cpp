/*
 * Keeps one proxy group as an editable copy in a private state container, seeded at construction.
 * Pages read the copy through group() and change it through update(), so their edits meet in one
 * buffer. Inner pages go to the paged sheet if there is one, else to a bare stack.
 */
#include "views/profiles/overwrite/custom/ProxyGroupSheetScope.h"

#include <QWidget>

#include <chrono>

#include "navigation/PageStack.h"
#include "providers/OverrideEditorState.h"

using namespace std::chrono_literals;

// The argument has been moved from by the time the buffer is built, so m_services must stay
// declared before m_buffer.
ProxyGroupSheetScope::ProxyGroupSheetScope(CustomGroupServices services, ProfileId profileId, const ProxyGroup &seed)
    : m_services(std::move(services))
    , m_profileId(profileId)
    , m_originId(seed.id)
    , m_buffer(std::make_unique<StateContainer>(
          m_services.container->services(), std::vector<StateOverride> { proxyGroupProvider.overrideWithValue(seed) }))
{
}

ProxyGroupSheetScope::~ProxyGroupSheetScope() = default;

ProxyGroup ProxyGroupSheetScope::group() const
{
    return m_buffer->read(proxyGroupProvider);
}

void ProxyGroupSheetScope::update(const std::function<ProxyGroup(ProxyGroup)> &change)
{
    m_buffer->notifier(proxyGroupProvider).update(change);
}

void ProxyGroupSheetScope::setSheet(PagedSheet *sheet)
{
    m_sheet = sheet;
    m_stack = sheet ? sheet->stack() : nullptr;
}

QCoro::Task<QVariant> ProxyGroupSheetScope::push(QWidget *page)
{
    if (QPointer<PagedSheet> sheet = m_sheet) {
        auto pushing = sheet->push(page);
        QVariant result = co_await std::move(pushing);
        co_return result;
    }
    QPointer<material::PageStack> stack = m_stack;
    if (!stack) {
        // With nowhere to show it, the page is deleted here and the caller gets an invalid
        // QVariant.
        delete page;
        co_return QVariant();
    }
    // Pages of the sheet change with the sheet's 400 ms fade and slide.
    auto pushing = stack->push(page, material::PageTransition::sharedAxis, 400ms);
    QVariant result = co_await std::move(pushing);
    co_return result;
}

bool ProxyGroupSheetScope::hasInnerPage() const
{
    return m_stack && m_stack->depth() > 1;
}

void ProxyGroupSheetScope::addFlusher(QObject *owner, std::function<void()> flush)
{
    m_flushers.removeIf([](const auto &entry) { return entry.first.isNull(); });
    m_flushers.append({ QPointer<QObject>(owner), std::move(flush) });
}

void ProxyGroupSheetScope::flushPending()
{
    // Iterates over a copy, so a flush that registers another flusher cannot disturb the loop.
    const auto flushers = m_flushers;
    for (const auto &[owner, flush] : flushers)
        if (owner && flush)
            flush();
}
