/*
 * Feeds the log into the live list and adds copying and exporting. The constructor builds the
 * body, shows the entries present and then listens for changes, which reach the list through the
 * throttled receive. Copy and export are coroutines run by GlobalState::safeRun; they read the log
 * from the container and not from the rows, so search and keywords do not limit them. Both
 * handlers return an empty optional when there is no result.
 */
#include "views/connections/LogsView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <stdexcept>

#include "actions/GlobalState.h"
#include "common/SecretRedaction.h"
#include "controls/IconButton.h"
#include "l10n/AppLocalizations.h"
#include "models/LogText.h"
#include "providers/LogExport.h"
#include "providers/RuntimeState.h"
#include "theme/Icons.h"
#include "views/connections/LiveListSupport.h"
#include "views/connections/LogListModel.h"
#include "views/connections/TrackerInfoTexts.h"
#include "widgets/NullStatus.h"

using namespace Qt::StringLiterals;

namespace
{
    // Throws when there is no clipboard; copyLogsText turns the exception into its error result.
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
        // Read once, before the coroutine suspends, so the text and the returned count describe
        // the same entries even if more arrive during encoding.
        const QList<Log> logs = container->read(logsProvider).toList();
        const QString snapshot = buildLogSnapshot(*container);
        auto encoding = LogText::encodeLogsTask(logs);
        const QString lines = co_await std::move(encoding);
        // Runs over the joined text, so the snapshot and the lines both pass through it before
        // reaching the clipboard.
        const QString text = redactSecrets(snapshot + u'\n' + lines);
        QString failure;
        try {
            setClipboardText(text);
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!failure.isEmpty())
            co_return tl::unexpected(failure);
        // Counts log entries, not lines of text: an entry whose payload has three lines adds one.
        co_return static_cast<int>(logs.size());
    }

    QCoro::Task<tl::expected<std::optional<QString>, QString>> exportLogsFile(StateContainer *container)
    {
        auto exporting = container->notifier(logsProvider).exportLogs();
        const std::optional<QString> path = co_await std::move(exporting);
        // An empty path is passed on as a successful result; handleExport tells it apart from a
        // failure by the outer optional.
        co_return path;
    }
}

LogsView::LogsView(Dependencies dependencies, QWidget *parent)
    : LiveListPage(&LogsState::logs, dependencies.throttler, FunctionTag::logs, parent)
    , m_container(dependencies.container)
    , m_global(dependencies.global)
    , m_setClipboardText(dependencies.setClipboardText ? std::move(dependencies.setClipboardText)
                                                       : std::function<void(const QString &)>(&systemClipboardText))
{
    setObjectName(u"logsView"_s);
    const AppLocalizations texts = TrackerInfoTexts::texts();
    setTitle(texts.logs());

    // The results are dropped here, since the handlers show the user their own messages.
    setActions({
        appBarButton(0xEF86, material::Icon::contentCopy, u"copyLogsButton"_s, this,
            [this] { QCoro::connect(handleCopy(), this, [](const std::optional<int> &) {}); }),
        appBarButton(0xF065A, material::Icon::fileDownload, u"exportLogsButton"_s, this,
            [this] { QCoro::connect(handleExport(), this, [](const std::optional<QString> &) {}); }),
    });

    auto *delegate = new LogDelegate(
        model(), [this](const QString &level) { addKeyword(level); }, this);
    auto *empty = new NullStatus(texts.nullTip(texts.logs()), new EmptyIllustration(EmptyIllustration::Kind::log));
    empty->setObjectName(u"logsNullStatus"_s);
    setUpBody(u"logsListView"_s, delegate, empty);

    // Draws the present entries without waiting for the next change or the throttle window.
    showEntries(m_container.read(logsProvider));
    // Compared with the latest entries received, not with those shown, which may lag behind until
    // the throttled redraw.
    m_subscription = m_container.listen(logsProvider, this, [this](const BoundedList<Log> &logs) {
        // The same lines again leave the throttle window closed.
        if (!logs.isSameAs(latestEntries()) && !sameEntries(logs, latestEntries()))
            receive(logs);
    });
}

LogsView::~LogsView() = default;

QCoro::Task<std::optional<int>> LogsView::handleCopy()
{
    QPointer<LogsView> self(this);
    // What is needed after the wait is copied into locals, because the view may be gone when the
    // coroutine resumes. The container and the global state must outlive the task.
    GlobalState &global = m_global;
    StateContainer *container = &m_container;
    auto setClipboardText = m_setClipboardText;
    GlobalState::RunOptions options;
    options.title = u"Copy logs"_s;
    auto copying = global.safeRun<int>(
        [container, setClipboardText] { return copyLogsText(container, setClipboardText); }, std::move(options));
    const std::optional<int> copied = co_await std::move(copying);
    // Tests for a value, not for a number above zero, so copying an empty log also shows the
    // notice.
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
    // The outer optional is empty if the run failed, the inner one if the export gave no path.
    // Neither case shows the success message.
    if (!exported || !*exported)
        co_return std::nullopt;
    const QString path = **exported;
    auto showing = global.ui().showMessage(texts.tip(), texts.exportSuccess() + u'\n' + path, texts.confirm(), true);
    // The path is returned only after the message's task has finished.
    co_await std::move(showing);
    co_return path;
}
