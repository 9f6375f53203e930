/*
 * Shows the proxy groups as tabs over a stack of card grids and keeps both in step with the tab
 * state it listens to. A changed list of group names rebuilds tabs and pages together, while other
 * changes are handed to the existing grids. A tab change goes through a deferred listener that
 * records the current group and then starts a timer for the automatic latency test. Scroll
 * positions live in a process-wide store, so they must be saved before pages are dropped. The
 * fading test button at the end is a separate widget that runs whatever coroutine it is given.
 */
#include "views/proxies/ProxiesTabView.h"

#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

#include "common/Clock.h"
#include "controls/IconButton.h"
#include "motion/Easing.h"
#include "providers/ConnectionState.h"
#include "providers/ViewState.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"
#include "views/proxies/DelayTestEngine.h"
#include "views/proxies/ProxiesTexts.h"
#include "views/proxies/ProxyCardPainter.h"
#include "views/proxies/ProxyGridView.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonCard.h"
#include "widgets/NullStatus.h"
#include "widgets/ScrollAreas.h"
#include "widgets/SmallControls.h"
#include "widgets/WrapLayout.h"

namespace
{
    /// Scroll positions of the tab pages, per profile and group, for the
    /// life of the process.
    QHash<QString, int> &tabPageScrollStore()
    {
        // A function-local static outlives each view, which lets a rebuilt page find its old
        // position.
        static QHash<QString, int> store;
        return store;
    }

    /// The group tabs in the toolkit's look: label tabs on the page surface,
    /// the current one in the primary colour over an indicator line.
    class GroupTabBar final : public QTabBar
    {
    public:
        GroupTabBar()
        {
            setMouseTracking(true);
            setAttribute(Qt::WA_Hover);
            setFont(material::TypeScale::font(material::TextStyle::titleSmall));
            connect(&material::Theme::instance(), &material::Theme::changed, this, [this] { update(); });
        }

    protected:
        // The width follows the label: a 60 pixel text gives a tab 92 wide and 48 tall.
        QSize tabSizeHint(int index) const override
        {
            const QFontMetrics metrics(font());
            return { metrics.horizontalAdvance(tabText(index)) + 2 * horizontalPadding, 48 };
        }

        // Equal to the full hint, so tabs are not squeezed below their label width; too many of
        // them overflow instead, which updateMoreButton looks for.
        QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const material::Theme &theme = material::Theme::instance();
            // Hover is worked out from the cursor at paint time and not kept as state, so the
            // mouse handlers below have to request a repaint.
            const QPoint cursor = mapFromGlobal(QCursor::pos());
            for (int i = 0; i < count(); ++i) {
                const QRect tab = tabRect(i);
                // Tabs scrolled out of the bar need no painting.
                if (!tab.isValid() || !tab.intersects(rect()))
                    continue;
                const bool current = i == currentIndex();
                if (underMouse() && tab.contains(cursor))
                    painter.fillRect(tab, theme.color(&material::ColorScheme::onSurface, 0.08));
                painter.setPen(
                    theme.color(current ? &material::ColorScheme::primary : &material::ColorScheme::onSurfaceVariant));
                painter.drawText(tab, Qt::AlignCenter, tabText(i));
                if (current) {
                    // As wide as the label, rounded at its top corners.
                    const int textWidth = QFontMetrics(font()).horizontalAdvance(tabText(i));
                    // QRect::bottom() is the last pixel row, so a tab with rows 0 to 47 gets a
                    // line from 45 to 48, flush with its lower edge.
                    const QRectF line(tab.center().x() - textWidth / 2.0, tab.bottom() - 2, textWidth, 3);
                    QPainterPath indicator;
                    // The rounded shape reaches 3 pixels below the line, and the clip cuts that
                    // part off. This leaves the top corners round and the bottom edge straight.
                    indicator.addRoundedRect(line.adjusted(0, 0, 0, 3), 3, 3);
                    painter.save();
                    painter.setClipRect(line);
                    painter.fillPath(indicator, theme.color(&material::ColorScheme::primary));
                    painter.restore();
                }
            }
        }

