#include "views/connections/LogsView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QListView>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <stdexcept>

#include "actions/GlobalState.h"
#include "common/LogText.h"
#include "common/SecretRedaction.h"
#include "common/Throttler.h"
#include "controls/IconButton.h"
#include "l10n/AppLocalizations.h"
#include "providers/LogExport.h"
#include "providers/RuntimeState.h"
#include "theme/Icons.h"
#include "views/connections/LiveListSupport.h"
#include "views/connections/LogListModel.h"
#include "views/connections/TrackerInfoTexts.h"
#include "widgets/Effects.h"
#include "widgets/NullStatus.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The filtered entries; without a filter the list itself, unfiltered
    /// (every entry passes an empty query and no keywords).
    template <class State> auto logsShown(const State &state)
    {
        if (state.keywords.isEmpty() && state.query.isEmpty())
            return *state.logs;
        return state.list();
    }
}

namespace
{
    void systemClipboardText(const QString &text)
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            throw std::runtime_error("no clipboard");
        clipboard->setText(text);
    }

    /// The text of the whole log for copying: snapshot, then the lines, masked.
    QCoro::Task<tl::expected<int, QString>> copyLogsText(
        StateContainer *container, std::function<void(const QString &)> setClipboardText)
    {
        const QList<Log> logs = container->read(logsProvider).toList();
        const QString snapshot = buildLogSnapshot(*container);
        auto encoding = LogText::encodeLogsTask(logs);
        const QString lines = co_await std::move(encoding);
        const QString text = redactSecrets(snapshot + u'\n' + lines);
        QString failure;
        try {
            setClipboardText(text);
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!failure.isEmpty())
            co_return tl::unexpected(failure);
        co_return static_cast<int>(logs.size());
    }

    QCoro::Task<tl::expected<std::optional<QString>, QString>> exportLogsFile(StateContainer *container)
    {
        auto exporting = container->notifier(logsProvider).exportLogs();
        const std::optional<QString> path = co_await std::move(exporting);
        co_return path;
    }
}

LogsView::LogsView(Dependencies dependencies, QWidget *parent)
    : CommonScaffold(parent)
    , m_container(dependencies.container)
    , m_throttler(dependencies.throttler)
    , m_global(dependencies.global)
    , m_setClipboardText(dependencies.setClipboardText ? std::move(dependencies.setClipboardText)
                                                       : std::function<void(const QString &)>(&systemClipboardText))
    , m_model(new LogListModel(this))
    , m_delegate(nullptr)
    , m_list(new QListView)
    , m_stack(new QStackedWidget)
    , m_follower(nullptr)
    , m_autoScroll(nullptr)
{
    setObjectName(u"logsView"_s);
    const AppLocalizations texts = TrackerInfoTexts::texts();
    setTitle(texts.logs());

    auto *copy
        = new material::IconButton(material::Icons::fromLegacyCodePoint(0xEF86).value_or(material::Icon::contentCopy));
    copy->setObjectName(u"copyLogsButton"_s);
    connect(copy, &QAbstractButton::clicked, this,
        [this] { QCoro::connect(handleCopy(), this, [](const std::optional<int> &) {}); });
    auto *exportButton = new material::IconButton(
        material::Icons::fromLegacyCodePoint(0xF065A).value_or(material::Icon::fileDownload));
    exportButton->setObjectName(u"exportLogsButton"_s);
    connect(exportButton, &QAbstractButton::clicked, this,
        [this] { QCoro::connect(handleExport(), this, [](const std::optional<QString> &) {}); });
    setActions({ copy, exportButton });

    AppBarSearchState search;
    search.onSearch = [this](const QString &query) { onSearch(query); };
    search.autoAddSearch = true;
    setSearchState(search);
    setOnKeywordsUpdate([this](const QStringList &keywords) { onKeywordsUpdate(keywords); });

    m_delegate = new LogDelegate(
        *m_model, [this](const QString &level) { addKeyword(level); }, this);
    m_list->setObjectName(u"logsListView"_s);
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

    auto *empty = new NullStatus(texts.nullTip(texts.logs()), new EmptyIllustration(EmptyIllustration::Kind::log));
    empty->setObjectName(u"logsNullStatus"_s);
    m_stack->addWidget(m_list);
    m_stack->addWidget(empty);
    setBody(m_stack);

    m_autoScroll
        = new AutoScrollButton(m_state.autoScrollToEnd, [this] { setAutoScrollToEnd(!m_state.autoScrollToEnd); });
    setFloatingActionButton(m_autoScroll);

    m_latest = m_container.read(logsProvider);
    LogsState initial = m_state;
    initial.logs = m_latest.toList();
    m_state = initial;
    rebuild(true);
    m_subscription = m_container.listen(logsProvider, this, [this](const BoundedList<Log> &logs) { receive(logs); });
}

