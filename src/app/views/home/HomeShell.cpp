/*
 * Builds the signed-in frame as nested widgets and answers back requests. Pages and bottom bar
 * share one column on a surface, the side bar container takes that surface, and the result is the
 * bottom route of the root navigator, which the back scope holds. A back request enters through
 * the scope's callback into handleBack, which pops one navigator or runs the back-or-exit action.
 */
#include "views/home/HomeShell.h"

#include <QPainter>
#include <QVBoxLayout>

#include "manager/appstate/SidebarServices.h"
#include "navigation/PageStack.h"
#include "providers/RuntimeState.h"
#include "theme/Theme.h"
#include "views/home/HomeBackScopeContainer.h"
#include "views/home/HomeNavigationBar.h"
#include "views/home/HomePageView.h"
#include "views/shell/AppSidebarContainer.h"
#include "widgets/FillWith.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The canvas under the pages, in the scheme's surface colour.
    class HomeSurface final : public QWidget
    {
    public:
        explicit HomeSurface(QWidget *parent = nullptr)
            : QWidget(parent)
        {
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.fillRect(rect(), material::Theme::instance().color(&material::ColorScheme::surface));
        }
    };
}

HomeShell::HomeShell(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_container(dependencies.container)
    , m_backOrExit(std::move(dependencies.backOrExit))
    , m_root(new material::PageStack)
{
    setObjectName(u"homeShell"_s);
    m_root->setObjectName(u"homeRootNavigator"_s);

    auto *surface = new HomeSurface;
    surface->setObjectName(u"homeSurface"_s);
    auto *column = new QVBoxLayout(surface);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pageView = new HomePageView(m_container, surface);
    // The stretch gives the pages the height the bar leaves free.
    column->addWidget(m_pageView, 1);
    // Shows itself only in the narrow layout.
    m_bar = new HomeNavigationBar(m_container, surface);
    column->addWidget(m_bar);

    m_sidebar = new AppSidebarContainer(m_container, std::move(dependencies.sidebar), surface);
    m_root->push(m_sidebar, material::PageTransition::none);

    // The callback can be called when the shell is already gone, so it holds a guarded pointer
    // instead of this.
    const QPointer<HomeShell> self(this);
    m_backScope = new HomeBackScopeContainer(
        [self]() -> QCoro::Task<bool> {
            if (!self)
                co_return false;
            auto handling = self->handleBack();
            const bool popped = co_await std::move(handling);
            co_return popped;
        },
        m_root, this);
    fillWith(this, m_backScope);
}

HomeShell::~HomeShell() = default;

QCoro::Task<bool> HomeShell::handleBack()
{
    const QPointer<HomeShell> self(this);
    const PageLabel label = m_container.read(currentPageLabelProvider);
    // The current page's navigator: its own outside the narrow layout, the
    // shell's inside it.
    material::PageStack *navigator = nullptr;
    if (QWidget *page = m_pageView->pageOf(label))
        navigator = material::PageStack::of(page);
    // A page without a navigator, or one whose navigator is on its root, falls back to the shell's
    // navigator, so a route covering the whole frame is still closed.
    if (!navigator || !navigator->canPop())
        navigator = m_root;
    // One request closes at most one route; the back-or-exit action runs only when neither
    // navigator can pop.
    if (navigator->canPop()) {
        const QPointer<material::PageStack> guarded(navigator);
        auto popping = guarded->maybePop();
        co_await std::move(popping);
        co_return false;
    }
    if (!self)
        co_return false;
    // The copy lives in the coroutine, so the action stays valid even if the shell is destroyed
    // while it is awaited.
    const BackOrExit backOrExit = m_backOrExit;
    if (backOrExit) {
        auto leaving = backOrExit();
        co_await std::move(leaving);
    }
    co_return false;
}