        void mouseMoveEvent(QMouseEvent *event) override
        {
            QTabBar::mouseMoveEvent(event);
            // Moving from one tab to the next changes which one paints its hover fill, so the
            // whole bar is repainted.
            update();
        }

        void leaveEvent(QEvent *event) override
        {
            QTabBar::leaveEvent(event);
            update();
        }

    private:
        static constexpr int horizontalPadding = 16;
    };

    /// The more button over a gradient that fades the strip out beneath it.
    class TabMoreBox final : public QWidget
    {
    public:
        explicit TabMoreBox(QWidget *parent)
            : QWidget(parent)
        {
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            const QColor surface = QColor::fromRgb(material::Theme::instance().scheme().surface);
            QColor faint = surface;
            // 15 of 255, about 6 percent opacity at the left edge; the gradient is opaque after
            // the first tenth of the width.
            faint.setAlpha(0x0F);
            QLinearGradient gradient(rect().topLeft(), rect().topRight());
            gradient.setColorAt(0.0, faint);
            gradient.setColorAt(0.1, surface);
            painter.fillRect(rect(), gradient);
        }
    };
}

// The more box is a child of the strip but is not added to the strip's layout, because it has to
// lie over the tabs. updateMoreButton therefore places it by hand.
ProxiesTabView::ProxiesTabView(const ProxiesPageServices &services, ProxyNameCache &names, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_names(names)
    , m_tabBar(new GroupTabBar)
    , m_strip(new QWidget)
    , m_more(new TabMoreBox(m_strip))
    , m_pages(new QStackedWidget)
    , m_empty(new NullStatus(ProxiesTexts::noRoutes(), new EmptyIllustration(EmptyIllustration::Kind::proxy)))
{
    setObjectName(QStringLiteral("proxiesTabView"));
    m_tabBar->setObjectName(QStringLiteral("proxiesTabBar"));
    m_tabBar->setExpanding(false);
    m_tabBar->setDrawBase(false);
    m_tabBar->setUsesScrollButtons(true);
    m_tabBar->setElideMode(Qt::ElideNone);
    auto *stripLayout = new QHBoxLayout(m_strip);
    stripLayout->setContentsMargins(16, 0, 16, 0);
    stripLayout->addWidget(m_tabBar, 1);
    auto *moreLayout = new QHBoxLayout(m_more);
    moreLayout->setContentsMargins(8, 0, 0, 0);
    const bool mobile = m_services.container->read(isMobileViewProvider);
    auto *moreButton = new material::IconButton(material::Icons::fromCodePoint(mobile ? 0xE246 : 0xE15F));
    moreButton->setObjectName(QStringLiteral("proxiesMoreIconButton"));
    connect(moreButton, &QAbstractButton::clicked, this, [this] { showMoreMenu(); });
    moreLayout->addWidget(moreButton);
    // Stays hidden until a measurement finds that the tabs overflow.
    m_more->hide();
    m_empty->setObjectName(QStringLiteral("proxiesEmptyStatus"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_strip);
    layout->addWidget(m_pages, 1);
    layout->addWidget(m_empty, 1);

    // Passing no index makes the listener read the bar's current tab when it finally runs, so
    // several quick changes settle on the last one.
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        m_pages->setCurrentIndex(index);
        tabControllerListener(std::nullopt);
    });
    // Comes last because the listener may run during this call, and applyTabState touches the bar,
    // the stack and the empty status built above.
    m_subscriptions.push_back(m_services.container->listen(
        proxiesTabStateProvider, this, [this](const ProxiesTabState &state) { applyTabState(state); },
        StateListen::fireImmediately));
}

// Runs while the pages still exist, since child widgets are destroyed later by the QWidget
// destructor. The container must still be alive too, because the storage keys read the profile id
// from it.
ProxiesTabView::~ProxiesTabView()
{
    storeScrollPositions();
}

void ProxiesTabView::storeScrollPositions() const
{
    // Keep each page's position for when the tab is built again.
    for (auto it = m_pageByName.cbegin(); it != m_pageByName.cend(); ++it)
        tabPageScrollStore().insert(storageId(it.key()), it.value()->verticalScrollBar()->value());
}

