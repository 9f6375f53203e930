/*
 * Shows the connections the core reports and keeps the list fresh while the page is visible.
 * Fetches, searches and keyword changes each alter a copy of the state and hand it to setState(),
 * which rebuilds the list if something differs. The refresh cycle begins in showEvent(), runs step
 * by step through scheduleStep() and runStep(), and ends at the first step that finds the page
 * hidden. Closing connections triggers an extra fetch outside that cycle.
 */
#include "views/connections/ConnectionsView.h"

#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "common/Clock.h"
#include "controls/IconButton.h"
#include "core/CoreController.h"
#include "l10n/AppLocalizations.h"
#include "theme/Icons.h"
#include "views/connections/LiveListSupport.h"
#include "views/connections/TrackerInfoDelegate.h"
#include "views/connections/TrackerInfoDetailView.h"
#include "views/connections/TrackerInfoListModel.h"
#include "views/connections/TrackerInfoTexts.h"
#include "widgets/NullStatus.h"

using namespace Qt::StringLiterals;

ConnectionsView::Operations ConnectionsView::Operations::of(CoreController &controller)
{
    // Plain lambdas returning the controller's own tasks: nothing captured
    // lives in a coroutine frame.
    return {
        [&controller] { return controller.getConnections(); },
        [&controller](QString id) { return controller.closeConnection(std::move(id)); },
        [&controller] { return controller.closeConnections(); },
    };
}

ConnectionsView::ConnectionsView(Dependencies dependencies, QWidget *parent)
    : CommonScaffold(parent)
    , m_operations(std::move(dependencies.operations))
    , m_clock(dependencies.clock)
    , m_logWarning(std::move(dependencies.logWarning))
    , m_presenter(std::move(dependencies.isMobileView))
    , m_model(new TrackerInfoListModel(this))
    , m_delegate(nullptr)
    , m_list(new QListView)
    , m_stack(new QStackedWidget)
{
    setObjectName(u"connectionsView"_s);
    const AppLocalizations texts = TrackerInfoTexts::texts();
    setTitle(texts.connections());

    setActions({ appBarButton(0xEFAB, material::Icon::deleteSweep, u"closeAllConnectionsButton"_s, this,
        [this] { QCoro::connect(handleCloseAll(), this, [] {}); }) });

    AppBarSearchState search;
    search.onSearch = [this](const QString &query) { onSearch(query); };
    search.autoAddSearch = true;
    setSearchState(search);
    setOnKeywordsUpdate([this](const QStringList &keywords) { onKeywordsUpdate(keywords); });

    TrackerInfoDelegate::Callbacks callbacks;
    callbacks.keywordTap = [this](const QString &chain) { addKeyword(chain); };
    callbacks.trailingTap = [this](const QString &id) { QCoro::connect(handleBlockConnection(id), this, [] {}); };
    callbacks.rowTap = [this](int row) { showDetails(row); };
    // Created here and not in the initializer list because its callbacks must be filled in first.
    m_delegate = new TrackerInfoDelegate(*m_model, m_clock, std::move(callbacks), this);

    m_list->setObjectName(u"connectionsListView"_s);
    setUpRowList(m_list, m_model, m_delegate);
    m_list->viewport()->setAutoFillBackground(false);

    auto *empty = new NullStatus(
        texts.nullTip(texts.connections()), new EmptyIllustration(EmptyIllustration::Kind::connection));
    empty->setObjectName(u"connectionsNullStatus"_s);
    // The order matters: rebuild() selects the list as index 0 and the empty status as index 1.
    m_stack->addWidget(m_list);
    m_stack->addWidget(empty);
    setBody(m_stack);
    // Needs the model, list and stack set up above. With no connections fetched yet it selects the
    // empty status.
    rebuild();
}

ConnectionsView::~ConnectionsView() = default;

void ConnectionsView::showEvent(QShowEvent *event)
{
    CommonScaffold::showEvent(event);
    // Hiding the page does not stop a pending step or timer. If the page is shown again before
    // that step runs, the flag is still set and the old cycle goes on, instead of a second one
    // running beside it.
    if (!m_cycleRunning) {
        m_cycleRunning = true;
        scheduleStep();
    }
}

