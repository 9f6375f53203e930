/*
 * Shows the live chat in an embedded web view, trying a list of candidate hosts in turn, with the
 * default browser as the way out. A load attempt begins in loadCurrent() and ends either in
 * pageFinished(), which reveals the page after a short settling time, or in fail(), which moves on
 * to the next host or gives up. m_preparing, m_view, m_allFailed and m_loading together decide
 * which view render() puts on top. MelvoraSupportPage keeps a panel while the page shows or
 * csAliveProvider holds, and reload requests reach the panel through melvoraCsReloadTickProvider.
 */
#include "views/melvora/MelvoraCsPanel.h"

#include <QCoroTask>
#include <QStackedWidget>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "common/Clock.h"
#include "controls/Button.h"
#include "controls/IconButton.h"
#include "controls/IconView.h"
#include "controls/ProgressIndicator.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "manager/appstate/ShellState.h"
#include "navigation/PageStack.h"
#include "platform/WebViewLibrary.h"
#include "providers/RuntimeState.h"
#include "providers/ViewState.h"
#include "views/melvora/MelvoraOverlay.h"
#include "views/melvora/MelvoraUi.h"
#include "widgets/CommonScaffold.h"
#include "widgets/FillWith.h"
#include "widgets/WrapLayout.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Form encoding of one query value: space as "+", everything outside
    /// the unreserved set percent-encoded (so a "+" is sent as %2B).
    QString csFormEncode(const QString &value)
    {
        // Spaces are left alone here so that the next step can turn them into "+". A literal "+"
        // has become %2B by then, so the two stay distinct: "a+b c" becomes "a%2Bb c" and then
        // "a%2Bb+c".
        QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(value, " "));
        encoded.replace(u' ', u'+');
        return encoded;
    }

    // Adds only the upper stretch. Callers add their content and then a closing stretch; without
    // that one the content would sit at the bottom instead of the middle.
    QWidget *csCentredColumn(QWidget *parent)
    {
        auto *page = new QWidget(parent);
        page->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->addStretch();
        return page;
    }

    material::TextLabel *csText(const QString &text, material::TextStyle style, QWidget *parent)
    {
        auto *label = melText(text, style, parent, { .wrap = true });
        label->setAlignment(Qt::AlignHCenter);
        return label;
    }

    /// A centred note named `name`: `icon` over `text`, then what the caller adds.
    QWidget *csNoteView(QWidget *parent, const QString &name, material::Icon icon, const QString &text)
    {
        QWidget *page = csCentredColumn(parent);
        page->setObjectName(name);
        // The cast holds because csCentredColumn() installs a QVBoxLayout on the page it makes.
        auto *layout = static_cast<QVBoxLayout *>(page->layout());
        layout->addWidget(new material::IconView(icon, 40, page), 0, Qt::AlignHCenter);
        layout->addSpacing(12);
        layout->addWidget(csText(text, material::TextStyle::bodyMedium, page));
        layout->addSpacing(16);
        return page;
    }
}

QUrl melvoraCsUri(
    const QStringList &candidates, qsizetype host, bool embedded, const QString &email, const QString &appVersion)
{
    if (candidates.isEmpty())
        return {};
    // With three candidates, host 5 becomes index 2 and host -1 becomes 0. The empty list has to
    // be turned away first, because the upper bound would then be -1.
    const qsizetype index = std::clamp<qsizetype>(host, 0, candidates.size() - 1);
    QUrl url(candidates.at(index));
    QStringList pairs { u"embed="_s + (embedded ? u"1"_s : u"0"_s) };
    if (!email.isEmpty())
        pairs.append(u"email="_s + csFormEncode(email));
    if (!appVersion.isEmpty())
        pairs.append(u"app_version="_s + csFormEncode(appVersion));
    // The pairs are encoded already, so strict mode takes them as they stand. Embedded, with no
    // e-mail and version "1.2.0+45", the query is embed=1&app_version=1.2.0%2B45.
    url.setQuery(pairs.join(u'&'), QUrl::StrictMode);
    return url;
}

tl::expected<std::unique_ptr<MelvoraCsWebView>, QString> loadMelvoraCsWebView(
    QWidget *parent, const QString &libraryPath)
{
    return makeWebView<MelvoraCsWebView>(parent, libraryPath, melvoraCsWebViewEntryPoint);
}

