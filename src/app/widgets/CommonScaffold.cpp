/*
 * Frames a page with an app bar, a loading bar, a row of keyword chips, the body and a floating
 * button. Setters store their value and have the part concerned rebuilt: the app bar is made anew
 * from title, actions and search state, the chips from the keyword list. Search is a mode of the
 * app bar, on while the search state has a query, and its changes run through setAppBarState(),
 * which rebuilds before it signals. Scrolling in the body extends or collapses the floating
 * button. The loading bar and the button lie outside the layouts and are positioned by hand.
 */
#include "widgets/CommonScaffold.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/IconButton.h"
#include "controls/ProgressIndicator.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "navigation/PageStack.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"
#include "widgets/CommonChip.h"
#include "widgets/Scopes.h"
#include "widgets/UserScrollWatcher.h"
#include "widgets/WrapLayout.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr QRgb searchBarDark = 0xFF212121;
    constexpr QRgb searchBarLight = 0xFFFFFFFF;
    constexpr QRgb searchIconGrey = 0xFF9E9E9E;

    /// The app bar's surface: the scheme's surface, or the search colours.
    class ScaffoldAppBarSurface final : public QWidget
    {
    public:
        // The mode is fixed for the life of the surface; entering or leaving search builds a new
        // one. The colour is looked up on each paint, so a repaint is enough after a theme change.
        explicit ScaffoldAppBarSurface(bool searching, QWidget *parent = nullptr)
            : QWidget(parent)
            , m_searching(searching)
        {
            setAttribute(Qt::WA_StyledBackground, false);
        }

        [[nodiscard]] QColor background() const
        {
            if (m_searching)
                return QColor::fromRgba(material::Theme::instance().isDark() ? searchBarDark : searchBarLight);
            return QColor::fromRgb(material::Theme::instance().scheme().surface);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.fillRect(rect(), background());
        }

    private:
        bool m_searching;
    };

    // An empty widget instead of layout spacing, because genActions() returns a plain list of
    // widgets. With height 0 it takes up width only.
    QWidget *scaffoldGap(int width)
    {
        auto *gap = new QWidget;
        gap->setObjectName(u"actionGap"_s);
        gap->setFixedSize(width, 0);
        gap->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        return gap;
    }
}

// Puts a gap between neighbours and a fixed 8 px after the last. Actions a and b with the default
// space give a, 4, b, 8; an empty list still gives the closing 8. The gaps have no parent, so the
// caller has to add the result to a layout.
QList<QWidget *> genActions(const QList<QWidget *> &actions, std::optional<int> space)
{
    QList<QWidget *> result;
    const int gap = space.value_or(4);
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (i > 0)
            result.append(scaffoldGap(gap));
        result.append(actions[i]);
    }
    result.append(scaffoldGap(8));
    return result;
}

