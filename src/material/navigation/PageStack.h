#pragma once

#include "async/Completer.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <tl/expected.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;
class QVariantAnimation;

namespace material
{
    class PageTransitionLayer;

    enum class PageTransition
    {
        slide, ///< the new page slides in from the trailing edge over the old one
        fade, ///< the old page fades out, then the new one fades and grows in
        none,
        sharedAxis, ///< horizontal shared axis: both pages slide sideways while fading through
        fadeIn, ///< the new page fades in over the old one (out on the way back); no movement
        commonSlide, ///< slides in from the trailing edge with a thin shadow at its leading edge
        fadeAndSlide, ///< commonSlide, with the covered page fading out fast and the new one fading in late
    };

    /// A stack of pages inside a window: push a page and await its result,
    /// replace the top page, pop back to the first. The stack owns its pages
    /// and deletes a page once it has left. The first page is never popped.
    class PageStack final : public QWidget
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(PageStack)

    public:
        /// Asked before a back navigation leaves a page; true lets it go.
        using PopGuard = std::function<QCoro::Task<bool>()>;
        /// Builds the page of a named route from its arguments.
        using RouteBuilder = std::function<QWidget *(const QVariant &arguments)>;

        explicit PageStack(QWidget *parent = nullptr);
        ~PageStack() override;

        /// The nearest stack that holds the widget, or nullptr.
        static PageStack *of(const QWidget *widget);

        /// Shows the page on top. The task completes with the result the page
        /// is popped or replaced with, or an empty QVariant when it leaves
        /// without one (popToFirst, deletion, the stack going away).
        QCoro::Task<QVariant> push(QWidget *page, PageTransition transition = PageTransition::slide);
        /// The same with a transition length of the route's own (before the
        /// toolkit's duration scale), used also when the page leaves.
        QCoro::Task<QVariant> push(QWidget *page, PageTransition transition, std::chrono::milliseconds duration);
        /// The same, handing the result to a callback that is dropped when context dies.
        void push(QWidget *page, QObject *context, std::function<void(const QVariant &)> onResult,
            PageTransition transition = PageTransition::slide);

        void registerRoute(const QString &name, RouteBuilder builder);
        bool hasRoute(const QString &name) const { return m_routes.contains(name); }
        /// Builds and pushes a registered route; an unknown name or a builder
        /// that returns no page is an error and changes nothing.
        [[nodiscard]] tl::expected<QCoro::Task<QVariant>, QString> pushNamed(
            const QString &name, const QVariant &arguments = {}, PageTransition transition = PageTransition::slide);

        /// Puts the page in place of the top one, whose result is completed with result.
        QCoro::Task<QVariant> replace(
            QWidget *page, const QVariant &result = {}, PageTransition transition = PageTransition::fade);

        /// Removes the top page with the result; false (and nothing happens) on the first page.
        bool pop(const QVariant &result = {});
        /// Removes every page above the first.
        void popToFirst();
        /// A back navigation: consults the top page's guard, then pops.
        /// Completes with whether the page was popped.
        QCoro::Task<bool> maybePop(QVariant result = {});

        /// Sets or clears (empty function) the guard of a page in the stack.
        void setPopGuard(QWidget *page, PopGuard guard);

        int depth() const { return static_cast<int>(m_entries.size()); }
        bool canPop() const { return depth() > 1; }
        QWidget *currentPage() const;
        QWidget *pageAt(int index) const;
        /// Route name the page was pushed under ("" when pushed directly).
        QString routeName(const QWidget *page) const;

        /// Full length of the transitions (before the toolkit's duration scale).
        void setTransitionDuration(std::chrono::milliseconds duration) { m_duration = duration; }
        bool isTransitioning() const;

    signals:
        void currentPageChanged(QWidget *page);
        void transitionFinished();

    protected:
        void mousePressEvent(QMouseEvent *event) override;
        void resizeEvent(QResizeEvent *event) override;

    private:
        struct Entry
        {
            QPointer<QWidget> page;
            const QObject *pageAddress = nullptr; ///< for recognising the page while it is destroyed
            QString route;
            PageTransition transition = PageTransition::slide;
            std::optional<std::chrono::milliseconds> duration;
            Completer<QVariant> result;
            PopGuard guard;
            bool guardPending = false;
        };

        Completer<QVariant> pushEntry(QWidget *page, const QString &route, PageTransition transition,
            std::optional<std::chrono::milliseconds> duration = std::nullopt);
        /// Puts the page on top of the stack, without showing it yet.
        std::shared_ptr<Entry> addEntry(QWidget *page, PageTransition transition);
        void removeEntry(qsizetype index, const QVariant &result);
        void showTop(QWidget *previous, PageTransition transition, bool forward,
            std::optional<std::chrono::milliseconds> duration = std::nullopt);
        void finishTransition();
        void handlePageDestroyed(QObject *page);
        qsizetype indexOf(const QObject *page) const;

        QStackedLayout *m_layout;
        PageTransitionLayer *m_layer;
        QVariantAnimation *m_animation;
        QList<std::shared_ptr<Entry>> m_entries;
        QHash<QString, RouteBuilder> m_routes;
        std::chrono::milliseconds m_duration { 350 };
    };
}
