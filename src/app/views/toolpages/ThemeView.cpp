/*
 * Lets the user choose theme mode, colours, pure black and text scale, all kept in
 * themeSettingProvider. Controls write to the store and do not redraw themselves: each section
 * subscribes to the part of the settings it shows and is rebuilt when that part changes. Delete
 * mode is the exception, as it lives only in the view and redraws the colour section directly. The
 * text scale slider is built once and kept, since replacing it would break off a drag, and its
 * writes are throttled. Dialog actions are coroutines that check the view is still there before
 * they store a result.
 */
#include "views/toolpages/ThemeView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "actions/GlobalState.h"
#include "controls/Button.h"
#include "controls/IconButton.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Messages.h"
#include "providers/SettingsState.h"
#include "theme/Theme.h"
#include "views/toolpages/ToolPageLayout.h"
#include "widgets/ColorSchemeBox.h"
#include "widgets/CommonCard.h"
#include "widgets/CommonScaffold.h"
#include "widgets/Effects.h"
#include "widgets/FillWith.h"
#include "widgets/GuardedSlot.h"
#include "widgets/InputDialogs.h"
#include "widgets/LayoutClear.h"
#include "widgets/ListItem.h"
#include "widgets/Palette.h"
#include "widgets/Scopes.h"
#include "widgets/ScrollColumn.h"
#include "widgets/SettingRow.h"

using namespace Qt::StringLiterals;

namespace
{
    // Shared by ThemeLogic::tileSide() and ThemeView::layoutTiles(); both must use the same gap
    // for a row of tiles to fill the width exactly.
    constexpr int tileSpacing = 16;
    constexpr int longPressMs = 500;

    QString colorName(qint64 color)
    {
        // The value is cut to 32 bits and written without padding, so 0xFF112233 gives "FF112233"
        // and leading zeros are dropped. It serves to tell the tiles' object names apart.
        return QString::number(static_cast<quint32>(color), 16).toUpper();
    }

    QString hexOf(QRgb color)
    {
        // The alpha part is left out: 0xFF12ABEF gives "#12ABEF". The "#" that name() supplies is
        // cut off and put back around the upper-case digits.
        return u"#"_s + QColor(color).name(QColor::HexRgb).mid(1).toUpper();
    }

    /// A card with a header (title, icon, actions) and the content 16 px below.
    QWidget *themeItemCard(const QString &title, material::Icon icon, QWidget *content, const QList<QWidget *> &actions)
    {
        auto *card = new QWidget;
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(16, 8, 16, 8);
        column->setSpacing(16);
        column->addWidget(new InfoHeader(Info { title, icon }, actions, QMarginsF(0, 0, 0, 0)));
        column->addWidget(content);
        return card;
    }

    /// One colour tile: the scheme preview; a tap picks it, a long press (or
    /// a right click) asks to delete it.
    class ThemeColorTile final : public QWidget
    {
    public:
        ThemeColorTile(std::optional<qint64> color, bool selected, std::function<void()> onTap,
            std::function<void()> onLongPress, QWidget *parent = nullptr)
            : QWidget(parent)
            , m_onTap(std::move(onTap))
            , m_onLongPress(std::move(onLongPress))
        {
            setCursor(Qt::PointingHandCursor);
            m_box = new ColorSchemeBox(
                color ? std::optional(static_cast<QRgb>(*color)) : std::nullopt, selected, {}, defaultSchemeFor);
            // The preview lets the mouse through, so press and release reach this tile. The delete
            // button is added to the tile later, outside the preview, and therefore still gets its
            // own clicks.
            m_box->setAttribute(Qt::WA_TransparentForMouseEvents);
            for (QWidget *child : m_box->findChildren<QWidget *>())
                child->setAttribute(Qt::WA_TransparentForMouseEvents);
            fillWith(this, m_box);
            m_timer.setSingleShot(true);
            m_timer.setInterval(longPressMs);
            QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
                // Set before the callback runs, so the release that ends this press is not taken
                // for a tap as well.
                m_longPressed = true;
                if (m_onLongPress)
                    m_onLongPress();
            });
        }

        [[nodiscard]] ColorSchemeBox *box() const { return m_box; }
        // Calls the callback directly, without the timer; the right mouse button uses it at the
        // moment of the press.
        void longPress()
        {
            if (m_onLongPress)
                m_onLongPress();
        }
        void tap()
        {
            if (m_onTap)
                m_onTap();
        }

    protected:
        void mousePressEvent(QMouseEvent *event) override
        {
            if (event->button() == Qt::RightButton) {
                longPress();
                return;
            }
            if (event->button() != Qt::LeftButton)
                return;
            // Each left press starts clean. Either the timer runs out first and makes it a long
            // press, or the release stops the timer and may make it a tap.
            m_longPressed = false;
            m_timer.start();
        }
        void mouseReleaseEvent(QMouseEvent *event) override
        {
            if (event->button() != Qt::LeftButton)
                return;
            // The flag is copied and reset before tap(), because the tap callback can have the
            // whole set of tiles rebuilt.
            const bool wasLong = m_longPressed;
            m_timer.stop();
            m_longPressed = false;
            // Dragging off the tile before letting go cancels the tap.
            if (!wasLong && rect().contains(event->position().toPoint()))
                tap();
        }

    private:
        ColorSchemeBox *m_box;
        std::function<void()> m_onTap;
        std::function<void()> m_onLongPress;
        QTimer m_timer;
        bool m_longPressed = false;
    };
}