// Profile 3 with group Auto gives 3_proxiesTabList_Auto; with no current profile the key starts
// with null. The profile part keeps groups of the same name in different profiles apart.
QString ProxiesTabView::storageId(const QString &groupName) const
{
    const auto id = m_services.container->read(currentProfileIdProvider);
    const QString profile = id ? QString::number(id->value()) : QStringLiteral("null");
    return profile + QStringLiteral("_proxiesTabList_") + groupName;
}

void ProxiesTabView::applyTabState(const ProxiesTabState &state)
{
    QStringList names;
    for (const Group &group : state.groups)
        names.append(group.name);
    // The comparison respects order, so a mere reordering rebuilds the tabs as well. With equal
    // names the pages stay, and with them their scroll positions and the chosen tab. The empty
    // optional makes the first call go through even for an empty list.
    if (!m_shownNames || *m_shownNames != names) {
        m_shownNames = names;
        // A missing or unknown current group becomes -1, which updateTabController turns into the
        // first tab.
        const int index = state.currentGroupName ? static_cast<int>(names.indexOf(*state.currentGroupName)) : -1;
        updateTabController(names, index);
    }
    // Must follow the rebuild: new grids are created without a group and get their cards here.
    for (const Group &group : state.groups) {
        if (ProxyGridView *grid = m_pageByName.value(group.name))
            grid->setGroup(group, state.columns, state.proxyCardType);
    }
    const bool empty = names.isEmpty();
    m_empty->setVisible(empty);
    m_strip->setVisible(!empty);
    m_pages->setVisible(!empty);
}

// Replaces the tabs and pages as one step, in the order of the names. Tab index, stack index and
// position in m_shownNames must agree, because the other methods translate freely between them.
void ProxiesTabView::updateTabController(const QStringList &names, int index)
{
    ++m_generation;
    // A pending automatic test belongs to the tabs being removed.
    m_autoTest.reset();
    // Removing and adding tabs moves the current index and would emit currentChanged along the
    // way. The block lasts to the end of the method, which calls the listener once itself.
    const QSignalBlocker blocking(m_tabBar);
    // Has to come before the pages are cleared, since it reads their scroll bars through
    // m_pageByName.
    storeScrollPositions();
    for (ProxyGridView *page : std::as_const(m_pageByName)) {
        m_pages->removeWidget(page);
        // removeWidget only takes the page out of the stack and does not delete it. Deferred
        // deletion lets code of the page that may still be running finish first.
        page->deleteLater();
    }
    m_pageByName.clear();
    while (m_tabBar->count() > 0)
        m_tabBar->removeTab(0);
    if (names.isEmpty())
        return;
    for (const QString &name : names) {
        // QTabBar shows its labels as plain text.
        m_tabBar->addTab(name);
        auto *grid = new ProxyGridView(m_services, m_names);
        m_pages->addWidget(grid);
        m_pageByName.insert(name, grid);
        const int stored = tabPageScrollStore().value(storageId(name), 0);
        // A fresh grid has no cards yet, so its scroll range is too short and setValue would clamp
        // the position. The grid is the timer's context, so the call is dropped if the grid goes
        // away first.
        QTimer::singleShot(0, grid, [grid, stored] { grid->verticalScrollBar()->setValue(stored); });
    }
    // Tabs added while the strip is hidden (the groups were gone for a moment)
    // leave the strip's layout on the empty bar's zero height.
    m_tabBar->updateGeometry();
    const int initial = index < 0 ? 0 : index;
    // With the bar's signals blocked, the stack is not switched by the connection made in the
    // constructor and must be set here.
    m_tabBar->setCurrentIndex(initial);
    m_pages->setCurrentIndex(initial);
    tabControllerListener(initial);
    updateMoreButton();
}