MelvoraCsPanel::MelvoraCsPanel(std::shared_ptr<MelvoraCsServices> services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    setObjectName(u"melvoraCsPanel"_s);
    const AppLocalizations texts = AppLocalizations::current();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    m_loadingView = csCentredColumn(m_stack);
    m_loadingView->setObjectName(u"csLoadingView"_s);
    auto *loadingLayout = static_cast<QVBoxLayout *>(m_loadingView->layout());
    auto *ring = new material::CircularProgressIndicator(m_loadingView);
    ring->setIndeterminate(true);
    ring->setDiameter(32);
    loadingLayout->addWidget(ring, 0, Qt::AlignHCenter);
    loadingLayout->addSpacing(16);
    loadingLayout->addWidget(csText(texts.mvCsLoading(), material::TextStyle::titleSmall, m_loadingView));
    loadingLayout->addSpacing(6);
    auto *hint = csText(texts.mvCsLoadingHint(), material::TextStyle::bodySmall, m_loadingView);
    hint->setColorRole(&material::ColorScheme::onSurfaceVariant);
    loadingLayout->addWidget(hint);
    loadingLayout->addStretch();
    // The first widget added to a QStackedWidget becomes the current one, so this view shows while
    // the plugin is being opened, before render() has run.
    m_stack->addWidget(m_loadingView);

    m_failedView = csNoteView(m_stack, u"csAllFailedView"_s, material::Icon::cloudOff, texts.mvCsAllFailed());
    auto *failedLayout = static_cast<QVBoxLayout *>(m_failedView->layout());
    auto *buttons = new QWidget(m_failedView);
    auto *wrap = new WrapLayout(buttons, 10, 10);
    auto *reload = new material::Button(texts.mvCsReload(), material::ButtonVariant::filled, buttons);
    reload->setObjectName(u"csReloadButton"_s);
    connect(reload, &QAbstractButton::clicked, this, &MelvoraCsPanel::reloadFromFirst);
    wrap->addWidget(reload);
    auto *browser = new material::Button(texts.mvOpenSupportInBrowser(), material::ButtonVariant::outlined, buttons);
    browser->setObjectName(u"csOpenInBrowserButton"_s);
    connect(browser, &QAbstractButton::clicked, this, &MelvoraCsPanel::openInBrowser);
    wrap->addWidget(browser);
    failedLayout->addWidget(buttons, 0, Qt::AlignHCenter);
    failedLayout->addStretch();
    m_stack->addWidget(m_failedView);

    m_noViewView = csNoteView(m_stack, u"csNoWebView"_s, material::Icon::openInNew, texts.mvLiveChatOpenedInBrowser());
    auto *noViewLayout = static_cast<QVBoxLayout *>(m_noViewView->layout());
    auto *browserOnly
        = new material::Button(texts.mvOpenSupportInBrowser(), material::ButtonVariant::filled, m_noViewView);
    browserOnly->setObjectName(u"csNoViewBrowserButton"_s);
    connect(browserOnly, &QAbstractButton::clicked, this, &MelvoraCsPanel::openInBrowser);
    noViewLayout->addWidget(browserOnly, 0, Qt::AlignHCenter);
    noViewLayout->addStretch();
    m_stack->addWidget(m_noViewView);

    // Raised by open() and by the support page's reload button, so neither needs to know whether a
    // panel exists.
    m_reloadTick
        = m_services->container.listen(melvoraCsReloadTickProvider, this, [this](const int &) { reloadFromFirst(); });

    // A factory that is set is used at once, so the first load starts before the constructor
    // returns.
    if (m_services->makeWebView) {
        attachWebView(m_services->makeWebView(m_stack));
        return;
    }
    // The plugin's libraries are mapped off the UI thread while the loading
    // view shows; the view itself is made once they are there.
    m_preparing = true;
    // With the panel as context, the callback is dropped if the panel goes away first. The result
    // is not looked at, because loadMelvoraCsWebView() returns an error of its own and
    // attachWebView() deals with that. m_preparing has to be cleared before attachWebView(), or
    // render() would stay on the loading view.
    QCoro::connect(openWebViewLibrary(), this, [this](const tl::expected<void, QString> &) {
        m_preparing = false;
        attachWebView(loadMelvoraCsWebView(m_stack));
    });
}