namespace ThemeLogic
{
    int columnsFor(double width)
    {
        // One column per started 96 px, but at least three: a width of 400 gives 4.17 and so 5
        // columns, while 200 gives 2.08 and so 3.
        return std::max(3, static_cast<int>(std::ceil(width / 96.0)));
    }

    double tileSide(double width, int columns)
    {
        // The gaps lie only between the columns, one fewer than there are columns. A width of 400
        // with 5 columns leaves 400 - 64 = 336, so each side is 67.2. A very small width gives a
        // negative result, which layoutTiles() raises to 1.
        return (width - tileSpacing * (columns - 1)) / columns;
    }

    QString percentLabel(double scale)
    {
        // Rounded and not cut, since 1.15 * 100 comes out just below 115 in floating point and
        // would otherwise read "114%".
        return QString::number(static_cast<qint64>(std::round(scale * 100))) + u"%"_s;
    }

    // Compares the same three fields that withColorsReset() sets, so the reset button disappears
    // after a reset. Keep the two functions in step. The colour list is compared by content, order
    // included.
    bool isDefaultColors(const ThemeProps &props)
    {
        return props.primaryColor == ThemeProps::defaultPrimaryColor
            && *props.primaryColors == *ThemeProps::defaultPrimaryColors()
            && props.schemeVariant == SchemeVariant::content;
    }

    ThemeProps withColorDeleted(ThemeProps props, qint64 color)
    {
        QList<qint64> colors = *props.primaryColors;
        // Removal comes before the check below, so deleting the default colour while it is the
        // chosen one leaves no primary colour instead of choosing the deleted one again.
        colors.removeOne(color);
        // Deleting a colour that is not in use leaves the choice alone. Deleting the one in use
        // falls back to the default colour if the list still has it, else to none.
        if (props.primaryColor == color) {
            props.primaryColor = colors.contains(ThemeProps::defaultPrimaryColor)
                ? std::optional<qint64>(ThemeProps::defaultPrimaryColor)
                : std::nullopt;
        }
        // The edited copy goes into a new SharedList, so other holders of the old list do not see
        // it change.
        props.primaryColors = SharedList<qint64>(colors);
        return props;
    }

    ThemeProps withColorsReset(ThemeProps props)
    {
        props.primaryColor = ThemeProps::defaultPrimaryColor;
        props.primaryColors = ThemeProps::defaultPrimaryColors();
        props.schemeVariant = SchemeVariant::content;
        return props;
    }

    QString variantLabel(SchemeVariant variant)
    {
        const AppLocalizations texts = AppLocalizations::current();
        switch (variant) {
        case SchemeVariant::tonalSpot:
            return texts.tonalSpotScheme();
        case SchemeVariant::fidelity:
            return texts.fidelityScheme();
        case SchemeVariant::monochrome:
            return texts.monochromeScheme();
        case SchemeVariant::neutral:
            return texts.neutralScheme();
        case SchemeVariant::vibrant:
            return texts.vibrantScheme();
        case SchemeVariant::expressive:
            return texts.expressiveScheme();
        case SchemeVariant::content:
            return texts.contentScheme();
        case SchemeVariant::rainbow:
            return texts.rainbowScheme();
        case SchemeVariant::fruitSalad:
            return texts.fruitSaladScheme();
        }
        // Reached only by a value outside the cases above; its enum name then stands in for a
        // translated label.
        return enumName(variant);
    }

    QRgb paletteStart(const std::optional<qint64> &primary)
    {
        const auto color = static_cast<QRgb>(primary.value_or(ThemeProps::defaultPrimaryColor));
        // The palette starts from an opaque colour whatever alpha is stored: 0x80112233 becomes
        // 0xFF112233. Without a primary colour it starts from the default one.
        return qRgba(qRed(color), qGreen(color), qBlue(color), 0xFF);
    }
}