// Handles a tab becoming current, either the given index or, without one, whichever tab is current
// when the deferred call runs.
void ProxiesTabView::tabControllerListener(std::optional<int> index)
{
    QTimer::singleShot(0, this, [this, index] {
        const int at = index.value_or(m_tabBar->currentIndex());
        // The names may have been replaced between posting and running, so the index is checked
        // against the present list.
        if (at < 0 || !m_shownNames || at >= m_shownNames->size())
            return;
        const QString name = m_shownNames->at(at);
        if (m_services.updateCurrentGroupName)
            m_services.updateCurrentGroupName(name);
        // Assigning drops the timer of the previous tab. Switching to A and 300 ms later to B
        // leaves just B's timer, which is due 500 ms after B was handled.
        m_autoTest = m_services.clock->singleShot(autoTestDelay, [this, name] {
            // Looked up by name when the timer fires, as the page that was current at the start
            // may have been replaced.
            ProxyGridView *grid = m_pageByName.value(name);
            if (!grid || !m_services.engine)
                return;
            QCoro::connect(
                m_services.engine->autoTestUntested(name, grid->proxies(), grid->testUrl()), this, [](const auto &) {});
        });
    });
}

ProxyGridView *ProxiesTabView::page(const QString &groupName) const
{
    return m_pageByName.value(groupName);
}

ProxyGridView *ProxiesTabView::currentPage() const
{
    // Gives null when the stack has no page.
    return qobject_cast<ProxyGridView *>(m_pages->currentWidget());
}

bool ProxiesTabView::isMoreButtonShown() const
{
    // Reads the widget's own hidden flag. isVisible would also be false whenever a parent is not
    // on screen.
    return !m_more->isHidden();
}

bool ProxiesTabView::isEmptyShown() const
{
    return !m_empty->isHidden();
}

// Compares the tabs' full width with the strip less its two 16 pixel margins. A strip of 400
// leaves 368, so tabs of 420 in total overflow and the right margin grows to 32. The limit uses 32
// in both states, so showing the button cannot change the next result.
void ProxiesTabView::updateMoreButton()
{
    const int available = m_strip->width() - 32;
    const bool overflow = m_tabBar->count() > 0 && m_tabBar->sizeHint().width() > available;
    m_more->setVisible(overflow);
    m_strip->layout()->setContentsMargins(16, 0, overflow ? 32 : 16, 0);
    if (overflow) {
        const QSize hint = m_more->sizeHint();
        m_more->setGeometry(m_strip->width() - hint.width(), 0, hint.width(), m_strip->height());
        // Lifts the box above the tab bar, its sibling, so that the gradient covers the tabs.
        m_more->raise();
    }
}

void ProxiesTabView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Put off to the next turn of the event loop, so the strip is measured after the layouts have
    // settled on the new size.
    QTimer::singleShot(0, this, [this] { updateMoreButton(); });
}

// Goes by the group recorded in the profile and not by the visible tab. Nothing happens when there
// is no profile, no recorded group or no page for it.
void ProxiesTabView::scrollToGroupSelected()
{
    const auto profile = m_services.container->read(currentProfileProvider);
    const auto name = profile ? profile->currentGroupName : std::nullopt;
    if (!name)
        return;
    if (ProxyGridView *grid = m_pageByName.value(*name))
        grid->scrollToSelected();
}

QCoro::Task<> ProxiesTabView::delayTestCurrentGroup()
{
    const auto profile = m_services.container->read(currentProfileProvider);
    // The profile's group comes first, then the label of the current tab, then an empty name.
    const QString name = profile && profile->currentGroupName ? *profile->currentGroupName
        : m_tabBar->currentIndex() >= 0                       ? m_tabBar->tabText(m_tabBar->currentIndex())
                                                              : QString();
    ProxyGridView *grid = m_pageByName.value(name);
    // Proxies and URL are copied out before the wait, so nothing of this view or its grid is used
    // after the coroutine resumes. Without a page the engine gets an empty list.
    const QList<Proxy> proxies = grid ? grid->proxies() : QList<Proxy>();
    const std::optional<QString> testUrl = grid ? grid->testUrl() : std::nullopt;
    if (!m_services.engine)
        co_return;
    auto testing = m_services.engine->delayTest(proxies, testUrl);
    co_await std::move(testing);
}

