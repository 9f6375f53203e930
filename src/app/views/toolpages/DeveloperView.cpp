/*
 * Shows the developer mode switch and four tools: a test notice, test log entries, wiping the data
 * and pruning the cache. The switch and the log tool go through the state container, while the two
 * maintenance tools are coroutines that await functions supplied by the services. Those coroutines
 * can outlast the page, so they hold a guarded pointer to it and emit their finished signals only
 * while it exists.
 */
#include "views/toolpages/DeveloperView.h"

#include <QAbstractButton>
#include <QPointer>
#include <QVBoxLayout>

#include "actions/GlobalState.h"
#include "common/Clock.h"
#include "common/DateTimeExt.h"
#include "common/Utils.h"
#include "l10n/AppLocalizations.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "views/toolpages/ToolPageLayout.h"
#include "widgets/CommonCard.h"
#include "widgets/GuardedSlot.h"
#include "widgets/ListItem.h"
#include "widgets/ScrollColumn.h"
#include "widgets/SettingRow.h"

using namespace Qt::StringLiterals;

DeveloperView::DeveloperView(DeveloperViewServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    setObjectName(u"developerView"_s);
    const AppLocalizations texts = AppLocalizations::current();
    const ScrollColumn body = scrollColumn(QMargins(16, 8, 16, 16));
    QVBoxLayout *column = body.column;

    // The switch, rebuilt with the value it shows; turning it off leaves
    // the page open.
    StateContainer *container = m_services.container;
    QWidget *switchHolder = ToolPageLayout::contentHolder();
    // The selector picks out developerMode, the one value the row depends on. Firing at once fills
    // the holder during construction; without it the card would stay empty until the first change.
    m_subscription = container->listenSelected(
        appSettingProvider, [](const AppSettingProps &props) { return props.developerMode; }, switchHolder,
        [container, switchHolder](bool on) {
            // Captures the container and not the row, since the update it makes leads to the row
            // being replaced. The container must outlive the page's rows.
            const auto change = [container](bool next) {
                container->notifier(appSettingProvider).update([next](AppSettingProps props) {
                    props.developerMode = next;
                    return props;
                });
            };
            ToolPageLayout::replaceContent(switchHolder,
                switchSettingRow(AppLocalizations::current().developerMode(), std::nullopt, on, change,
                    u"developerModeSwitchItem"_s));
        },
        StateListen::fireImmediately);
    CommonCardOptions cardOptions;
    cardOptions.type = CommonCardType::filled;
    cardOptions.radius = 18;
    column->addWidget(new CommonCard(switchHolder, cardOptions));
    column->addSpacing(16);

    const auto entry = [](const QString &name, const QString &title, std::function<void()> onTap) -> QWidget * {
        return settingRow(title, std::nullopt, {}, name, nullptr, std::move(onTap));
    };
    QList<QWidget *> options {
        entry(u"developerMessageTestItem"_s, texts.messageTest(), guardedSlot(this, &DeveloperView::showTestMessage)),
        entry(u"developerLogsTestItem"_s, texts.logsTest(), guardedSlot(this, &DeveloperView::addTestLogs)),
        entry(u"developerClearDataItem"_s, texts.clearData(), guardedSlot(this, &DeveloperView::clearData)),
        entry(u"developerPruneCacheItem"_s, texts.pruneCache(), guardedSlot(this, &DeveloperView::pruneCache)),
    };
    column->addWidget(generateSectionV2(options, texts.options()));
    column->addStretch(1);

    ToolPageLayout::fillWithScrollingPage(this, texts.developerMode(), body, u"developerPage"_s);
}

DeveloperView::~DeveloperView() = default;

// Reads the clock anew for each entry, so the times may advance along the list. Indexes run from 0
// to testLogCount - 1.
QList<Log> DeveloperView::testLogs(Clock &clock)
{
    QList<Log> logs;
    logs.reserve(testLogCount);
    for (int i = 0; i < testLogCount; ++i) {
        Log log;
        log.logLevel = LogLevel::info;
        log.payload = u"["_s + QString::number(i) + u"]"_s + Utils::generateRandomString();
        log.dateTime = DateTimeExt::showFull(clock.now());
        logs.append(std::move(log));
    }
    return logs;
}

void DeveloperView::showTestMessage()
{
    if (m_services.global)
        m_services.global->ui().showNotifier(AppLocalizations::current().messageTestTip());
}

void DeveloperView::addTestLogs()
{
    Clock &clock = m_services.clock ? *m_services.clock : Clock::system();
    // One update of the list: the logs page repaints once, not a thousand
    // times. Test entries are all info, so none is due in the issue log.
    Logs &logs = m_services.container->notifier(logsProvider);
    // Works on a copy of the list and stores it once at the end, so listeners never see a partly
    // filled log.
    BoundedList<Log> next = logs.value();
    for (const Log &log : testLogs(clock))
        next = next.added(log);
    logs.setValue(std::move(next));
}

// Emits clearDataFinished when the user declines, when no wipe function is set and when the wipe
// ends, whether it worked or not. Without a GlobalState it can't ask, so it returns with no wipe
// and no signal.
QCoro::Task<> DeveloperView::clearData()
{
    if (!m_services.global)
        co_return;
    // Taken before the first co_await, as the page may be deleted while the question or the wipe
    // is pending.
    const QPointer<DeveloperView> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    auto asking = m_services.global->ui().showMessage(texts.tip(), texts.confirmClearAllData(), texts.confirm(), true);
    const std::optional<bool> answer = co_await std::move(asking);
    // An optional without a value also differs from true, so a dialog that ends without an answer
    // counts as a refusal.
    if (answer != true || !m_services.clearData) {
        if (self)
            emit clearDataFinished();
        co_return;
    }
    // Held in the coroutine itself, so logging a failure after the wait doesn't read the page's
    // members.
    GlobalState *global = m_services.global;
    auto clearing = m_services.clearData();
    const tl::expected<void, QString> cleared = co_await std::move(clearing);
    if (!cleared)
        global->log(u"clear data ===> "_s + cleared.error(), LogLevel::warning);
    if (self)
        emit clearDataFinished();
}

// Runs without a question. The finished signal comes even when no prune function is set or pruning
// fails; a failure shows up only as a warning in the log, and that needs a GlobalState.
QCoro::Task<> DeveloperView::pruneCache()
{
    const QPointer<DeveloperView> self(this);
    GlobalState *global = m_services.global;
    if (m_services.pruneCache) {
        auto pruning = m_services.pruneCache();
        const tl::expected<void, QString> pruned = co_await std::move(pruning);
        if (!pruned && global)
            global->log(u"prune cache ===> "_s + pruned.error(), LogLevel::warning);
    }
    // The signal tells that the run has ended, not that it succeeded.
    if (self)
        emit pruneCacheFinished();
}