TextScaleSlider::TextScaleSlider(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
    // The slider works in whole numbers, the scale times `resolution`, and runs from 0.8 to 1.4.
    // The steps below are one percentage point for an arrow key and five for a page.
    setRange(static_cast<int>(0.8 * resolution), static_cast<int>(1.4 * resolution));
    setSingleStep(resolution / 100);
    setPageStep(resolution / 20);
    setMinimumHeight(44);
    setCursor(Qt::PointingHandCursor);
}

void TextScaleSlider::setScale(double scale)
{
    // Rounds to the nearest slider position, and QSlider limits it to the range. A changed value
    // emits valueChanged, so a caller that only mirrors the stored scale has to block signals.
    setValue(static_cast<int>(std::lround(scale * resolution)));
}

void TextScaleSlider::paintEvent(QPaintEvent *)
{
    const material::ColorScheme &scheme = material::Theme::instance().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal track = 16;
    const qreal handleWidth = 4;
    const qreal gap = 6;
    const qreal left = handleWidth / 2;
    const qreal right = width() - handleWidth / 2;
    // The check avoids a division by zero when the range is empty.
    const qreal fraction = maximum() > minimum()
        ? static_cast<qreal>(value() - minimum()) / static_cast<qreal>(maximum() - minimum())
        : 0;
    // The handle's centre moves between 2 px from either edge, so the handle is never cut off. At
    // a width of 204 it runs from 2 to 202, and the middle value lies at 102. setFromPosition()
    // does the reverse and must use the same margins.
    const qreal x = left + (right - left) * fraction;
    const qreal top = (height() - track) / 2;
    painter.setPen(Qt::NoPen);
    // Active track up to the handle, inactive after it, a gap on each side.
    if (x - gap > 0) {
        painter.setBrush(QColor::fromRgba(scheme.primary));
        painter.drawRoundedRect(QRectF(0, top, x - gap, track), track / 2, track / 2);
    }
    // Near the right end no room is left for the inactive part, and the dot that marks the maximum
    // is dropped with it.
    if (x + gap < width()) {
        painter.setBrush(QColor::fromRgba(scheme.secondaryContainer));
        painter.drawRoundedRect(QRectF(x + gap, top, width() - x - gap, track), track / 2, track / 2);
        painter.setBrush(QColor::fromRgba(scheme.primary));
        painter.drawEllipse(QPointF(width() - track / 2, height() / 2.0), 2, 2);
    }
    painter.setBrush(QColor::fromRgba(scheme.primary));
    painter.drawRoundedRect(QRectF(x - handleWidth / 2, 0, handleWidth, height()), 2, 2);
}

void TextScaleSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Must come before the position changes: valueChanged leads to ThemeView::scaleMoved(), which
    // tells a drag from a single step by isSliderDown().
    setSliderDown(true);
    setFromPosition(static_cast<int>(event->position().x()));
}

void TextScaleSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (isSliderDown())
        setFromPosition(static_cast<int>(event->position().x()));
}

void TextScaleSlider::setFromPosition(int x)
{
    // Turns a mouse position into a share of the travel, with the 2 px margins of paintEvent(): at
    // a width of 204, x = 102 gives 100 / 200 = 0.5. The clamp holds positions outside the widget
    // at the ends, and max() keeps the divisor above zero in a very narrow widget.
    const double fraction = std::clamp(static_cast<double>(x - 2) / std::max(1, width() - 4), 0.0, 1.0);
    setSliderPosition(minimum() + static_cast<int>(std::lround(fraction * (maximum() - minimum()))));
}