void ConnectionsView::scheduleStep()
{
    // At the end of the next frame.
    QTimer::singleShot(0, this, [this] { QCoro::connect(runStep(), this, [] {}); });
}

QCoro::Task<> ConnectionsView::runStep()
{
    // Visibility is checked at the start of a step, so a page hidden during a fetch still arms one
    // more timer, and the step after it ends the cycle.
    if (!isVisible()) {
        // Not shown any more: the cycle ends until the page is shown again.
        m_cycleRunning = false;
        co_return;
    }
    QPointer<ConnectionsView> self(this);
    auto fetching = updateConnections();
    // The timer is armed after the fetch ends, so steps cannot overlap: a fetch of 300 ms puts
    // about 1300 ms between two starts. The page may be destroyed meanwhile, hence the check
    // before its members are used.
    co_await std::move(fetching);
    if (!self)
        co_return;
    // A failed fetch keeps the cycle going: the next one may well succeed.
    m_timer = m_clock.singleShot(refreshInterval, [this] { scheduleStep(); });
}

QCoro::Task<> ConnectionsView::updateConnections()
{
    QPointer<ConnectionsView> self(this);
    auto fetching = m_operations.getConnections();
    const auto fetched = co_await std::move(fetching);
    if (!self)
        co_return;
    // A failure leaves the state alone, so the last fetched list stays on screen.
    if (!fetched) {
        // Once per run of failures, not once a second.
        if (!m_fetchFailing && m_logWarning)
            m_logWarning(u"Fetching the connections failed: "_s + fetched.error());
        m_fetchFailing = true;
        co_return;
    }
    // Ends the run of failures, so the next failed fetch is logged again.
    m_fetchFailing = false;
    // Copied after the await, not before, so a search or keyword entered during the fetch is kept.
    TrackerInfosState next = m_state;
    next.trackerInfos = *fetched;
    setState(next);
}

// The id is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<> ConnectionsView::handleBlockConnection(QString id)
{
    QPointer<ConnectionsView> self(this);
    auto closing = m_operations.closeConnection(std::move(id));
    co_await std::move(closing);
    if (!self)
        co_return;
    // Fetches without touching the cycle's timer, so the row can disappear at once and the regular
    // refresh keeps its own pace.
    auto fetching = updateConnections();
    co_await std::move(fetching);
}

QCoro::Task<> ConnectionsView::handleCloseAll()
{
    QPointer<ConnectionsView> self(this);
    auto closing = m_operations.closeConnections();
    co_await std::move(closing);
    if (!self)
        co_return;
    auto fetching = updateConnections();
    co_await std::move(fetching);
}

void ConnectionsView::onSearch(const QString &query)
{
    TrackerInfosState next = m_state;
    next.query = query;
    setState(next);
}

void ConnectionsView::onKeywordsUpdate(const QStringList &keywords)
{
    TrackerInfosState next = m_state;
    next.keywords = keywords;
    setState(next);
}

void ConnectionsView::showDetails(int row)
{
    // A row number can be out of date when the list has shrunk since, so it is checked before the
    // model is read.
    if (row < 0 || row >= m_model->rowCount())
        return;
    const AppLocalizations texts = TrackerInfoTexts::texts();
    showTrackerInfoDetails(m_presenter, this, m_model->at(row), texts.details(texts.connection()));
}

void ConnectionsView::setState(const TrackerInfosState &state)
{
    // An unchanged fetch stops here and leaves the model and the view untouched.
    if (state == m_state)
        return;
    m_state = state;
    rebuild();
}

void ConnectionsView::rebuild()
{
    QScrollBar *bar = m_list->verticalScrollBar();
    // Read before the items are replaced and put back at the end, so a refresh does not make the
    // list jump. The scroll bar limits the value to its range if the list became shorter.
    const int scrolled = bar->value();
    m_model->setItems(shownEntries(m_state, &TrackerInfosState::trackerInfos));
    // Counts the filtered rows, so a search without a match also shows the empty status.
    m_stack->setCurrentIndex(m_model->rowCount() == 0 ? 1 : 0);
    bar->setValue(scrolled);
}