void MelvoraCsPanel::attachWebView(tl::expected<std::unique_ptr<MelvoraCsWebView>, QString> made)
{
    if (!made) {
        if (m_services->log)
            m_services->log(u"[cs] webview init failed: "_s + made.error(), LogLevel::warning);
        // m_view stays null from here on, so render() picks the browser-only view and
        // reloadFromFirst() does nothing.
        m_loading = false;
        render();
        // Without a web view the panel is not kept once the user leaves.
        QTimer::singleShot(0, this, [this] {
            if (m_services->destroyAlive)
                m_services->destroyAlive();
        });
        return;
    }
    m_view = std::move(*made);
    m_view->widget()->setObjectName(u"csWebView"_s);
    m_stack->addWidget(m_view->widget());
    // The handlers are in place before loadCurrent(), so nothing the first load reports is missed.
    // They capture the bare panel pointer, which is why the destructor clears them.
    m_view->onPageFinished = [this](const QUrl &) { pageFinished(); };
    m_view->onResourceError = [this](const MelvoraCsWebView::ResourceError &error) { resourceError(error); };
    m_view->onMessage = [this](const QString &message) { handleMessage(message); };
    loadCurrent();
}

MelvoraCsPanel::~MelvoraCsPanel()
{
    // Timers and handlers capture this, so they are cut off first. m_view is destroyed only after
    // this body, and anything it reported on its way out would otherwise reach a panel that is
    // half gone.
    m_loadTimer.reset();
    m_settleTimer.reset();
    if (m_view) {
        m_view->onPageFinished = {};
        m_view->onResourceError = {};
        m_view->onMessage = {};
    }
}

void MelvoraCsPanel::reloadFromFirst()
{
    // Nothing to reload while the plugin is still being opened or after it failed. In the first
    // case attachWebView() starts at host 0 anyway.
    if (!m_view)
        return;
    m_hostIndex = 0;
    loadCurrent();
}

void MelvoraCsPanel::loadCurrent()
{
    m_loadTimer.reset();
    m_settleTimer.reset();
    // Has to be set before anything below can call fail(), which ignores reports while nothing is
    // loading.
    m_loading = true;
    m_allFailed = false;
    render();
    // Each attempt gets its own number. A callback left over from an earlier attempt finds a
    // different number and does nothing, so an old timeout cannot fail the host being tried now.
    const quint64 generation = ++m_generation;
    // The limit covers one host, not the round: three hosts that never answer lead to the
    // all-failed view after about 30 s.
    m_loadTimer = m_services->clock.singleShot(loadTimeout, [this, generation] {
        if (generation == m_generation)
            fail(u"timeout"_s);
    });
    const QStringList candidates = m_services->candidates ? m_services->candidates() : QStringList();
    const QUrl url = melvoraCsUri(
        candidates, m_hostIndex, true, m_services->email ? m_services->email() : QString(), m_services->appVersion);
    // An empty list or a malformed candidate fails at once instead of waiting for the timeout.
    // fail() may call loadCurrent() again from here; this ends because m_hostIndex grows each time
    // until no candidate is left.
    if (!url.isValid() || url.isEmpty()) {
        fail(u"load exception"_s);
        return;
    }
    m_view->load(url);
}

// A finished page is not shown at once, since an error of the same load can still arrive, and
// fail() then drops the settle timer. The load timer keeps running meanwhile: a page that finishes
// after 9.9 s reaches the 10 s limit before its 300 ms are over and counts as timed out.
void MelvoraCsPanel::pageFinished()
{
    const quint64 generation = m_generation;
    m_settleTimer = m_services->clock.singleShot(settleDelay, [this, generation] {
        if (generation != m_generation || !m_loading)
            return;
        m_loadTimer.reset();
        m_loading = false;
        render();
    });
}

void MelvoraCsPanel::resourceError(const MelvoraCsWebView::ResourceError &error)
{
    // A cancelled load says nothing about the host; counting it would skip a candidate.
    if (error.code == MelvoraCsWebView::cancelledLoadCode)
        return;
    const QStringList candidates = m_services->candidates ? m_services->candidates() : QStringList();
    // Without a candidate or a host in the error there is nothing to compare, and the error counts
    // against the current host. The index is clamped again because the list is read anew and may
    // have become shorter.
    if (!candidates.isEmpty() && !error.url.host().isEmpty()) {
        const QString current
            = QUrl(candidates.at(std::clamp<qsizetype>(m_hostIndex, 0, candidates.size() - 1))).host();
        // Errors of resources on other hosts do not count.
        if (error.url.host().compare(current, Qt::CaseInsensitive) != 0)
            return;
    }
    fail(u"error "_s + QString::number(error.code) + u' ' + error.description);
}