ThemePaletteDialog::ThemePaletteDialog(QRgb start, QWidget *parent)
    : CommonDialog(AppLocalizations::current().palette(), new QWidget, {}, std::nullopt, parent)
    , m_color(new ColorNotifier(QColor::fromRgba(start), this))
{
    setObjectName(u"themePaletteDialog"_s);
    const AppLocalizations texts = AppLocalizations::current();
    QWidget *content = child();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *palette = new Palette(m_color);
    palette->setObjectName(u"themePalette"_s);
    palette->setFixedSize(250, 250);
    column->addWidget(palette, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    auto *previewHolder = new QWidget;
    auto *previewLayout = new QVBoxLayout(previewHolder);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    auto *preview = new material::Button(hexOf(start), material::ButtonVariant::filled);
    preview->setObjectName(u"themePalettePreview"_s);
    previewLayout->addWidget(new PrimaryColorBox(start, preview), 0, Qt::AlignHCenter);
    column->addWidget(previewHolder);
    column->addSpacing(24);
    // The layout belongs to previewHolder, so guarding the holder also keeps the handler from
    // touching a deleted layout if the colour changes during teardown.
    const QPointer<QWidget> previewGuard(previewHolder);
    connect(m_color, &ColorNotifier::valueChanged, this, [previewGuard, previewLayout](const QColor &color) {
        if (!previewGuard)
            return;
        // The preview is replaced and not recoloured, because PrimaryColorBox takes its colour at
        // construction.
        clearLayoutLater(previewLayout);
        auto *button = new material::Button(hexOf(color.rgba()), material::ButtonVariant::filled);
        button->setObjectName(u"themePalettePreview"_s);
        previewLayout->addWidget(new PrimaryColorBox(color.rgba(), button), 0, Qt::AlignHCenter);
    });
    auto *cancel = new material::Button(texts.cancel(), material::ButtonVariant::text);
    cancel->setObjectName(u"themePaletteCancelButton"_s);
    // Closing without a value tells ThemeView::addColor() that nothing was picked.
    connect(cancel, &QAbstractButton::clicked, this, [this] { dismiss(); });
    auto *confirmButton = new material::Button(texts.confirm(), material::ButtonVariant::text);
    confirmButton->setObjectName(u"themePaletteConfirmButton"_s);
    connect(confirmButton, &QAbstractButton::clicked, this, &ThemePaletteDialog::confirm);
    setActions({ cancel, confirmButton });
}

void ThemePaletteDialog::confirm()
{
    // The result must be a qint64, the type addColor() asks showCommonDialog for. QRgb is
    // unsigned, so widening keeps it positive: 0xFF112233 becomes 4279312947, the form the colour
    // list stores.
    dismiss(QVariant::fromValue(static_cast<qint64>(m_color->value().rgba())));
}

ThemeView::ThemeView(ThemeViewServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    setObjectName(u"themeView"_s);
    const AppLocalizations texts = AppLocalizations::current();
    const ScrollColumn body = scrollColumn(QMargins(0, 8, 0, 24), 16);
    body.content->setObjectName(u"themeContent"_s);
    body.column->addWidget(modeSection());
    body.column->addWidget(colorSection());
    body.column->addWidget(pureBlackSection());
    body.column->addWidget(textScaleSection());
    body.column->addStretch(1);
    QScrollArea *scroll = body.scroll;
    // With no sideways scrolling the content has to fit the width, which is why layoutTiles()
    // derives the columns from it.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // Going back while a colour is in delete mode only ends delete mode.
    const QPointer<ThemeView> self(this);
    auto *scope = new CommonPopScope([self]() -> QCoro::Task<bool> {
        if (self && self->m_deleteMode) {
            // Returning false after this keeps the page open; with delete mode now off, the next
            // attempt goes through.
            self->setDeleteMode(std::nullopt);
            co_return false;
        }
        co_return true;
    });
    scope->setChild(scroll);
    auto *page = new BaseScaffold(texts.theme(), scope);
    page->setObjectName(u"themePage"_s);
    fillWith(this, page);
}

ThemeView::~ThemeView() = default;

template <class S>
QWidget *ThemeView::followedSection(QWidget *&holder, const QString &name, S select, void (ThemeView::*rebuild)())
{
    // Set before subscribing, because the first notification comes during the call below and the
    // rebuild method already needs its holder.
    holder = ToolPageLayout::contentHolder(name);
    // The selector picks the part of the settings this section shows, so a change elsewhere, such
    // as a text scale being dragged, does not rebuild it.
    m_subscriptions.push_back(m_services.container->listenSelected(
        themeSettingProvider, std::move(select), this, [this, rebuild](const auto &) { (this->*rebuild)(); },
        StateListen::fireImmediately));
    return holder;
}

QWidget *ThemeView::modeSection()
{
    return followedSection(
        m_modeHolder, u"themeModeSection"_s, [](const ThemeProps &props) { return props.themeMode; },
        &ThemeView::rebuildModes);
}

// Draws one card per mode with the stored one selected. A tap only writes the store; the section's
// subscription then calls this again, and that moves the selection.
void ThemeView::rebuildModes()
{
    const AppLocalizations texts = AppLocalizations::current();
    const ThemeMode current = m_services.container->read(themeSettingProvider).themeMode;
    auto *strip = new QWidget;
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    struct ModeChoice
    {
        ThemeMode mode;
        char32_t icon;
        QString label;
    };
    const QList<ModeChoice> choices { { ThemeMode::system, 0xE1AB, texts.auto_() },
        { ThemeMode::light, 0xE518, texts.light() }, { ThemeMode::dark, 0xE51C, texts.dark() } };
    // The card callbacks capture the container and not the view, as they need nothing else from
    // it.
    StateContainer *container = m_services.container;
    for (const ModeChoice &choice : choices) {
        auto *card = new SettingInfoCard(Info { choice.label, static_cast<material::Icon>(choice.icon) },
            choice.mode == current, [container, mode = choice.mode] {
                container->notifier(themeSettingProvider).update([mode](ThemeProps props) {
                    props.themeMode = mode;
                    return props;
                });
            });
        card->setObjectName(u"themeModeCard_"_s + enumName(choice.mode));
        card->setFixedHeight(56);
        row->addWidget(card, 1);
    }
    ToolPageLayout::replaceContent(
        m_modeHolder, themeItemCard(texts.themeMode(), static_cast<material::Icon>(0xE40A), strip, {}));
}

QWidget *ThemeView::colorSection()
{
    return followedSection(
        m_colorHolder, u"themeColorSection"_s,
        [](const ThemeProps &props) {
            // These are the three settings the section draws. The list is dereferenced, so its
            // contents are selected and not the shared handle.
            return std::tuple(props.primaryColor, *props.primaryColors, props.schemeVariant);
        },
        &ThemeView::rebuildColors);
}

void ThemeView::setDeleteMode(std::optional<qint64> color)
{
    // Avoids a needless rebuild, for instance when a tile is tapped outside delete mode.
    if (m_deleteMode == color)
        return;
    m_deleteMode = color;
    // Delete mode is not in the store, so no subscription reports the change and the section must
    // be rebuilt from here.
    rebuildColors();
}

// Builds the header buttons and tiles anew, on a change in the store or of delete mode. In delete
// mode the header has only Cancel and the add tile is left out; otherwise it offers the variant
// button, plus Reset when the colours differ from the defaults.
void ThemeView::rebuildColors()
{
    const AppLocalizations texts = AppLocalizations::current();
    const ThemeProps props = m_services.container->read(themeSettingProvider);
    const QPointer<ThemeView> self(this);
    StateContainer *container = m_services.container;

    QList<QWidget *> actions;
    if (m_deleteMode) {
        auto *cancel = new material::Button(texts.cancel(), material::ButtonVariant::filled);
        cancel->setObjectName(u"themeDeleteCancelButton"_s);
        connect(cancel, &QAbstractButton::clicked, this, guardedSlot(this, &ThemeView::setDeleteMode, std::nullopt));
        actions.append(cancel);
    } else {
        auto *variant
            = new material::Button(ThemeLogic::variantLabel(props.schemeVariant), material::ButtonVariant::filled);
        variant->setObjectName(u"themeVariantButton"_s);
        connect(variant, &QAbstractButton::clicked, this, guardedSlot(this, &ThemeView::chooseVariant));
        actions.append(variant);
        if (!ThemeLogic::isDefaultColors(props)) {
            auto *reset = new material::IconButton(static_cast<material::Icon>(0xE5D5));
            reset->setObjectName(u"themeResetButton"_s);
            reset->setToolTip(texts.reset());
            connect(reset, &QAbstractButton::clicked, this, guardedSlot(this, &ThemeView::resetColors));
            actions.append(reset);
        }
    }

    m_tiles = new QWidget;
    m_tiles->setObjectName(u"themeColorTiles"_s);
    // Each rebuild makes a new tile container, so the filter that reports its width must be
    // installed again.
    m_tiles->installEventFilter(this);
    // The list still points to the tiles of the previous container; it is emptied so that
    // layoutTiles() places only the new ones.
    m_tileWidgets.clear();
    const auto addTile = [&](std::optional<qint64> color) {
        // The tile without a colour is selected exactly when no primary colour is set.
        const bool selected = color ? props.primaryColor == color : !props.primaryColor.has_value();
        auto *tile = new ThemeColorTile(
            color, selected,
            [self, container, color] {
                if (!self)
                    return;
                // A tap always picks the colour, in delete mode too, and ends that mode on the
                // way.
                self->setDeleteMode(std::nullopt);
                container->notifier(themeSettingProvider).update([color](ThemeProps next) {
                    next.primaryColor = color;
                    return next;
                });
            },
            guardedSlot(this, &ThemeView::setDeleteMode, color), m_tiles);
        tile->setObjectName(color ? u"themeColorTile_"_s + colorName(*color) : u"themeColorTile_none"_s);
        // The check on `color` is needed: outside delete mode both optionals are empty and compare
        // equal, which would put a delete button on the tile without a colour.
        if (color && m_deleteMode == color) {
            auto *remove = new material::IconButton(
                static_cast<material::Icon>(0xE872), material::IconButtonVariant::filled, tile);
            // layoutTiles() finds the button by this name to centre it, so the two strings must
            // stay the same.
            remove->setObjectName(u"themeColorDeleteButton"_s);
            remove->setGlyphSize(18);
            remove->setFixedSize(30, 30);
            connect(remove, &QAbstractButton::clicked, this, guardedSlot(this, &ThemeView::deleteColor));
        }
        m_tileWidgets.append(tile);
    };
    // The first tile stands for "no primary colour". A long press on it passes an empty value to
    // setDeleteMode(), so it cannot be marked for deletion and at most ends delete mode.
    addTile(std::nullopt);
    for (const qint64 color : *props.primaryColors)
        addTile(color);
    if (!m_deleteMode) {
        // The add button sits in a holder that joins the tile list last, so it is placed and sized
        // like another tile.
        auto *addHolder = new QWidget(m_tiles);
        addHolder->setObjectName(u"themeColorAddTile"_s);
        auto *addLayout = new QVBoxLayout(addHolder);
        auto *add = new material::IconButton(static_cast<material::Icon>(0xE145));
        add->setObjectName(u"themeColorAddButton"_s);
        add->setGlyphSize(32);
        add->setContentColor(material::Theme::instance().scheme().primary);
        addLayout->addWidget(add, 0, Qt::AlignCenter);
        connect(add, &QAbstractButton::clicked, this, guardedSlot(this, &ThemeView::addColor));
        m_tileWidgets.append(addHolder);
    }
    ToolPageLayout::replaceContent(
        m_colorHolder, themeItemCard(texts.themeColor(), static_cast<material::Icon>(0xE3B7), m_tiles, actions));
    // Places the new tiles at once, as they have no layout of their own and a resize event may not
    // follow.
    layoutTiles();
    // Emitted after every rebuild, so entering or leaving delete mode raises it too, not only a
    // change of the stored colours.
    emit colorsChanged();
}

void ThemeView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutTiles();
}