CommonScaffold::CommonScaffold(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_appBarHost(new QWidget(this))
    , m_loadingBar(new material::LinearProgressIndicator(m_appBarHost))
    , m_keywordBar(new QWidget(this))
    , m_fabProvider(new CommonScaffoldFabExtendedProvider(this))
{
    setObjectName(u"commonScaffold"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_appBarHost->setObjectName(u"scaffoldAppBarHost"_s);
    m_appBarHost->setFixedHeight(appBarHeight);
    // The loading bar is a child of this host but is left out of its layout, so it can lie over
    // the app bar instead of taking up height.
    auto *hostLayout = new QVBoxLayout(m_appBarHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(0);
    m_loadingBar->setObjectName(u"scaffoldLoadingBar"_s);
    m_loadingBar->setIndeterminate(true);
    m_loadingBar->hide();
    m_layout->addWidget(m_appBarHost);

    m_keywordBar->setObjectName(u"scaffoldKeywordBar"_s);
    auto *wrap = new WrapLayout(m_keywordBar, 8, 8);
    wrap->setContentsMargins(16, 16, 16, 16);
    m_keywordBar->hide();
    m_layout->addWidget(m_keywordBar);
    // The stretch holds index 2, the body's place, until there is a body. setBody() relies on this
    // order of app bar, keyword bar, body.
    m_layout->addStretch(1);

    m_fabProvider->setObjectName(u"scaffoldFabProvider"_s);
    m_fabProvider->hide();
    // Extending or collapsing can change the button's width, so it must be placed again to keep
    // its distance from the edge.
    connect(this, &CommonScaffold::fabExtendedChanged, m_fabProvider, [this](bool extended) {
        m_fabProvider->setFabExtended(extended);
        placeFab();
    });

    rebuildAppBar();
}

CommonScaffold::~CommonScaffold() = default;

CommonScaffold *CommonScaffold::of(const QWidget *widget)
{
    return nearestAncestor<CommonScaffold>(widget);
}

// Takes ownership of the body and deletes the previous one. A null body puts the stretch back, so
// the bars stay at the top and index 2 remains filled.
void CommonScaffold::setBody(QWidget *body)
{
    if (m_body == body)
        return;
    // The watcher belongs to the old body and goes with it.
    delete m_body;
    m_scrollWatcher = nullptr;
    m_body = body;
    // Replace the stretch (or the previous body) after the keyword bar.
    if (QLayoutItem *item = m_layout->takeAt(2))
        delete item;
    if (body) {
        m_layout->insertWidget(2, body, 1);
        m_scrollWatcher = new UserScrollWatcher(body);
        // Scrolling towards the end collapses the button; scrolling back extends it.
        connect(m_scrollWatcher, &UserScrollWatcher::userScrolled, this,
            [this](bool towardsEnd) { setFabExtended(!towardsEnd); });
    } else {
        m_layout->insertStretch(2, 1);
    }
    // A newly inserted body would otherwise cover the floating button, as the latest child is
    // stacked on top.
    m_fabProvider->raise();
}

void CommonScaffold::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    rebuildAppBar();
}

// Only shows or hides the bar, without a rebuild, so a search field in use keeps its cursor and
// focus.
void CommonScaffold::setLoading(bool loading)
{
    m_loading = loading;
    m_loadingBar->setVisible(loading);
    if (loading)
        m_loadingBar->raise();
    m_appBarHost->update();
}

// The scaffold owns its actions and deletes the old ones first, so the new list must not contain
// any of them.
void CommonScaffold::setActions(const QList<QWidget *> &actions)
{
    for (const QPointer<QWidget> &old : std::as_const(m_actions))
        delete old.data();
    m_actions.clear();
    for (QWidget *action : actions)
        m_actions.append(action);
    rebuildAppBar();
}

// Takes the button and deletes the one before. With null, the holder is hidden and placeFab()
// returns at once.
void CommonScaffold::setFloatingActionButton(QWidget *button)
{
    if (m_fab == button)
        return;
    delete m_fab;
    m_fab = button;
    if (button)
        m_fabProvider->setChild(button);
    m_fabProvider->setVisible(button != nullptr);
    placeFab();
}

void CommonScaffold::setSearchState(const std::optional<AppBarSearchState> &searchState)
{
    // Only a new state that differs from the page's last one replaces the bar's
    // (which may be searching by now).
    if (m_widgetSearchState == searchState)
        return;
    // Remembers what the page asked for, apart from the live state in m_appBarState, which changes
    // as the user opens and closes the search. The new state's query also counts: without one, a
    // running search ends.
    m_widgetSearchState = searchState;
    AppBarState state = m_appBarState;
    state.searchState = searchState;
    setAppBarState(state);
}

void CommonScaffold::setOnKeywordsUpdate(std::function<void(const QStringList &)> onKeywordsUpdate)
{
    m_onKeywordsUpdate = std::move(onKeywordsUpdate);
}

// The counter is read when a search bar is built, so it has to be set before the search opens to
// apply to it.
void CommonScaffold::setBackBlocks(std::shared_ptr<BackBlockCounter> backBlocks)
{
    m_backBlocks = std::move(backBlocks);
}

// Takes ownership of the bar, which then stands in for the built one, search included. Null
// returns to the built bar.
void CommonScaffold::setAppBar(QWidget *appBar)
{
    if (m_customAppBar == appBar)
        return;
    delete m_customAppBar;
    m_customAppBar = appBar;
    rebuildAppBar();
}

// An empty query still counts as searching; only an absent one means the normal bar.
bool CommonScaffold::isSearching() const
{
    return m_appBarState.searchState && m_appBarState.searchState->query.has_value();
}

// Keywords are unique: one that is already there is ignored, which is why deleteKeyword() needs to
// remove just one.
void CommonScaffold::addKeyword(const QString &keyword)
{
    if (m_keywords.contains(keyword))
        return;
    QStringList next = m_keywords;
    next.append(keyword);
    m_keywords = next;
    rebuildKeywordBar();
}

void CommonScaffold::deleteKeyword(const QString &keyword)
{
    if (!m_keywords.contains(keyword))
        return;
    QStringList next = m_keywords;
    next.removeOne(keyword);
    m_keywords = next;
    rebuildKeywordBar();
}

void CommonScaffold::handleExitSearching()
{
    if (!isSearching())
        return;
    // Cleared first, because a later search field is filled from this text.
    m_searchText.clear();
    if (m_searchField)
        m_searchField->clear();
    AppBarSearchState search = *m_appBarState.searchState;
    // Clearing the field reports an empty text only if there was some. This direct call makes sure
    // the page hears of the empty search in either case, before the normal bar returns.
    if (search.onSearch)
        search.onSearch(QString());
    search.query.reset();
    AppBarState state = m_appBarState;
    state.searchState = search;
    setAppBarState(state);
}

void CommonScaffold::enterSearch()
{
    if (!m_appBarState.searchState)
        return;
    AppBarState state = m_appBarState;
    // The query is set but empty, which is enough to switch modes. What the user types is kept in
    // m_searchText.
    state.searchState->query = QString();
    setAppBarState(state);
}

// Equal states are dropped, which avoids a rebuild that would replace the search field. The signal
// comes last, so listeners already find the new bar in place.
void CommonScaffold::setAppBarState(const AppBarState &state)
{
    if (m_appBarState == state)
        return;
    m_appBarState = state;
    rebuildAppBar();
    Q_EMIT appBarStateChanged();
}

void CommonScaffold::setFabExtended(bool extended)
{
    if (m_fabExtended == extended)
        return;
    m_fabExtended = extended;
    Q_EMIT fabExtendedChanged(extended);
}

void CommonScaffold::rebuildAppBar()
{
    auto *hostLayout = static_cast<QVBoxLayout *>(m_appBarHost->layout());
    if (m_builtAppBar) {
        hostLayout->removeWidget(m_builtAppBar);
        m_builtAppBar->hide();
        // Deleted later and not at once, because the rebuild may come from a click on a button in
        // this very bar, such as the close button of the search.
        m_builtAppBar->deleteLater();
    }
    m_searchField = nullptr;
    QWidget *bar = nullptr;
    if (m_customAppBar) {
        bar = m_customAppBar;
    } else {
        bar = buildAppBar();
        if (isSearching())
            bar = wrapSearch(bar);
        m_builtAppBar = bar;
    }
    // A custom bar may still be in the layout from an earlier rebuild and must not be added twice.
    if (hostLayout->indexOf(bar) < 0)
        hostLayout->addWidget(bar);
    bar->show();
    // The loading bar lies over the bottom edge of the app bar.
    m_loadingBar->setGeometry(
        0, appBarHeight - m_loadingBar->sizeHint().height(), m_appBarHost->width(), m_loadingBar->sizeHint().height());
    m_loadingBar->raise();
    // Each rebuild makes a new field, so focus has to be given again, once the bar is in place and
    // shown.
    if (m_searchField)
        m_searchField->setFocus(Qt::OtherFocusReason);
}

// Builds the row of leading button, title or search field, and actions. The leading button is the
// first that applies: leave the search, the provider's back action, or pop the page stack;
// otherwise there is none.
QWidget *CommonScaffold::buildAppBar()
{
    const bool searching = isSearching();
    auto *bar = new ScaffoldAppBarSurface(searching);
    bar->setObjectName(searching ? u"scaffoldSearchAppBar"_s : u"scaffoldAppBar"_s);
    bar->setFixedHeight(appBarHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(0);
    const std::optional<QColor> iconColor
        = searching ? std::optional<QColor>(QColor::fromRgba(searchIconGrey)) : std::nullopt;

    // Recorded so that showEvent() can tell whether the bar was built under other conditions and
    // needs a rebuild.
    m_builtLeadingSource = leadingSource();
    auto *backProvider = CommonScaffoldBackActionProvider::of(this);
    material::IconButton *leading = nullptr;
    if (searching) {
        leading = new material::IconButton(material::Icon::arrowBack);
        leading->setObjectName(u"scaffoldSearchBackButton"_s);
        connect(leading, &QAbstractButton::clicked, this, &CommonScaffold::handleExitSearching);
    } else if (backProvider && backProvider->backAction()) {
        leading = new material::IconButton(material::Icon::arrowBack);
        leading->setObjectName(u"scaffoldBackButton"_s);
        QPointer<CommonScaffoldBackActionProvider> provider(backProvider);
        connect(leading, &QAbstractButton::clicked, this, [provider] {
            // The action is looked up at the time of the click, so one that was replaced or
            // removed since the bar was built is respected.
            if (provider && provider->backAction())
                provider->backAction()();
        });
    } else if (auto *stack = material::PageStack::of(this); stack && stack->canPop()) {
        leading = new material::IconButton(material::Icon::arrowBack);
        leading->setObjectName(u"scaffoldImpliedBackButton"_s);
        QPointer<material::PageStack> guarded(stack);
        connect(leading, &QAbstractButton::clicked, this, [guarded] {
            if (guarded)
                guarded->maybePop();
        });
    }
    if (leading) {
        leading->setContentColor(iconColor);
        leading->setLayoutDirection(layoutDirection());
        row->addWidget(leading);
        row->addSpacing(4);
    } else {
        // Together with the left margin of 4, the title starts 16 px from the edge when there is
        // no button.
        row->addSpacing(12);
    }

    if (searching) {
        auto *field = new QLineEdit;
        field->setObjectName(u"scaffoldSearchField"_s);
        field->setFrame(false);
        field->setFont(material::TypeScale::font(material::TextStyle::titleLarge));
        field->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        field->setPlaceholderText(AppLocalizations::hasCurrent() ? AppLocalizations::current().search() : u"Search"_s);
        // Set before the signal is connected, so restoring the text after a rebuild doesn't start
        // a search again.
        field->setText(m_searchText);
        field->setStyleSheet(u"QLineEdit { background: transparent; border: none; }"_s);
        // The callback is taken from the current state on every change, not captured when the
        // field is made.
        connect(field, &QLineEdit::textChanged, this, [this](const QString &text) {
            m_searchText = text;
            if (m_appBarState.searchState && m_appBarState.searchState->onSearch)
                m_appBarState.searchState->onSearch(text);
        });
        m_searchField = field;
        row->addWidget(field, 1);
    } else {
        auto *title = new material::TextLabel(m_title, material::TextStyle::titleLarge);
        title->setObjectName(u"scaffoldTitleLabel"_s);
        row->addWidget(title, 1);
    }

    QList<QWidget *> actions;
    if (searching) {
        auto *close = new material::IconButton(material::Icon::close);
        close->setObjectName(u"scaffoldCloseButton"_s);
        close->setContentColor(iconColor);
        connect(close, &QAbstractButton::clicked, this, &CommonScaffold::handleExitSearching);
        actions.append(close);
    } else {
        // A page that turns autoAddSearch off gets no button here, but enterSearch() still opens
        // its search.
        if (m_appBarState.searchState && m_widgetSearchState && m_widgetSearchState->autoAddSearch) {
            auto *search = new material::IconButton(material::Icon::search);
            search->setObjectName(u"scaffoldSearchButton"_s);
            connect(search, &QAbstractButton::clicked, this, &CommonScaffold::enterSearch);
            actions.append(search);
        }
        for (const QPointer<QWidget> &action : std::as_const(m_actions)) {
            if (action)
                actions.append(action);
        }
    }
    for (QWidget *w : genActions(actions))
        row->addWidget(w);
    return bar;
}

QWidget *CommonScaffold::wrapSearch(QWidget *bar)
{
    // Back while searching closes the search instead of leaving the page, and
    // the app's own back-or-exit waits until the search bar is gone.
    QPointer<CommonScaffold> self(this);
    // The scope asks this before the page is left: false keeps the page after the search has
    // closed, true lets it go. The guarded pointer covers a scaffold that is gone by then.
    auto *pop = new CommonPopScope([self]() -> QCoro::Task<bool> {
        if (self && self->isSearching()) {
            self->handleExitSearching();
            co_return false;
        }
        co_return true;
    });
    pop->setObjectName(u"scaffoldSearchPopScope"_s);
    auto *block = new SystemBackBlock(m_backBlocks);
    block->setObjectName(u"scaffoldSystemBackBlock"_s);
    block->setChild(bar);
    pop->setChild(block);
    pop->setFixedHeight(appBarHeight);
    return pop;
}

void CommonScaffold::rebuildKeywordBar()
{
    // Listeners to the signal run before the chips are replaced; the page's own callback follows
    // on a later turn of the event loop.
    Q_EMIT keywordsChanged(m_keywords);
    auto *wrap = static_cast<WrapLayout *>(m_keywordBar->layout());
    // A layout item doesn't own its widget, so both have to be deleted.
    while (QLayoutItem *item = wrap->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &keyword : std::as_const(m_keywords)) {
        auto *chip = new CommonChip(keyword, ChipType::delete_, [this, keyword] { deleteKeyword(keyword); });
        wrap->addWidget(chip);
    }
    m_keywordBar->setVisible(!m_keywords.isEmpty());
    // The list is copied into the call, so two quick changes give two calls, each with the
    // keywords of its own change. The callback is checked again because it may have been cleared
    // in between.
    if (m_onKeywordsUpdate) {
        // After the frame that shows the new chips.
        QTimer::singleShot(0, this, [this, keywords = m_keywords] {
            if (m_onKeywordsUpdate)
                m_onKeywordsUpdate(keywords);
        });
    }
}

// No layout manages the loading bar or the floating button, so both have to follow the new size
// here.
void CommonScaffold::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_loadingBar->setGeometry(
        0, appBarHeight - m_loadingBar->sizeHint().height(), width(), m_loadingBar->sizeHint().height());
    placeFab();
}

// Gives 1 for a back action, 2 for a stack that can pop and 0 for neither. The order must match
// the choice in buildAppBar(), or showEvent() would compare the wrong things.
int CommonScaffold::leadingSource() const
{
    auto *provider = CommonScaffoldBackActionProvider::of(this);
    if (provider && provider->backAction())
        return 1;
    auto *stack = material::PageStack::of(this);
    return stack && stack->canPop() ? 2 : 0;
}

void CommonScaffold::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Built before it was placed: the back action or the page stack may differ now.
    if (!m_customAppBar && leadingSource() != m_builtLeadingSource)
        rebuildAppBar();
    // A page shown again while the page above it is still leaving sees that
    // page in the stack; the back button must go once it has left.
    auto *stack = material::PageStack::of(this);
    if (stack && stack != m_watchedStack) {
        // Only the current stack is watched; a scaffold moved to another one must stop reacting to
        // the first.
        if (m_watchedStack)
            disconnect(m_watchedStack, nullptr, this, nullptr);
        m_watchedStack = stack;
        connect(stack, &material::PageStack::transitionFinished, this, [this] {
            if (!m_customAppBar && leadingSource() != m_builtLeadingSource)
                rebuildAppBar();
        });
    }
}

// Keeps the button 16 px from the bottom and the trailing edge. In a 400 by 800 scaffold, a 56 by
// 56 button goes to (328, 728), or to x 16 when the layout runs right to left.
void CommonScaffold::placeFab()
{
    if (!m_fab)
        return;
    m_fabProvider->adjustSize();
    const QSize size = m_fabProvider->sizeHint();
    constexpr int margin = 16;
    const int x = layoutDirection() == Qt::RightToLeft ? margin : width() - margin - size.width();
    m_fabProvider->setGeometry(x, height() - margin - size.height(), size.width(), size.height());
    m_fabProvider->raise();
}

// Fills a scaffold in one step through the ordinary setters, so the actions and the body pass into
// its ownership. A null body leaves the stretch in place.
BaseScaffold::BaseScaffold(const QString &title, QWidget *body, const QList<QWidget *> &actions, QWidget *parent)
    : CommonScaffold(parent)
{
    setObjectName(u"baseScaffold"_s);
    setTitle(title);
    setActions(actions);
    setBody(body);
    setLoading(false);
}
