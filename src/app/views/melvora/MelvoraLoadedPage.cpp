/*
 * Carries a page's load from its start to its shown outcome: begin() takes a fresh serial, shows
 * the ring and reads the token, and finish() ends the loading state, keeps the error and renders
 * again. The refresh button, a pull on a scrolling page and start() all lead to the derived page's
 * load(). A load that is still the newest has to reach finish(), or the ring stays and refresh
 * stays disabled.
 */
#include "views/melvora/MelvoraLoadedPage.h"

#include <QLayout>
#include <QScrollArea>
#include <QStackedWidget>

#include "controls/IconButton.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraAuth.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraUi.h"
#include "widgets/PullToRefresh.h"

MelvoraLoadedPage::MelvoraLoadedPage(
    MelvoraServiceKit &kit, const QString &name, const QString &title, const QString &refreshName, QWidget *parent)
    : QWidget(parent)
    , m_kit(kit)
{
    const MelvoraPageFrame frame
        = melPageFrame(this, name, title, refreshName, [this] { QCoro::connect(load(), this, [] {}); });
    m_refresh = frame.refresh;
    m_stack = frame.stack;
}

MelvoraLoadedPage::~MelvoraLoadedPage() = default;

void MelvoraLoadedPage::start()
{
    // Both calls are virtual, so they belong in the derived constructor, after its list exists:
    // without a token load() can finish at once, and render() then needs the list.
    render();
    QCoro::connect(load(), this, [] {});
}

void MelvoraLoadedPage::addList(const QString &name, const QMargins &margins, int spacing)
{
    const ScrollColumn list = addScrollPage(name, margins, spacing);
    m_listContent = list.content;
    m_listLayout = list.column;
}

ScrollColumn MelvoraLoadedPage::addScrollPage(const QString &name, const QMargins &margins, int spacing)
{
    const ScrollColumn page = melScrollPage(m_stack, name, margins, spacing);
    new PullToRefresh(page.scroll, [this] { return load(); });
    return page;
}

bool MelvoraLoadedPage::showsRing() const
{
    m_refresh->setEnabled(!m_loading);
    if (m_loading)
        m_stack->setCurrentIndex(0);
    return m_loading;
}

std::optional<std::pair<quint64, QString>> MelvoraLoadedPage::begin()
{
    // Raising the serial makes run() drop the answer of a load still under way.
    const quint64 serial = ++m_serial;
    m_loading = true;
    m_error.reset();
    render();
    const std::optional<QString> token = m_kit.auth.state().token;
    if (!token || token->isEmpty()) {
        finish(AppLocalizations::current().mvNotSignedIn());
        return std::nullopt;
    }
    return std::pair(serial, *token);
}

void MelvoraLoadedPage::finish(std::optional<QString> error)
{
    m_loading = false;
    m_error = std::move(error);
    render();
    emit loaded();
}
