/*
 * Presents secondary content as a bottom sheet, side sheet or page and draws the frame around it.
 * AdaptivePresenter wraps the built content in a SheetProvider, opens it and waits for its result.
 * An AdaptiveSheetScaffold in that content finds the provider among its ancestors and builds its
 * header for the type it names. The close button, and the back button unless onBack is set, go
 * through safeNestedPop or popRoute to close what the presenter opened. A scaffold must be in its
 * place in the widget tree before it is built, and it builds again when its parent changes.
 */
#include "widgets/AdaptiveSheet.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

#include "controls/IconButton.h"
#include "controls/TextLabel.h"
#include "navigation/PageStack.h"
#include "overlays/BottomSheet.h"
#include "overlays/Overlay.h"
#include "overlays/OverlaySurface.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"
#include "widgets/Ancestors.h"
#include "widgets/CommonScaffold.h"
#include "widgets/FillWith.h"
#include "widgets/ModalSideSheet.h"
#include "widgets/Scopes.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr qreal sheetDefaultMaxWidth = 360;
    constexpr qreal sheetCommonBlur = 5;

    material::Icon sheetBackIcon()
    {
#ifdef Q_OS_MACOS
        return material::Icon::arrowBackIos;
#else
        return material::Icon::arrowBack;
#endif
    }

    /// The sheet's header: leading button, centred title, actions on the end side.
    class SheetHeaderBar final : public QWidget
    {
    public:
        SheetHeaderBar(QWidget *leading, const QString &title, const QList<QWidget *> &actions, int height,
            const QFont &titleFont, QWidget *parent = nullptr)
            : QWidget(parent)
            , m_leading(leading)
            , m_title(new material::TextLabel(title, material::TextStyle::titleLarge, this))
            , m_actions(actions)
            , m_height(height)
        {
            setObjectName(u"sheetHeaderBar"_s);
            m_title->setFont(titleFont);
            m_title->setAlignment(Qt::AlignCenter);
            m_title->setObjectName(u"sheetTitleLabel"_s);
            // The bar becomes the owner of its buttons; the leading one may be null.
            if (m_leading)
                m_leading->setParent(this);
            for (QWidget *w : m_actions)
                w->setParent(this);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        }

        // Both hints give the same height and the vertical policy is Fixed, so a layout keeps the
        // bar at m_height while its width may shrink to 0.
        QSize sizeHint() const override { return { 200, m_height }; }
        QSize minimumSizeHint() const override { return { 0, m_height }; }

    protected:
        // Places the children by hand: start and end count the width taken on each side, and the
        // sides swap in a right-to-left layout.
        void resizeEvent(QResizeEvent *) override
        {
            const bool rtl = layoutDirection() == Qt::RightToLeft;
            int start = 4;
            if (m_leading) {
                const QSize s = m_leading->sizeHint();
                m_leading->setGeometry(
                    rtl ? width() - start - s.width() : start, (height() - s.height()) / 2, s.width(), s.height());
                start += s.width();
            }
            int end = 0;
            // Runs from the last action inwards, so the last one touches the outer edge and the
            // list keeps its reading order. Two actions 40 wide in a bar of 360 land at 320 (the
            // last) and 280 (the first).
            for (qsizetype i = m_actions.size() - 1; i >= 0; --i) {
                QWidget *w = m_actions[i];
                const QSize s = w->sizeHint();
                end += s.width();
                w->setGeometry(
                    rtl ? end - s.width() : width() - end, (height() - s.height()) / 2, s.width(), s.height());
            }
            // Centred over the whole bar, kept clear of both sides.
            const int side = std::max(start, end) + 8;
            // The wider side is kept free on both sides: a leading button 40 wide gives start 44
            // and side 52, which leaves the title 256 of 360. In a bar too narrow for that the
            // title gets width 0, not a negative one.
            m_title->setGeometry(side, 0, std::max(0, width() - 2 * side), height());
        }

    private:
        QPointer<QWidget> m_leading;
        material::TextLabel *m_title;
        QList<QWidget *> m_actions;
        int m_height;
    };

    /// The 28 × 4 bar at the top of a bottom sheet.
    class SheetDragHandle final : public QWidget
    {
    public:
        explicit SheetDragHandle(QWidget *parent = nullptr)
            : QWidget(parent)
        {
            setFixedHeight(AdaptiveSheetScaffold::dragHandleTop + 4);
            // Mouse events go to the widget underneath, as if the handle were not there.
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgb(material::Theme::instance().scheme().onSurfaceVariant));
            p.drawRoundedRect(QRectF((width() - 28) / 2.0, AdaptiveSheetScaffold::dragHandleTop, 28, 4), 2, 2);
        }
    };

    /// Paints the header's background (translucent once the body scrolled under it).
    class SheetHeaderBackdrop final : public QWidget
    {
    public:
        SheetHeaderBackdrop(std::function<QColor()> color, QWidget *parent)
            : QWidget(parent)
            , m_color(std::move(color))
        {
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            // Asked for on each paint, so a scroll or theme change needs only an update() and no
            // new widget.
            const QColor color = m_color();
            if (color.alpha() == 0)
                return;
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            const QRectF r(rect());
            const qreal radius = AdaptiveSheetScaffold::headerRadius;
            // The shape reaches 28 below the widget, which puts its lower corners outside the
            // clip: only the top corners come out round and the bottom edge stays straight.
            shape.addRoundedRect(r.adjusted(0, 0, 0, radius), radius, radius);
            p.setClipRect(r);
            p.fillPath(shape, color);
        }

    private:
        std::function<QColor()> m_color;
    };

    /// The route that holds `context`: an overlay or a page of a stack, whichever is nearer.
    QWidget *sheetRouteOf(QWidget *context)
    {
        // A page is known by its parent being a PageStack, so each step tests the widget and then
        // its parent. For a page inside an overlay the page is met first and wins.
        for (QWidget *w = context; w; w = w->parentWidget()) {
            if (qobject_cast<material::Overlay *>(w))
                return w;
            if (auto *stack = qobject_cast<material::PageStack *>(w->parentWidget())) {
                Q_UNUSED(stack)
                return w;
            }
        }
        return nullptr;
    }
}

