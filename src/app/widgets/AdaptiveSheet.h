#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "models/IconButtonData.h"

class QLabel;
class QHBoxLayout;

namespace material
{
    class Overlay;
    class PageStack;
}

/// How secondary content is presented.
enum class SheetType
{
    page,
    bottomSheet,
    sideSheet,
};

/// Options of showSheet.
struct SheetProps
{
    /// Widest the side sheet may be (360 when absent; infinity for no limit).
    std::optional<qreal> maxWidth;
    /// The bottom sheet may take the full height instead of at most 9/16 of it.
    bool isScrollControlled = false;
    std::optional<QColor> backgroundColor;

    bool operator==(const SheetProps &) const = default;
};

/// Options of showExtend.
struct ExtendProps
{
    std::optional<qreal> maxWidth;
    bool blur = true;
    /// Open as a page even in the desktop view.
    bool forcePage = false;

    bool operator==(const ExtendProps &) const = default;
};

/// Tells the content which presentation it is in, and how it closes itself.
class SheetProvider final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SheetProvider)

public:
    using NestedPop = std::function<void(const QVariant &result)>;

    SheetProvider(SheetType type, QWidget *child, NestedPop nestedPop = {}, QWidget *parent = nullptr);

    [[nodiscard]] SheetType type() const { return m_type; }
    [[nodiscard]] const NestedPop &nestedPop() const { return m_nestedPop; }
    [[nodiscard]] QWidget *child() const { return m_child; }

    /// A provider of the same type around `child` with another pop function
    /// (nested paged editors put their own pop in front of their pages).
    [[nodiscard]] SheetProvider *copyWith(QWidget *child, NestedPop nestedPop) const;

    /// The nearest provider around `widget` (itself included), or nullptr.
    [[nodiscard]] static SheetProvider *of(const QWidget *widget);

private:
    SheetType m_type;
    NestedPop m_nestedPop;
    QPointer<QWidget> m_child;
};

/// Pops the route that holds `context`: the nearest sheet, dialog or page.
/// False when there is none to pop.
bool popRoute(QWidget *context, const QVariant &result = {});

/// Closes the content: the nearest SheetProvider's nested pop when it has
/// one, otherwise the current route, with `result`.
void safeNestedPop(QWidget *context, const QVariant &result = {});

/// Top padding of content under a sheet's overlay header: 68 in a bottom
/// sheet, 10 in a side sheet or page.
[[nodiscard]] int sheetTopPadding(const QWidget *context);

/// Opens content as a bottom sheet, side sheet or page by the view mode.
class AdaptivePresenter final
{
public:
    /// Builds the content; gets the widget the content belongs to.
    using Builder = std::function<QWidget *(QWidget *context)>;

    /// `isMobileView` is read each time something opens.
    explicit AdaptivePresenter(std::function<bool()> isMobileView);

    [[nodiscard]] bool isMobileView() const { return m_isMobileView && m_isMobileView(); }

    /// A bottom sheet in the mobile view, a side sheet otherwise; the builder
    /// gets the caller's context. Completes with the sheet's result.
    QCoro::Task<QVariant> showSheet(QWidget *context, Builder builder, SheetProps props = {}) const;

    /// A page in the mobile view or with forcePage, a side sheet otherwise
    /// (its builder then gets the sheet). Completes with the result.
    QCoro::Task<QVariant> showExtend(QWidget *context, Builder builder, ExtendProps props = {}) const;

    /// The sheet or page that the last call opened (for tests and callers
    /// that want to watch it); nullptr once it is gone.
    [[nodiscard]] QWidget *lastOpened() const { return m_lastOpened; }

private:
    /// Opens the sheet over the context and completes with its result.
    QCoro::Task<QVariant> present(material::Overlay *sheet, QWidget *context) const;

    std::function<bool()> m_isMobileView;
    mutable QPointer<QWidget> m_lastOpened;
};

/// The frame of sheet content: a header with title and buttons and the body,
/// drawn for the presentation it finds itself in.
class AdaptiveSheetScaffold final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AdaptiveSheetScaffold)

public:
    struct Options
    {
        QString title;
        bool overlayHeader = false;
        QList<IconButtonData> actions;
        std::function<void()> onBack;
    };

    static constexpr int dragHandleTop = 6;
    static constexpr int bottomSheetToolbarHeight = 48;
    static constexpr int headerRadius = 28;
    static constexpr int scrolledThreshold = 6;

    /// The scaffold takes `body`.
    AdaptiveSheetScaffold(QWidget *body, Options options, QWidget *parent = nullptr);

    [[nodiscard]] SheetType sheetType() const { return m_type; }
    [[nodiscard]] bool isCloseMode() const { return m_closeMode; }
    /// Whether the close button stands on the actions side.
    [[nodiscard]] bool isCloseOnRight() const { return m_closeOnRight; }
    [[nodiscard]] QWidget *leadingButton() const { return m_leading; }
    [[nodiscard]] QList<QWidget *> actionButtons() const { return m_actionButtons; }
    [[nodiscard]] bool isScrolled() const { return m_scrolled; }
    [[nodiscard]] QColor surfaceColor() const;
    [[nodiscard]] QColor headerBackground() const;
    [[nodiscard]] QWidget *body() const { return m_body; }
    [[nodiscard]] QWidget *header() const { return m_header; }

    /// Builds the frame for where the scaffold is now (done when first shown).
    void rebuild();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildHeaderBar();
    void setScrolled(bool scrolled);
    void placeOverlayHeader();

    Options m_options;
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_frame;
    QPointer<QWidget> m_header;
    QPointer<QWidget> m_leading;
    QList<QWidget *> m_actionButtons;
    SheetType m_type = SheetType::page;
    bool m_closeMode = false;
    bool m_closeOnRight = false;
    bool m_scrolled = false;
    bool m_built = false;
};
