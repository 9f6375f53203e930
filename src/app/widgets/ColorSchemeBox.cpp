/*
 * Shows a colour scheme as a card to pick: a round swatch of three colours, a badge for the
 * selected state and, when no primary colour is given, a marker in the corner. ColorSchemeBox puts
 * the card inside a PrimaryColorBox, which generates the scheme and holds it for the widgets
 * below. SchemeSwatches looks that box up through its ancestors each time it paints. When the
 * theme changes, the box generates its scheme again, and if it differs sets a new palette and
 * repaints.
 */
#include "widgets/ColorSchemeBox.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "controls/IconView.h"
#include "theme/ApplicationStyle.h"
#include "theme/Icons.h"
#include "theme/Theme.h"
#include "widgets/Ancestors.h"
#include "widgets/CommonCard.h"
#include "widgets/FillWith.h"
#include "widgets/Grid.h"
#include "widgets/Scopes.h"

using namespace Qt::StringLiterals;

// Without a primary the default seed is used. The variant is read from the theme on each call, so
// the same colour can give another scheme later.
material::ColorScheme defaultSchemeFor(std::optional<QRgb> primary, material::Brightness brightness)
{
    return material::generateScheme(
        primary.value_or(material::defaultSeed), material::Theme::instance().settings().variant, brightness);
}

PrimaryColorBox::PrimaryColorBox(
    std::optional<QRgb> primaryColor, QWidget *child, SchemeGenerator generator, QWidget *parent)
    : QWidget(parent)
    , m_primary(primaryColor)
    , m_generator(std::move(generator))
    , m_child(child)
{
    setObjectName(u"primaryColorBox"_s);
    fillWith(this, child);
    regenerate();
    connect(&material::Theme::instance(), &material::Theme::changed, this, &PrimaryColorBox::regenerate);
}

void PrimaryColorBox::regenerate()
{
    const material::ColorScheme scheme = m_generator(m_primary, material::Theme::instance().settings().brightness);
    // An unchanged scheme saves the repaint. The test on primary lets the first run through while
    // m_scheme still holds a primary of 0, so the palette is set even then.
    if (scheme == m_scheme && m_scheme.primary != 0)
        return;
    m_scheme = scheme;
    // Plain Qt widgets inside read the scheme from the palette.
    setPalette(material::ApplicationStyle::palette(m_scheme));
    update();
    Q_EMIT schemeChanged();
}

// The reference points into the box found, so it lasts only as long as that box, and regenerate()
// changes what it shows.
const material::ColorScheme &PrimaryColorBox::schemeOf(const QWidget *widget)
{
    if (const PrimaryColorBox *box = selfOrAncestor<PrimaryColorBox>(widget))
        return box->m_scheme;
    return material::Theme::instance().scheme();
}

SchemeSwatches::SchemeSwatches(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"schemeSwatches"_s);
    setFixedSize(72, 72);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QList<QRectF> SchemeSwatches::cells()
{
    // Two columns: primary two cells high, then secondary and tertiary stacked.
    const QList<GridTileSpec> specs { { 1, 2 }, { 1, 1 }, { 1, 1 } };
    return placeGridTiles(72, 2, 0, 0, specs, [](qsizetype, double) { return 0.0; }).tiles;
}

void SchemeSwatches::paintEvent(QPaintEvent *)
{
    const material::ColorScheme &scheme = PrimaryColorBox::schemeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath disc;
    // A radius of 36 on a square of 72 gives a full circle, and the clip cuts the square cells to
    // it.
    disc.addRoundedRect(QRectF(0, 0, 72, 72), 36, 36);
    painter.setClipPath(disc);
    const QList<QRectF> rects = cells();
    const QRgb colors[] = { scheme.primary, scheme.secondary, scheme.tertiary };
    for (qsizetype i = 0; i < rects.size() && i < 3; ++i)
        painter.fillRect(rects[i], QColor::fromRgb(colors[i]));
}

namespace
{
    class SchemeSelectBadge final : public QWidget
    {
    public:
        explicit SchemeSelectBadge(QWidget *parent = nullptr)
            : QWidget(parent)
        {
            auto *layout = new QVBoxLayout(this);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new SelectIcon(this), 0, Qt::AlignCenter);
        }
    };
}

ColorSchemeBox::ColorSchemeBox(std::optional<QRgb> primaryColor, bool isSelected, std::function<void()> onPressed,
    SchemeGenerator generator, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"colorSchemeBox"_s);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A layout asks a widget that has no layout of its own for a matching height only when this
    // flag is set.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    auto *content = new QWidget;
    auto *padding = new QVBoxLayout(content);
    padding->setContentsMargins(8, 8, 8, 8);
    padding->addWidget(new SchemeSwatches(content), 0, Qt::AlignCenter);

    CommonCard::Options options;
    options.type = CommonCardType::plain;
    options.isSelected = isSelected;
    options.onPressed = std::move(onPressed);
    options.selectWidget = new SchemeSelectBadge;
    m_card = new CommonCard(content, options);

    auto *stack = new QWidget;
    fillWith(stack, m_card);
    if (!primaryColor) {
        const material::Icon glyph = material::Icons::fromLegacyCodePoint(0xE17D).value_or(material::Icon::colorize);
        auto *marker = new material::IconView(glyph, 20, this);
        marker->setObjectName(u"defaultColorMarker"_s);
        // The marker is not a child of the card, so without this a click on it would not reach the
        // card.
        marker->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_marker = marker;
    }
    // No layout of its own: a layout would answer the height-for-width
    // question instead of the box, and the box must stay square.
    m_box = new PrimaryColorBox(primaryColor, stack, std::move(generator), this);
}

void ColorSchemeBox::setSelected(bool selected)
{
    m_card->setSelected(selected);
}

void ColorSchemeBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Does the work of the layout that the box does without.
    m_box->setGeometry(rect());
    if (m_marker) {
        // 4 from the right and the bottom edge, above the card.
        const QSize box = m_marker->sizeHint().isValid() ? m_marker->sizeHint() : QSize(20, 20);
        // In a box 100 wide, an icon 20 wide starts at 76 and ends at 96.
        m_marker->setGeometry(width() - 4 - box.width(), height() - 4 - box.height(), box.width(), box.height());
        // m_box was created after the marker and lies above it until this call.
        m_marker->raise();
    }
}