SheetProvider::SheetProvider(SheetType type, QWidget *child, NestedPop nestedPop, QWidget *parent)
    : QWidget(parent)
    , m_type(type)
    , m_nestedPop(std::move(nestedPop))
    , m_child(child)
{
    setObjectName(u"sheetProvider"_s);
    fillWith(this, child);
    // With the child's policy a layout treats the wrapper as it would treat the child.
    if (child)
        setSizePolicy(child->sizePolicy());
}

SheetProvider *SheetProvider::copyWith(QWidget *child, NestedPop nestedPop) const
{
    // Has no parent yet, so the caller must place it in the tree.
    return new SheetProvider(m_type, child, std::move(nestedPop));
}

SheetProvider *SheetProvider::of(const QWidget *widget)
{
    return selfOrAncestor<SheetProvider>(widget);
}

bool popRoute(QWidget *context, const QVariant &result)
{
    QWidget *route = sheetRouteOf(context);
    if (!route)
        return false;
    if (auto *overlay = qobject_cast<material::Overlay *>(route)) {
        overlay->dismiss(result);
        return true;
    }
    auto *stack = qobject_cast<material::PageStack *>(route->parentWidget());
    // pop() names no page, so a context on a covered page must stop here or it would close a
    // different page.
    if (!stack || stack->currentPage() != route)
        return false;
    return stack->pop(result);
}

void safeNestedPop(QWidget *context, const QVariant &result)
{
    // Only the nearest provider is asked. If it has no nested pop, an outer provider's is not
    // looked for and the route itself closes.
    if (SheetProvider *provider = SheetProvider::of(context); provider && provider->nestedPop()) {
        provider->nestedPop()(result);
        return;
    }
    popRoute(context, result);
}

int sheetTopPadding(const QWidget *context)
{
    const SheetProvider *provider = SheetProvider::of(context);
    // The bottom sheet's header is 64 high (handle 10, toolbar 48, bottom margin 6), so 68 leaves
    // 4 below it. Without a provider the content counts as a page and gets 10.
    return provider && provider->type() == SheetType::bottomSheet ? 68 : 10;
}

AdaptivePresenter::AdaptivePresenter(std::function<bool()> isMobileView)
    : m_isMobileView(std::move(isMobileView))
{
}

