/*
 * Feeds the reported requests into the live list and opens the details of a tapped row. The
 * constructor sets up the delegate and the body, draws the requests already present and then
 * subscribes, so later snapshots go through the throttled receive. Keyword taps change the filter,
 * while row taps lead to showDetails.
 */
#include "views/connections/RequestsView.h"

#include "l10n/AppLocalizations.h"
#include "providers/RuntimeState.h"
#include "views/connections/TrackerInfoDelegate.h"
#include "views/connections/TrackerInfoDetailView.h"
#include "views/connections/TrackerInfoListModel.h"
#include "views/connections/TrackerInfoTexts.h"
#include "widgets/NullStatus.h"

using namespace Qt::StringLiterals;

RequestsView::RequestsView(Dependencies dependencies, QWidget *parent)
    : LiveListPage(&TrackerInfosState::trackerInfos, dependencies.throttler, FunctionTag::requests, parent)
    , m_presenter(std::move(dependencies.isMobileView))
{
    setObjectName(u"requestsView"_s);
    const AppLocalizations texts = TrackerInfoTexts::texts();
    setTitle(texts.requests());

    TrackerInfoDelegate::Callbacks callbacks;
    callbacks.keywordTap = [this](const QString &chain) { addKeyword(chain); };
    callbacks.rowTap = [this](int row) { showDetails(row); };
    auto *delegate = new TrackerInfoDelegate(model(), dependencies.clock, std::move(callbacks), this);
    auto *empty = new NullStatus(texts.nullTip(texts.requests()), new EmptyIllustration(EmptyIllustration::Kind::data));
    empty->setObjectName(u"requestsNullStatus"_s);
    setUpBody(u"requestsListView"_s, delegate, empty);

    StateContainer &container = dependencies.container;
    showEntries(container.read(requestsProvider));
    // Snapshots are passed on unchecked; throttledUpdate drops one that equals the entries shown.
    m_subscription = container.listen(
        requestsProvider, this, [this](const BoundedList<TrackerInfo> &requests) { receive(requests); });
}

RequestsView::~RequestsView() = default;

void RequestsView::showDetails(int row)
{
    // The row number comes from outside and the list may have become shorter, so it is checked
    // before the model is read.
    if (row < 0 || row >= model().rowCount())
        return;
    const AppLocalizations texts = TrackerInfoTexts::texts();
    // `row` counts the rows shown, reversed and filtered: row 0 is the newest request that passes
    // the filter, not the first in the container.
    showTrackerInfoDetails(m_presenter, this, model().at(row), texts.details(texts.request()));
}