bool ThemeView::eventFilter(QObject *watched, QEvent *event)
{
    // The columns follow the width the tiles are given.
    if (watched == m_tiles && event->type() == QEvent::Resize)
        layoutTiles();
    // The event is only observed; the tile container still handles it itself.
    return QWidget::eventFilter(watched, event);
}

// Places the tiles by hand in a grid of squares and gives the container the matching height. It
// runs after each rebuild and whenever the view or the container is resized.
void ThemeView::layoutTiles()
{
    if (!m_tiles)
        return;
    const double available = std::max(0, m_tiles->width());
    const int columns = ThemeLogic::columnsFor(available);
    // Before the container has a width the formula goes negative: width 0 with 3 columns gives -32
    // / 3. The lower limit keeps the geometry valid until the real width arrives.
    const double side = std::max(1.0, ThemeLogic::tileSide(available, columns));
    for (int i = 0; i < m_tileWidgets.size(); ++i) {
        // At a width of 400 there are 5 columns with a side of 67.2, so tile 7 goes to row 1,
        // column 2, at x = 2 * 83.2 = 166.4 and y = 83.2 before rounding.
        const int row = i / columns;
        const int column = i % columns;
        QWidget *tile = m_tileWidgets.at(i);
        tile->setGeometry(QRectF(column * (side + tileSpacing), row * (side + tileSpacing), side, side).toRect());
        // Only the tile in delete mode has this button. It is in no layout either, so it is
        // centred again each time the tile's size changes.
        if (auto *remove = tile->findChild<QWidget *>(u"themeColorDeleteButton"_s))
            remove->move((tile->width() - remove->width()) / 2, (tile->height() - remove->height()) / 2);
        tile->show();
    }
    // Division rounded up: 11 tiles in 5 columns give (11 + 4) / 5 = 3 rows.
    const int rows = m_tileWidgets.isEmpty() ? 0 : (static_cast<int>(m_tileWidgets.size()) + columns - 1) / columns;
    // The surrounding column learns the needed space from this height; for 3 rows of 67.2 it is
    // 201.6 + 32, cut to 233. The change triggers a resize and another pass, which at the same
    // width finds the same height and ends there.
    m_tiles->setFixedHeight(rows > 0 ? static_cast<int>(rows * side + (rows - 1) * tileSpacing) : 0);
}