// A QCoro task runs at once up to its first suspension, so the sheet has been opened when the call
// returns. Without a context or builder the task completes with an invalid QVariant.
QCoro::Task<QVariant> AdaptivePresenter::showSheet(QWidget *context, Builder builder, SheetProps props) const
{
    if (!context || !builder)
        co_return QVariant();
    // Built before the sheet exists, so the builder cannot look up the sheet its content will end
    // up in.
    QWidget *content = builder(context);
    if (isMobileView()) {
        auto *sheet = new material::BottomSheet;
        sheet->setScrollControlled(props.isScrollControlled);
        // AdaptiveSheetScaffold draws its own handle in a bottom sheet; with this on there would
        // be two.
        sheet->setShowDragHandle(false);
        if (props.backgroundColor)
            sheet->surface()->setColor(*props.backgroundColor);
        sheet->setContent(new SheetProvider(SheetType::bottomSheet, content));
        auto presenting = present(sheet, context);
        QVariant result = co_await std::move(presenting);
        co_return result;
    }
    auto *sheet = new ModalSideSheet;
    sheet->setMaximumSheetWidth(props.maxWidth.value_or(sheetDefaultMaxWidth));
    sheet->setBackdropBlur(sheetCommonBlur);
    sheet->setScrollControlled(props.isScrollControlled);
    sheet->setBackgroundColor(props.backgroundColor);
    sheet->setContent(new SheetProvider(SheetType::sideSheet, content));
    auto presenting = present(sheet, context);
    QVariant result = co_await std::move(presenting);
    co_return result;
}

QCoro::Task<QVariant> AdaptivePresenter::present(material::Overlay *sheet, QWidget *context) const
{
    // Set before open(), so code that runs during the opening already finds the sheet in
    // lastOpened().
    m_lastOpened = sheet;
    sheet->open(context);
    auto closing = sheet->result();
    QVariant result = co_await std::move(closing);
    co_return result;
}

QCoro::Task<QVariant> AdaptivePresenter::showExtend(QWidget *context, Builder builder, ExtendProps props) const
{
    if (!context || !builder)
        co_return QVariant();
    if (isMobileView() || props.forcePage) {
        material::PageStack *stack = material::PageStack::of(context);
        // Checked before the builder runs, so no content is built that nothing would own.
        if (!stack)
            co_return QVariant();
        auto *page = new SheetProvider(SheetType::page, builder(context));
        m_lastOpened = page;
        auto pushing = stack->push(page);
        QVariant result = co_await std::move(pushing);
        co_return result;
    }
    auto *sheet = new ModalSideSheet;
    sheet->setMaximumSheetWidth(props.maxWidth.value_or(sheetDefaultMaxWidth));
    if (props.blur)
        sheet->setBackdropBlur(sheetCommonBlur);
    // Unlike in showSheet, the sheet exists first and is the builder's context, so popRoute() on
    // that context closes this sheet.
    sheet->setContent(new SheetProvider(SheetType::sideSheet, builder(sheet)));
    auto presenting = present(sheet, context);
    QVariant result = co_await std::move(presenting);
    co_return result;
}