LogsView::~LogsView() = default;

void LogsView::receive(const BoundedList<Log> &logs)
{
    if (logs.isSameAs(m_latest) || sameEntries(logs, m_latest))
        return;
    m_latest = logs;
    m_throttler.call(
        this, FunctionTag::logs, [this] { throttledUpdate(); }, throttleWindow);
}

void LogsView::throttledUpdate()
{
    if (sameEntries(m_latest, *m_state.logs))
        return;
    // At the end of the next frame, with the lines as they are then.
    QTimer::singleShot(0, this, [this] {
        LogsState next = m_state;
        next.logs = m_latest.toList();
        setState(next);
    });
}

void LogsView::onSearch(const QString &query)
{
    LogsState next = m_state;
    next.query = query;
    setState(next);
}

void LogsView::onKeywordsUpdate(const QStringList &keywords)
{
    LogsState next = m_state;
    next.keywords = keywords;
    setState(next);
}

void LogsView::setAutoScrollToEnd(bool on)
{
    LogsState next = m_state;
    next.autoScrollToEnd = on;
    setState(next);
}

QCoro::Task<std::optional<int>> LogsView::handleCopy()
{
    QPointer<LogsView> self(this);
    GlobalState &global = m_global;
    StateContainer *container = &m_container;
    auto setClipboardText = m_setClipboardText;
    GlobalState::RunOptions options;
    options.title = u"Copy logs"_s;
    auto copying = global.safeRun<int>(
        [container, setClipboardText] { return copyLogsText(container, setClipboardText); }, std::move(options));
    const std::optional<int> copied = co_await std::move(copying);
    if (copied)
        global.ui().showNotifier(TrackerInfoTexts::texts().mvCopiedLogsToClipboard(*copied));
    co_return copied;
}

QCoro::Task<std::optional<QString>> LogsView::handleExport()
{
    GlobalState &global = m_global;
    StateContainer *container = &m_container;
    const AppLocalizations texts = TrackerInfoTexts::texts();
    GlobalState::RunOptions options;
    options.title = texts.exportLogs();
    auto exporting
        = global.safeRun<std::optional<QString>>([container] { return exportLogsFile(container); }, std::move(options));
    const std::optional<std::optional<QString>> exported = co_await std::move(exporting);
    if (!exported || !*exported)
        co_return std::nullopt;
    const QString path = **exported;
    auto showing = global.ui().showMessage(texts.tip(), texts.exportSuccess() + u'\n' + path, texts.confirm(), true);
    co_await std::move(showing);
    co_return path;
}

void LogsView::setState(const LogsState &state)
{
    if (state == m_state)
        return;
    const bool listChanged
        = !(state.logs == m_state.logs && state.keywords == m_state.keywords && state.query == m_state.query);
    m_state = state;
    rebuild(listChanged);
}

void LogsView::rebuild(bool itemsChanged)
{
    if (itemsChanged) {
        ++m_redraws;
        QList<Log> shown = logsShown(m_state);
        // Newest first: the newest line is drawn on top.
        std::reverse(shown.begin(), shown.end());
        m_follower->aboutToChange();
        m_model->setItems(std::move(shown));
        m_stack->setCurrentIndex(m_model->rowCount() == 0 ? 1 : 0);
    }
    m_follower->changed(itemsChanged, m_state.autoScrollToEnd);
    m_autoScroll->setOn(m_state.autoScrollToEnd);
}
