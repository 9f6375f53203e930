#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <memory>

#include "models/Ids.h"
#include "models/ProxyGroup.h"
#include "navigation/PageStack.h"
#include "overlays/Overlay.h" // the paged sheet keeps a guarded pointer to its overlay
#include "providers/StateContainer.h"
#include "widgets/PagedSheet.h"

class Debouncer;
class GlobalState;
class IIconImageSource;
class QWidget;

/// What the custom proxy group pages work with.
struct CustomGroupServices
{
    StateContainer *container = nullptr;
    GlobalState *global = nullptr;
    /// The process-wide debouncer (batched member edits, icon search).
    Debouncer *debouncer = nullptr;
    /// Draws the id of a group saved for the first time.
    std::function<qint64()> newId;
    /// Icon images through the network file cache; icons show the fallback
    /// glyph without it.
    IIconImageSource *icons = nullptr;
};

/// One open group sheet: the profile, the edit buffer every page of the
/// sheet changes, and the sheet's own page stack.
class ProxyGroupSheetScope final
{
public:
    ProxyGroupSheetScope(CustomGroupServices services, ProfileId profileId, const ProxyGroup &seed);
    ~ProxyGroupSheetScope();
    ProxyGroupSheetScope(const ProxyGroupSheetScope &) = delete;
    ProxyGroupSheetScope &operator=(const ProxyGroupSheetScope &) = delete;

    [[nodiscard]] const CustomGroupServices &services() const { return m_services; }
    [[nodiscard]] StateContainer &container() const { return *m_services.container; }
    [[nodiscard]] ProfileId profileId() const { return m_profileId; }

    /// The container that holds the edit buffer (`proxyGroupProvider`).
    [[nodiscard]] StateContainer &buffer() const { return *m_buffer; }
    [[nodiscard]] ProxyGroup group() const;
    /// The id of the group the sheet was opened on (−1 for a new one),
    /// whatever the buffer's fields say now.
    [[nodiscard]] GroupId originId() const { return m_originId; }
    /// Stores `change(current)` unless it equals the current value.
    void update(const std::function<ProxyGroup(ProxyGroup)> &change);

    /// Where inner pages go: the paged sheet, or (without one) a bare page stack.
    void setSheet(PagedSheet *sheet);
    void setStack(material::PageStack *stack) { m_stack = stack; }
    [[nodiscard]] material::PageStack *stack() const { return m_stack; }
    /// Pushes `page` on the sheet's stack; completes with its result.
    [[nodiscard]] QCoro::Task<QVariant> push(QWidget *page);
    /// Whether a page stands above the editor page.
    [[nodiscard]] bool hasInnerPage() const;

    /// Registers what applies `owner`'s batched edits at once; dropped with `owner`.
    void addFlusher(QObject *owner, std::function<void()> flush);
    /// Applies every batched edit still waiting (before the sheet reads the buffer to leave).
    void flushPending();

private:
    CustomGroupServices m_services;
    ProfileId m_profileId;
    GroupId m_originId;
    std::unique_ptr<StateContainer> m_buffer;
    QPointer<PagedSheet> m_sheet;
    QPointer<material::PageStack> m_stack;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_flushers;
};