AdaptiveSheetScaffold::AdaptiveSheetScaffold(QWidget *body, Options options, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_body(body)
{
    setObjectName(u"adaptiveSheetScaffold"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (m_body)
        m_body->setParent(this);
    // Stays empty until rebuild(), because the ancestors that decide the type are not known yet.
    // rebuild() casts it to QVBoxLayout without a check, so the class must not change here alone.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

QColor AdaptiveSheetScaffold::surfaceColor() const
{
    const auto &scheme = material::Theme::instance().scheme();
    return QColor::fromRgb(m_type == SheetType::bottomSheet ? scheme.surfaceContainerLow : scheme.surface);
}

QColor AdaptiveSheetScaffold::headerBackground() const
{
    QColor color = surfaceColor();
    // 0x99 is 153 of 255, so the floating header is 60% opaque once content has scrolled under it.
    // Before that it has the plain surface colour and does not stand out.
    if (m_options.overlayHeader && m_scrolled)
        color.setAlpha(0x99);
    return color;
}

// The first build comes with Polish or Show, whichever is first; after that a new parent triggers
// it, since it may bring another provider. A parent change before the first build needs no work,
// as rebuild() reads the tree later anyway.
bool AdaptiveSheetScaffold::event(QEvent *event)
{
    // Built when polished, before the first show, so the new children show with it.
    if (((event->type() == QEvent::Polish || event->type() == QEvent::Show) && !m_built)
        || (event->type() == QEvent::ParentChange && m_built))
        rebuild();
    return QWidget::event(event);
}

// Picks the buttons from m_type and m_closeMode, which rebuild() must have set. A page that has no
// onBack and nothing to pop gets no leading button.
QWidget *AdaptiveSheetScaffold::buildHeaderBar()
{
    const bool bottom = m_type == SheetType::bottomSheet;
    auto makeButton = [bottom](material::Icon icon, std::function<void()> onPressed) {
        auto *button = new material::IconButton(
            icon, bottom ? material::IconButtonVariant::tonal : material::IconButtonVariant::standard);
        button->setDensity(-2);
        QObject::connect(button, &QAbstractButton::clicked, button, [onPressed] {
            if (onPressed)
                onPressed();
        });
        return button;
    };

    // The handlers reach the scaffold through this pointer and do nothing once it is gone.
    QPointer<AdaptiveSheetScaffold> self(this);
    QWidget *leading = nullptr;
    QWidget *close = nullptr;
    if (m_closeMode) {
        // Close asks a nested pop first, while the back button below leaves just the nearest page
        // or overlay through popRoute().
        close = makeButton(material::Icon::close, [self] {
            if (self)
                safeNestedPop(self);
        });
        close->setObjectName(u"sheetCloseButton"_s);
    } else if (m_type != SheetType::page || m_options.onBack
        || (material::PageStack::of(this) && material::PageStack::of(this)->canPop())) {
        // A sheet always gets a back button; a page gets the platform's implied one when it can go back.
        leading = makeButton(sheetBackIcon(), [self] {
            if (!self)
                return;
            if (self->m_options.onBack)
                self->m_options.onBack();
            else
                popRoute(self);
        });
        leading->setObjectName(u"sheetBackButton"_s);
    }
    // Close stands on the end side only when there are no actions. Otherwise it takes the leading
    // side, which is free because close mode makes no back button.
    m_closeOnRight = close && m_type != SheetType::page && m_options.actions.isEmpty();
    QList<QWidget *> actions;
    if (m_closeOnRight) {
        actions.append(close);
    } else {
        if (close)
            leading = close;
        for (const IconButtonData &button : std::as_const(m_options.actions)) {
            auto pressed = button.onPressed;
            actions.append(makeButton(material::Icons::fromCodePoint(button.icon), [pressed] {
                if (pressed)
                    pressed();
            }));
        }
    }
    m_leading = leading;
    m_actionButtons = actions;
    QFont titleFont = material::TypeScale::font(material::TextStyle::titleLarge);
    // The floor of 1 is there because QFont accepts no pixel size of 0 or below.
    if (bottom)
        titleFont.setPixelSize(std::max(1, titleFont.pixelSize() - 2));
    return new SheetHeaderBar(leading, m_options.title, genActions(actions),
        bottom ? bottomSheetToolbarHeight : CommonScaffold::appBarHeight, titleFont);
}

// Replaces the frame with one for the scaffold's current place. Type and close mode are settled
// first because buildHeaderBar() depends on them.
void AdaptiveSheetScaffold::rebuild()
{
    // Set up front, so the Show that follows Polish does not build a second time.
    m_built = true;
    const SheetProvider *provider = SheetProvider::of(this);
    m_type = provider ? provider->type() : SheetType::page;
    const bool hasNestedPop = provider && provider->nestedPop();
    bool canGoBack = false;
    // Only a stack nested inside this provider counts. On the second of its two pages the scaffold
    // can go back; on the first, or with a stack outside the sheet, it cannot.
    if (material::PageStack *stack = material::PageStack::of(this); stack && provider && provider->isAncestorOf(stack))
        canGoBack = stack->depth() > 1 && !stack->pageAt(0)->isAncestorOf(this);
    // A sheet shows close unless it has a nested pop and a page to go back to; a page is never in
    // close mode.
    m_closeMode = m_type != SheetType::page && (!hasNestedPop || !canGoBack);

    // After an earlier build the body sits inside the old frame, so it must be taken out first or
    // it would be deleted with it.
    if (m_body)
        m_body->setParent(this);
    delete m_frame;
    m_frame = nullptr;
    m_header = nullptr;
    auto *layout = static_cast<QVBoxLayout *>(this->layout());

    if (m_type != SheetType::bottomSheet) {
        auto *scaffold = new CommonScaffold(this);
        QWidget *bar = buildHeaderBar();
        m_header = bar;
        auto *barHolder = new QWidget;
        fillWith(barHolder, bar);
        scaffold->setAppBar(barHolder);
        scaffold->setBody(m_body);
        m_frame = scaffold;
        layout->addWidget(scaffold);
        // When the scaffold is already on screen, the new frame is shown by hand to appear at
        // once; otherwise it appears with the scaffold.
        if (isVisible())
            scaffold->show();
        update();
        return;
    }

    auto *frame = new QWidget(this);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QPointer<AdaptiveSheetScaffold> self(this);
    // Without overlayHeader the backdrop paints nothing and the scaffold's own surface shows
    // through.
    auto *header = new SheetHeaderBackdrop(
        [self] { return self && self->m_options.overlayHeader ? self->headerBackground() : QColor(Qt::transparent); },
        frame);
    header->setObjectName(u"sheetHeader"_s);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 6);
    headerColumn->setSpacing(0);
    headerColumn->addWidget(new SheetDragHandle);
    auto *inset = new QWidget;
    auto *insetLayout = new QHBoxLayout(inset);
    insetLayout->setContentsMargins(4, 0, 4, 0);
    insetLayout->addWidget(buildHeaderBar());
    headerColumn->addWidget(inset);
    m_header = header;
    // A normal header gets its own row above the body. An overlay header is in no layout and the
    // body fills the whole frame, so its content has to keep clear with sheetTopPadding().
    if (!m_options.overlayHeader) {
        column->addWidget(header);
        if (m_body)
            column->addWidget(m_body, 1);
    } else {
        if (m_body) {
            m_body->setParent(frame);
            column->addWidget(m_body, 1);
            // A scroll area inside the body is preferred to the body itself. At a scroll value of
            // 6 the header is still solid, at 7 it turns translucent.
            if (auto *scroll = m_body->findChild<QAbstractScrollArea *>();
                scroll || qobject_cast<QAbstractScrollArea *>(m_body)) {
                if (!scroll)
                    scroll = qobject_cast<QAbstractScrollArea *>(m_body);
                connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
                    [this](int value) { setScrolled(value > scrolledThreshold); });
            }
        }
        header->setAutoFillBackground(false);
        // The body joined the frame after the header and would otherwise cover it.
        header->raise();
    }
    m_frame = frame;
    layout->addWidget(frame);
    if (isVisible())
        frame->show();
    // A rebuild need not be followed by a resize, so the floating header is placed here too.
    placeOverlayHeader();
    update();
}

void AdaptiveSheetScaffold::setScrolled(bool scrolled)
{
    // Scrolling on past the threshold ends here and causes no further repaints of the scaffold.
    if (m_scrolled == scrolled)
        return;
    m_scrolled = scrolled;
    update();
    if (m_header)
        m_header->update();
}

void AdaptiveSheetScaffold::placeOverlayHeader()
{
    if (!m_options.overlayHeader || m_type != SheetType::bottomSheet || !m_header || !m_frame)
        return;
    m_header->setGeometry(0, 0, m_frame->width(), m_header->sizeHint().height());
    m_header->raise();
}

void AdaptiveSheetScaffold::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Qt lets the layout handle the resize before this handler runs, so m_frame already has its
    // new width.
    placeOverlayHeader();
}

void AdaptiveSheetScaffold::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_type != SheetType::bottomSheet) {
        p.fillRect(rect(), surfaceColor());
        return;
    }
    // Top corners of 28; the header floats over the body when asked.
    QPainterPath shape;
    const QRectF r(rect());
    shape.addRoundedRect(r, headerRadius, headerRadius);
    shape.addRect(r.adjusted(0, headerRadius, 0, 0));
    p.fillPath(shape.simplified(), surfaceColor());
}
