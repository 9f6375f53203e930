#include "views/connections/RequestsView.h"

#include <QListView>
#include <QStackedWidget>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>

#include "common/Throttler.h"
#include "l10n/AppLocalizations.h"
#include "providers/RuntimeState.h"
#include "views/connections/LiveListSupport.h"
#include "views/connections/TrackerInfoDelegate.h"
#include "views/connections/TrackerInfoDetailView.h"
#include "views/connections/TrackerInfoListModel.h"
#include "views/connections/TrackerInfoTexts.h"
#include "widgets/Effects.h"
#include "widgets/NullStatus.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The filtered entries; without a filter the list itself, unfiltered
    /// (every entry passes an empty query and no keywords).
    template <class State> auto requestsShown(const State &state)
    {
        if (state.keywords.isEmpty() && state.query.isEmpty())
            return *state.trackerInfos;
        return state.list();
    }
}

RequestsView::RequestsView(Dependencies dependencies, QWidget *parent)
    : CommonScaffold(parent)
    , m_throttler(dependencies.throttler)
    , m_presenter(std::move(dependencies.isMobileView))
    , m_model(new TrackerInfoListModel(this))
    , m_delegate(nullptr)
    , m_list(new QListView)
    , m_stack(new QStackedWidget)
    , m_follower(nullptr)
    , m_autoScroll(nullptr)
{
    setObjectName(u"requestsView"_s);
    const AppLocalizations texts = TrackerInfoTexts::texts();
    setTitle(texts.requests());

    AppBarSearchState search;
    search.onSearch = [this](const QString &query) { onSearch(query); };
    search.autoAddSearch = true;
    setSearchState(search);
    setOnKeywordsUpdate([this](const QStringList &keywords) { onKeywordsUpdate(keywords); });

    TrackerInfoDelegate::Callbacks callbacks;
    callbacks.keywordTap = [this](const QString &chain) { addKeyword(chain); };
    callbacks.rowTap = [this](int row) { showDetails(row); };
    m_delegate = new TrackerInfoDelegate(*m_model, dependencies.clock, std::move(callbacks), this);

    m_list->setObjectName(u"requestsListView"_s);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    applyCommonScrollBar(m_list);
    m_follower = new NewestFollower(m_list, [this] { setAutoScrollToEnd(false); });

    auto *empty = new NullStatus(texts.nullTip(texts.requests()), new EmptyIllustration(EmptyIllustration::Kind::data));
    empty->setObjectName(u"requestsNullStatus"_s);
    m_stack->addWidget(m_list);
    m_stack->addWidget(empty);
    setBody(m_stack);

    m_autoScroll
        = new AutoScrollButton(m_state.autoScrollToEnd, [this] { setAutoScrollToEnd(!m_state.autoScrollToEnd); });
    setFloatingActionButton(m_autoScroll);

    StateContainer &container = dependencies.container;
    m_latest = container.read(requestsProvider);
    TrackerInfosState initial = m_state;
    initial.trackerInfos = m_latest.toList();
    m_state = initial;
    rebuild(true);
    m_subscription = container.listen(
        requestsProvider, this, [this](const BoundedList<TrackerInfo> &requests) { receive(requests); });
}

RequestsView::~RequestsView() = default;

void RequestsView::receive(const BoundedList<TrackerInfo> &requests)
{
    m_latest = requests;
    m_throttler.call(
        this, FunctionTag::requests, [this] { throttledUpdate(); }, throttleWindow);
}

void RequestsView::throttledUpdate()
{
    if (sameEntries(m_latest, *m_state.trackerInfos))
        return;
    // At the end of the next frame, with the list as it is then.
    QTimer::singleShot(0, this, [this] {
        TrackerInfosState next = m_state;
        next.trackerInfos = m_latest.toList();
        setState(next);
    });
}

void RequestsView::onSearch(const QString &query)
{
    TrackerInfosState next = m_state;
    next.query = query;
    setState(next);
}

void RequestsView::onKeywordsUpdate(const QStringList &keywords)
{
    TrackerInfosState next = m_state;
    next.keywords = keywords;
    setState(next);
}

void RequestsView::setAutoScrollToEnd(bool on)
{
    TrackerInfosState next = m_state;
    next.autoScrollToEnd = on;
    setState(next);
}

void RequestsView::showDetails(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    TrackerInfo info = m_model->at(row);
    const AppLocalizations texts = TrackerInfoTexts::texts();
    const QString title = texts.details(texts.request());
    auto opening = m_presenter.showExtend(this, [info, title](QWidget *) -> QWidget * {
        AdaptiveSheetScaffold::Options options;
        options.title = title;
        return new AdaptiveSheetScaffold(new TrackerInfoDetailView(info), options);
    });
    QCoro::connect(std::move(opening), this, [](const QVariant &) {});
}

void RequestsView::setState(const TrackerInfosState &state)
{
    if (state == m_state)
        return;
    const bool listChanged = !(state.trackerInfos == m_state.trackerInfos && state.keywords == m_state.keywords
        && state.query == m_state.query);
    m_state = state;
    rebuild(listChanged);
}

void RequestsView::rebuild(bool itemsChanged)
{
    if (itemsChanged) {
        ++m_redraws;
        QList<TrackerInfo> shown = requestsShown(m_state);
        // Newest first: the newest entry is drawn on top.
        std::reverse(shown.begin(), shown.end());
        m_follower->aboutToChange();
        m_model->setItems(std::move(shown));
        m_stack->setCurrentIndex(m_model->rowCount() == 0 ? 1 : 0);
    }
    m_follower->changed(itemsChanged, m_state.autoScrollToEnd);
    m_autoScroll->setOn(m_state.autoScrollToEnd);
}