bool ProxiesTabView::selectGroup(const QString &name)
{
    if (!m_shownNames)
        return false;
    const int index = static_cast<int>(m_shownNames->indexOf(name));
    if (index < 0)
        return false;
    // currentChanged is not emitted when the tab is already current, so the group name is also
    // passed on directly below.
    m_tabBar->setCurrentIndex(index);
    if (m_services.updateCurrentGroupName)
        m_services.updateCurrentGroupName(name);
    return true;
}

void ProxiesTabView::showMoreMenu()
{
    AdaptivePresenter presenter([container = m_services.container] { return container->read(isMobileViewProvider); });
    // The sheet's callbacks may run after this view is gone, so they go through a guarded pointer.
    const QPointer<ProxiesTabView> self(this);
    auto opening = presenter.showSheet(this, [self](QWidget *) -> QWidget * {
        auto *content = new QWidget;
        auto *wrap = new WrapLayout(content);
        wrap->setContentsMargins(16, 16, 16, 16);
        if (self && self->m_shownNames) {
            const int current = self->m_tabBar->currentIndex();
            for (int i = 0; i < self->m_shownNames->size(); ++i) {
                const QString name = self->m_shownNames->at(i);
                // The card keeps the name and not the index, because the tabs can be rebuilt while
                // the sheet is open. If the group has disappeared by then, selectGroup returns
                // false and the sheet stays open.
                auto *card = new SettingTextCard(name, i == current, [self, name, content] {
                    if (self && self->selectGroup(name))
                        safeNestedPop(content);
                });
                card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
                wrap->addWidget(card);
            }
        }
        QScrollArea *body = framelessScroll();
        body->setWidget(content);
        return new AdaptiveSheetScaffold(
            body, AdaptiveSheetScaffold::Options { ProxiesTexts::proxyGroup(), false, {}, {} });
    });
    QCoro::connect(std::move(opening), this, [](const QVariant &) {});
}

DelayTestButton::DelayTestButton(std::function<QCoro::Task<>()> action, QWidget *parent)
    : QWidget(parent)
    , m_action(std::move(action))
    , m_opacity(new QGraphicsOpacityEffect(this))
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("delayTestButton"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *fab = new CommonFloatingActionButton(
        material::Icons::fromCodePoint(0xF06BF), ProxiesTexts::delayTest(), [this] { press(); });
    layout->addWidget(fab);
    setGraphicsEffect(m_opacity);
    m_animation->setDuration(400);
    m_animation->setStartValue(1.0);
    m_animation->setEndValue(0.0);
    // The control values -0.55 and 1.55 take the curve outside 0 to 1 near both ends. A progress
    // of -0.1 would mean an opacity of 1.1, hence the clamp in the handler.
    m_animation->setEasingCurve(material::Easing::cubic(0.68, -0.55, 0.265, 1.55));
    connect(m_animation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &value) { m_opacity->setOpacity(std::clamp(value.toDouble(), 0.0, 1.0)); });
}

// Ignores presses during the action and also during either fade, so a press within the 400 ms of
// fading back in does nothing.
void DelayTestButton::press()
{
    if (m_running || m_animation->state() == QAbstractAnimation::Running)
        return;
    QCoro::connect(run(), this, [] {});
}

// Fades out and starts the action at the same time, then fades back in when the action has
// finished.
QCoro::Task<> DelayTestButton::run()
{
    m_running = true;
    m_animation->setDirection(QAbstractAnimation::Forward);
    m_animation->start();
    // The button can be deleted while the action is awaited, for example when the page switches to
    // list mode. After the wait no member may be touched before this pointer is checked.
    const QPointer<DelayTestButton> self(this);
    auto acting = m_action();
    co_await std::move(acting);
    if (!self)
        co_return;
    m_running = false;
    // If the action ends before the fade-out does, the running animation simply turns round where
    // it is. Otherwise start begins at the end value and plays back to full opacity.
    m_animation->setDirection(QAbstractAnimation::Backward);
    m_animation->start();
}