QCoro::Task<> ThemeView::deleteColor()
{
    if (!m_deleteMode || !m_services.global)
        co_return;
    // Copied before the wait, since delete mode can end or move to another colour while the
    // question is open.
    const qint64 color = *m_deleteMode;
    const AppLocalizations texts = AppLocalizations::current();
    const QPointer<ThemeView> self(this);
    auto asking
        = m_services.global->ui().showMessage(QString(), texts.deleteTip(texts.colorSchemes()), texts.confirm(), true);
    const std::optional<bool> answer = co_await std::move(asking);
    // A question closed without an answer gives an empty optional, which differs from true just as
    // a refusal does.
    if (!self || answer != true)
        co_return;
    m_services.container->notifier(themeSettingProvider).update([color](ThemeProps props) {
        return ThemeLogic::withColorDeleted(std::move(props), color);
    });
    // Ends the mode only after the deletion is stored; a refused question leaves the tile marked.
    setDeleteMode(std::nullopt);
}

QCoro::Task<> ThemeView::resetColors()
{
    if (!m_services.global)
        co_return;
    const AppLocalizations texts = AppLocalizations::current();
    const QPointer<ThemeView> self(this);
    auto asking = m_services.global->ui().showMessage(texts.tip(), texts.resetTip(), texts.confirm(), true);
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self || answer != true)
        co_return;
    // Resets only the colour settings; mode, pure black and text scale keep their values. The
    // subscription redraws the section.
    m_services.container->notifier(themeSettingProvider).update([](ThemeProps props) {
        return ThemeLogic::withColorsReset(std::move(props));
    });
}