void MelvoraCsPanel::fail(const QString &reason)
{
    // Once a page has settled or the round has ended, later errors are ignored, so one broken
    // resource does not take a working chat off the screen.
    if (!m_loading)
        return;
    m_loadTimer.reset();
    m_settleTimer.reset();
    if (m_services->log)
        m_services->log(u"[cs] host#"_s + QString::number(m_hostIndex) + u" 载入失败("_s + reason + u"),换下一个入口"_s,
            LogLevel::warning);
    const qsizetype count = m_services->candidates ? m_services->candidates().size() : 0;
    // With three candidates, a failure at index 1 goes on to 2; at index 2 the test 3 < 3 is false
    // and the round ends. An empty list gives a count of 0 and ends at once.
    if (m_hostIndex + 1 < count) {
        ++m_hostIndex;
        loadCurrent();
        return;
    }
    m_loading = false;
    m_allFailed = true;
    render();
}

// The order of the tests matters. m_view is null both while the plugin is being opened and after
// it failed, so m_preparing is asked first, and the last branch can rely on m_view being set.
void MelvoraCsPanel::render()
{
    if (m_preparing)
        m_stack->setCurrentWidget(m_loadingView);
    else if (!m_view)
        m_stack->setCurrentWidget(m_noViewView);
    else if (m_allFailed)
        m_stack->setCurrentWidget(m_failedView);
    else if (m_loading)
        m_stack->setCurrentWidget(m_loadingView);
    else
        m_stack->setCurrentWidget(m_view->widget());
}

// Commands are matched exactly, including case; any other text is dropped without a log entry.
void MelvoraCsPanel::handleMessage(const QString &message)
{
    // Only the service's own pages may act through the channel, judged by the
    // page shown when the message arrives.
    const QUrl page = m_view ? m_view->currentUrl() : QUrl();
    // Without a web view the address is empty, and without isTrustedHost no host can pass, so the
    // message is dropped in both cases.
    const bool trusted = page.scheme() == u"https"_s && !page.host().isEmpty() && m_services->isTrustedHost
        && m_services->isTrustedHost(page.host());
    if (!trusted) {
        // The query is left out of the log because melvoraCsUri() puts the user's e-mail there.
        if (m_services->log)
            m_services->log(
                u"[cs] message ignored from untrusted page "_s + page.toString(QUrl::RemoveQuery), LogLevel::warning);
        return;
    }
    if (message == u"close"_s) {
        // On a pushed page, closing means popping that page; isAncestorOf() makes sure the top
        // page is the one holding this panel. Elsewhere the keep-alive is ended and the overlay
        // closed.
        if (material::PageStack *navigator = material::PageStack::of(this); navigator && navigator->canPop()
            && navigator->currentPage() && navigator->currentPage()->isAncestorOf(this)) {
            QCoro::connect(navigator->maybePop(), navigator, [](bool) {});
            return;
        }
        if (m_services->destroyAlive)
            m_services->destroyAlive();
        m_services->container.notifier(contentOverlayProvider).close();
        return;
    }
    if (message == u"feedback"_s) {
        if (m_services->showFeedbackSheet)
            m_services->showFeedbackSheet(this);
        return;
    }
    if (message.startsWith(u"open:"_s)) {
        // The prefix has five characters and the rest is the link. Only https links with a host
        // are opened, so schemes such as file are ignored.
        const QUrl link(message.mid(5), QUrl::StrictMode);
        if (link.isValid() && link.scheme().toLower() == u"https"_s && !link.host().isEmpty())
            static_cast<void>(m_services->links.open(link));
    }
}

void MelvoraCsPanel::openInBrowser()
{
    const QStringList candidates = m_services->candidates ? m_services->candidates() : QStringList();
    // Index 0 with embed=0: the browser gets the first candidate, whichever host the panel has
    // reached.
    const QUrl url = melvoraCsUri(
        candidates, 0, false, m_services->email ? m_services->email() : QString(), m_services->appVersion);
    const AppLocalizations texts = AppLocalizations::current();
    if (!url.isValid() || url.isEmpty()) {
        if (m_services->notify)
            m_services->notify(texts.mvOpenSupportFailedRetry());
        return;
    }
    if (!m_services->links.open(url) && m_services->notify)
        m_services->notify(texts.mvCannotOpenSupportManually());
}

