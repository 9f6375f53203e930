#include "views/connections/RequestsView.h"

#include <qcoro/qcorotask.h>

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
    m_subscription = container.listen(
        requestsProvider, this, [this](const BoundedList<TrackerInfo> &requests) { receive(requests); });
}

RequestsView::~RequestsView() = default;

void RequestsView::showDetails(int row)
{
    if (row < 0 || row >= model().rowCount())
        return;
    TrackerInfo info = model().at(row);
    const AppLocalizations texts = TrackerInfoTexts::texts();
    const QString title = texts.details(texts.request());
    auto opening = m_presenter.showExtend(this, [info, title](QWidget *) -> QWidget * {
        AdaptiveSheetScaffold::Options options;
        options.title = title;
        return new AdaptiveSheetScaffold(new TrackerInfoDetailView(info), options);
    });
    QCoro::connect(std::move(opening), this, [](const QVariant &) {});
}