QCoro::Task<> ThemeView::addColor()
{
    if (!m_services.global)
        co_return;
    const QPointer<ThemeView> self(this);
    const QRgb start = ThemeLogic::paletteStart(m_services.container->read(themeSettingProvider).primaryColor);
    auto showing = m_services.global->showCommonDialog<qint64>(
        [start](QWidget *parent) -> QWidget * { return new ThemePaletteDialog(start, parent); });
    const std::optional<qint64> picked = co_await std::move(showing);
    if (!self || !picked)
        co_return;
    // Read again after the dialog, so the duplicate check sees the list as it is now and not as it
    // was when the palette opened.
    const ThemeProps props = m_services.container->read(themeSettingProvider);
    // A colour already in the list is refused with a notice. This keeps tile names distinct, and
    // removing one entry then removes the colour entirely.
    if (props.primaryColors->contains(*picked)) {
        const AppLocalizations texts = AppLocalizations::current();
        m_services.global->ui().showNotifier(texts.existsTip(texts.colorSchemes()));
        co_return;
    }
    const qint64 color = *picked;
    m_services.container->notifier(themeSettingProvider).update([color](ThemeProps next) {
        QList<qint64> colors = *next.primaryColors;
        // The new colour goes to the end of the list and is not made the primary one; that takes a
        // tap on its tile.
        colors.append(color);
        next.primaryColors = SharedList<qint64>(colors);
        return next;
    });
}

QCoro::Task<> ThemeView::chooseVariant()
{
    if (!m_services.global)
        co_return;
    const QPointer<ThemeView> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    QVariantList options;
    // The options are enum names and not labels, so the chosen string can be turned back into a
    // variant in any language; the callback below supplies the visible labels.
    for (const SchemeVariant variant : enumValues<SchemeVariant>())
        options.append(enumName(variant));
    const QString current = enumName(m_services.container->read(themeSettingProvider).schemeVariant);
    auto showing = m_services.global->showCommonDialog<QString>(
        [title = texts.colorSchemes(), options, current](QWidget *parent) -> QWidget * {
            auto *dialog = new OptionsDialog(
                title, options, current,
                [](const QVariant &option) {
                    return ThemeLogic::variantLabel(
                        enumFromName<SchemeVariant>(option.toString()).value_or(SchemeVariant::content));
                },
                parent);
            dialog->setObjectName(u"themeVariantDialog"_s);
            return dialog;
        });
    const std::optional<QString> chosen = co_await std::move(showing);
    if (!self || !chosen)
        co_return;
    const std::optional<SchemeVariant> variant = enumFromName<SchemeVariant>(*chosen);
    // A name that matches no variant stores nothing. The fallback to `content` above affects only
    // the label shown.
    if (!variant)
        co_return;
    m_services.container->notifier(themeSettingProvider).update([variant](ThemeProps props) {
        props.schemeVariant = *variant;
        return props;
    });
}

QWidget *ThemeView::pureBlackSection()
{
    return followedSection(
        m_pureBlackHolder, u"themePureBlackSection"_s, [](const ThemeProps &props) { return props.pureBlack; },
        &ThemeView::rebuildPureBlack);
}

void ThemeView::rebuildPureBlack()
{
    const AppLocalizations texts = AppLocalizations::current();
    StateContainer *container = m_services.container;
    const auto change = [container](bool on) {
        container->notifier(themeSettingProvider).update([on](ThemeProps props) {
            props.pureBlack = on;
            return props;
        });
    };
    // The whole row is built anew from the stored value, so the switch shows what the store holds
    // after a change from anywhere.
    ToolPageLayout::replaceContent(m_pureBlackHolder,
        switchSettingRow(texts.pureBlackMode(), std::nullopt, container->read(themeSettingProvider).pureBlack, change,
            u"themePureBlackItem"_s, settingRowIcon(static_cast<material::Icon>(0xE3A5))));
}