void MelvoraCsPanel::open(const std::shared_ptr<MelvoraCsServices> &services, QWidget *context)
{
    StateContainer &container = services->container;
    const QSizeF size = container.read(viewSizeProvider);
    // 639 is narrow and 640 is not; a width of 0 counts as wide.
    const bool narrow = size.width() > 0 && size.width() < 640;
    const ContentOverlay overlay = container.read(contentOverlayProvider);
    const PageLabel current = container.read(currentPageLabelProvider);
    // The chat is already in front, so raising the tick makes its panel start again at the first
    // host. Under some other overlay the support page is covered, and the steps below bring it
    // forward.
    if (overlay == ContentOverlay::csPanel || (overlay == ContentOverlay::none && current == PageLabel::support)) {
        container.notifier(melvoraCsReloadTickProvider).raise();
        return;
    }
    const NavigationState navigation = container.read(navigationStateProvider);
    bool hasSupport = false;
    for (const NavigationItem &item : *navigation.navigationItems)
        hasSupport = hasSupport || item.label == PageLabel::support;
    if (hasSupport) {
        // Pushed pages would cover the support page, so they go first. The overlay has to close as
        // well, because MelvoraSupportPage::sync() counts the page as visible only when there is
        // none.
        if (narrow && context)
            if (material::PageStack *navigator = material::PageStack::of(context))
                navigator->popToFirst();
        container.notifier(contentOverlayProvider).close();
        container.notifier(currentPageLabelProvider).toPage(PageLabel::support);
        return;
    }
    if (narrow) {
        melvoraPushPage(container, context, new MelvoraCsPanel(services));
        return;
    }
    container.notifier(contentOverlayProvider).open(ContentOverlay::csPanel);
}

MelvoraSupportPage::MelvoraSupportPage(std::shared_ptr<MelvoraCsServices> services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    const AppLocalizations texts = AppLocalizations::current();
    QVBoxLayout *layout = melPageColumn(this, u"melvoraSupportPage"_s);
    // A destination of the shell: the plain page frame, with nothing to go
    // back to.
    auto *scaffold = new CommonScaffold(this);
    scaffold->setObjectName(u"supportScaffold"_s);
    scaffold->setTitle(texts.support());
    auto *reload = new material::IconButton(material::Icon::refresh, material::IconButtonVariant::standard);
    reload->setObjectName(u"csPageReloadButton"_s);
    reload->setToolTip(texts.mvCsReload());
    connect(reload, &QAbstractButton::clicked, this,
        [this] { m_services->container.notifier(melvoraCsReloadTickProvider).raise(); });
    scaffold->setActions({ reload });
    m_body = new QWidget;
    fillWith(m_body);
    scaffold->setBody(m_body);
    layout->addWidget(scaffold, 1);
    StateContainer &container = m_services->container;
    // One handler serves three providers: it ignores the value passed and sync() reads all three
    // again, so the order in which they change does not matter.
    const auto resync = [this](const auto &) { sync(); };
    m_subscriptions.push_back(container.listen(contentOverlayProvider, this, resync));
    m_subscriptions.push_back(container.listen(currentPageLabelProvider, this, resync));
    m_subscriptions.push_back(container.listen(csAliveProvider, this, resync));
    sync();
}

// The panel is made when first needed and kept while csAliveProvider holds, so a conversation
// survives a short absence. While the page is not visible the panel takes no focus, which keeps
// the keyboard out of it.
void MelvoraSupportPage::sync()
{
    StateContainer &container = m_services->container;
    const bool visible = container.read(contentOverlayProvider) == ContentOverlay::none
        && container.read(currentPageLabelProvider) == PageLabel::support;
    const bool alive = container.read(csAliveProvider);
    if (visible || alive) {
        if (!m_panel) {
            m_panel = new MelvoraCsPanel(m_services, m_body);
            fillWith(m_body, m_panel);
        }
        m_panel->setFocusPolicy(visible ? Qt::StrongFocus : Qt::NoFocus);
        return;
    }
    // Neither shown nor kept: the conversation ends here.
    if (m_panel)
        delete m_panel.data();
}