// Builds slider and percentage once and keeps them; only the switch row above is replaced on a
// change. The subscription comes last because its first call already uses the slider, the mask and
// the label.
QWidget *ThemeView::textScaleSection()
{
    auto *section = new QWidget;
    section->setObjectName(u"themeTextScaleSection"_s);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *switchHolder = ToolPageLayout::contentHolder(u"themeTextScaleSwitchHolder"_s);
    m_scaleSwitchHolder = switchHolder;
    column->addWidget(switchHolder);

    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(16, 0, 16, 8);
    rowLayout->setSpacing(32);
    m_slider = new TextScaleSlider;
    m_slider->setObjectName(u"themeTextScaleSlider"_s);
    const TextScale initial = m_services.container->read(themeSettingProvider).textScale;
    // Set before valueChanged is connected, so showing the stored scale does not write it back.
    m_slider->setScale(initial.scale);
    auto *active = new ActivateBox(m_slider, initial.enable);
    active->setObjectName(u"themeTextScaleActivate"_s);
    auto *mask = new DisabledMask(active, !initial.enable);
    mask->setObjectName(u"themeTextScaleMask"_s);
    m_sliderMask = mask;
    rowLayout->addWidget(mask, 1);
    m_percent = new QLabel(ThemeLogic::percentLabel(initial.scale));
    m_percent->setObjectName(u"themeTextScalePercent"_s);
    m_percent->setMinimumWidth(48);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rowLayout->addWidget(m_percent);
    column->addWidget(row);

    m_scaleTimer = new QTimer(this);
    m_scaleTimer->setSingleShot(true);
    // Reads the slider when the timer fires, not when it was started, so the write carries the
    // latest position.
    connect(m_scaleTimer, &QTimer::timeout, this, [this] { writeScale(m_slider->scale()); });
    connect(m_slider, &QSlider::valueChanged, this, [this] { scaleMoved(); });
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        // Letting go writes the final position at once; a write still pending from the drag would
        // only repeat it.
        m_scaleTimer->stop();
        writeScale(m_slider->scale());
    });

    StateContainer *container = m_services.container;
    m_subscriptions.push_back(container->listenSelected(
        themeSettingProvider, [](const ThemeProps &props) { return props.textScale; }, this,
        [this, container](const TextScale &scale) {
            const auto change = [container](bool on) {
                container->notifier(themeSettingProvider).update([on](ThemeProps props) {
                    props.textScale.enable = on;
                    return props;
                });
            };
            ListItem *item = switchSettingRow(AppLocalizations::current().textScale(), std::nullopt, scale.enable,
                change, u"themeTextScaleItem"_s, settingRowIcon(static_cast<material::Icon>(0xE262)));
            if (m_scaleSwitchHolder)
                ToolPageLayout::replaceContent(m_scaleSwitchHolder, item);
            if (auto *box = m_sliderMask->findChild<ActivateBox *>())
                box->setActive(scale.enable);
            // The cast holds because m_sliderMask is set to the DisabledMask created above.
            static_cast<DisabledMask *>(m_sliderMask)->setDisabledMask(!scale.enable);
            // A drag in progress owns the slider; the stored value follows it.
            if (!m_slider->isSliderDown()) {
                // Without the block, setting the slider would run scaleMoved() and write the value
                // straight back to the store. As the signal is held back, the percentage has to be
                // set here by hand.
                const QSignalBlocker block(m_slider);
                m_slider->setScale(scale.scale);
                m_percent->setText(ThemeLogic::percentLabel(scale.scale));
            }
        },
        StateListen::fireImmediately));
    return section;
}

void ThemeView::scaleMoved()
{
    m_percent->setText(ThemeLogic::percentLabel(m_slider->scale()));
    // A change without a drag, such as an arrow key, is a single step and is stored immediately.
    if (!m_slider->isSliderDown()) {
        m_scaleTimer->stop();
        writeScale(m_slider->scale());
        return;
    }
    // While dragging, the whole window rescales at most every 50 ms.
    const auto now = std::chrono::steady_clock::now();
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastScaleWrite);
    if (since >= scaleWriteInterval) {
        // This write already covers the latest position, so a pending one is dropped.
        m_scaleTimer->stop();
        writeScale(m_slider->scale());
    } else if (!m_scaleTimer->isActive()) {
        // Waits out the rest of the interval: 20 ms after the last write the timer runs for 30 ms.
        // A timer already running is left alone, as restarting it on each move would keep putting
        // the write off.
        m_scaleTimer->start(static_cast<int>((scaleWriteInterval - since).count()));
    }
}

void ThemeView::writeScale(double scale)
{
    // All slider writes pass through here, so the interval in scaleMoved() is counted from the
    // last one, whichever path made it.
    m_lastScaleWrite = std::chrono::steady_clock::now();
    m_services.container->notifier(themeSettingProvider).update([scale](ThemeProps props) {
        // Only the number changes; whether the scale is applied stays with the switch, which
        // writes `enable`.
        props.textScale.scale = scale;
        return props;
    });
}
