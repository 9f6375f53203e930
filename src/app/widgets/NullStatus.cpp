/*
 * Draws the placeholder of an empty list: a recoloured SVG on a star backdrop with a label below.
 * One table gives each illustration kind both its asset and its star. The SVG text is read once,
 * in a later event loop turn, and kept unchanged, so every theme change recolours the original
 * text and not an already recoloured copy.
 */
#include "widgets/NullStatus.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

#include "theme/Icons.h"
#include "theme/Theme.h"
#include "widgets/WidgetExt.h"
#include <QLabel>

using namespace Qt::StringLiterals;

// Outside any namespace, as the resource system wants.
static void initEmptyIllustrationAssets()
{
    Q_INIT_RESOURCE(empty);
}

namespace
{
    QString illustrationHex(QRgb argb)
    {
        // Padding to eight digits keeps the alpha at two, so that mid(2) cuts exactly the alpha
        // away: 0x0A123456 prints as "a123456", is padded to "0a123456" and ends as "#123456".
        return u"#"_s + QString::number(argb, 16).rightJustified(8, u'0').mid(2);
    }
}

QString recolorIllustration(QString svg, const material::ColorScheme &scheme)
{
    // The search is case-sensitive and the inserted hex is lower case, so no later line can match
    // a colour put in by an earlier one: a secondary container of 6750A4 goes in as "#6750a4" and
    // is not taken for the primary placeholder below.
    svg.replace(u"#E8DEF8"_s, illustrationHex(scheme.secondaryContainer));
    svg.replace(u"#6750A4"_s, illustrationHex(scheme.primary));
    svg.replace(u"#FDF7FF"_s, illustrationHex(scheme.surface));
    svg.replace(u"#C4C7C5"_s, illustrationHex(scheme.outlineVariant));
    return svg;
}

std::optional<QString> readAssetText(const QString &path)
{
    // A function-local static runs its initializer once, so the resource is registered before the
    // first open and not again.
    static const bool registered = [] {
        initEmptyIllustrationAssets();
        return true;
    }();
    Q_UNUSED(registered);
    QFile file(u":/"_s + path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

ThemeAwareSvg::ThemeAwareSvg(const QString &assetPath, QWidget *parent)
    : QWidget(parent)
    , m_path(assetPath)
{
    setObjectName(u"themeAwareSvg"_s);
    setFixedSize(200, 200);
    // The theme may change before load() has run; recolor() then returns early, and load() picks
    // up the scheme current at that time.
    connect(&material::Theme::instance(), &material::Theme::changed, this, &ThemeAwareSvg::recolor);
    // Read after construction, as an asset read would arrive.
    QTimer::singleShot(0, this, &ThemeAwareSvg::load);
}

// Defined here, where QSvgRenderer is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
ThemeAwareSvg::~ThemeAwareSvg() = default;

void ThemeAwareSvg::load()
{
    const auto text = readAssetText(m_path);
    if (!text) {
        m_state = State::failed;
    } else {
        m_text = *text;
        // The state has to be ready before recolor() is called, or that returns early and no
        // renderer is made.
        m_state = State::ready;
        recolor();
    }
    update();
    // Emitted after a failed read too, so a listener has to look at state() to tell the outcomes
    // apart.
    Q_EMIT loaded();
}

void ThemeAwareSvg::recolor()
{
    if (m_state != State::ready)
        return;
    m_recolored = recolorIllustration(m_text, material::Theme::instance().scheme());
    m_renderer = std::make_unique<QSvgRenderer>(m_recolored.toUtf8());
    update();
}

void ThemeAwareSvg::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_state == State::failed) {
        // Insets of 76 on each side of the 200 px square leave 48 px for the icon.
        material::Icons::paint(painter, QRectF(rect()).adjusted(76, 76, -76, -76), material::Icon::error,
            WidgetExt::role(&material::ColorScheme::error));
        return;
    }
    if (m_state == State::ready && m_renderer)
        m_renderer->render(&painter, QRectF(rect()));
}

EmptyIllustration::EmptyIllustration(Kind kind, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_svg(new ThemeAwareSvg(assetPath(kind), this))
{
    setObjectName(u"emptyIllustration"_s);
    setFixedSize(200, 200);
    // Repaints only the star, whose colour is read while painting; the SVG child follows the theme
    // through its own connection.
    connect(&material::Theme::instance(), &material::Theme::changed, this, qOverload<>(&QWidget::update));
}

namespace
{
    struct IllustrationLook
    {
        EmptyIllustration::Kind kind;
        QStringView asset;
        StarShape star;
    };

    // The asset name and the star of each kind.
    constexpr IllustrationLook illustrationLooks[] {
        { EmptyIllustration::Kind::log, u"log", { 5, 0.8, 0.7, 0.1, 0, 0.5 } },
        { EmptyIllustration::Kind::proxy, u"proxy", { 12, 0.8, 0.5, 0.4, 0, 0.6 } },
        { EmptyIllustration::Kind::data, u"data", { 3, 1.0, 0.3, 0.5, 0, 0.2 } },
        { EmptyIllustration::Kind::profile, u"profile", { 8, 0.6, 1.0, 0, 0, 1.0 } },
        { EmptyIllustration::Kind::script, u"script", { 3, 0.6, 0.6, 0.2, 0, 0.1 } },
        { EmptyIllustration::Kind::rule, u"rule", { 7, 0.3, 0.9, 0.1, 0, 0 } },
        { EmptyIllustration::Kind::connection, u"connection", { 4, 0.1, 1.0, 0, std::numbers::pi / 4, 1.0 } },
    };

    const IllustrationLook *illustrationLook(EmptyIllustration::Kind kind)
    {
        for (const IllustrationLook &look : illustrationLooks) {
            if (look.kind == kind)
                return &look;
        }
        // A kind without a table row gives null, which the callers turn into an empty path or a
        // default star.
        return nullptr;
    }
}

QString EmptyIllustration::assetPath(Kind kind)
{
    const IllustrationLook *look = illustrationLook(kind);
    if (!look)
        return {};
    return u"assets/images/empty/"_s + look->asset + u".svg"_s;
}

StarShape EmptyIllustration::star(Kind kind)
{
    const IllustrationLook *look = illustrationLook(kind);
    return look ? look->star : StarShape {};
}

void EmptyIllustration::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(star(m_kind).path(QRectF(rect())), WidgetExt::role(&material::ColorScheme::primaryContainer));
}

NullStatus::NullStatus(const QString &label, QWidget *illustration, QWidget *parent)
    : QWidget(parent)
    , m_content(new QWidget(this))
{
    setObjectName(u"nullStatus"_s);
    m_content->setObjectName(u"nullStatusContent"_s);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The illustration may be null; the label then stands alone below the 16 px gap.
    if (illustration)
        column->addWidget(illustration, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto *text = new QLabel(label, m_content);
    text->setObjectName(u"nullStatusLabel"_s);
    text->setFont(WidgetExt::font(material::TextStyle::titleMedium, true));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    const auto applyLight = [text] {
        // The label colour at alpha 204.
        QPalette palette = text->palette();
        palette.setColor(
            QPalette::WindowText, WidgetExt::withAlpha(WidgetExt::role(&material::ColorScheme::onSurface), 204));
        text->setPalette(palette);
    };
    applyLight();
    // The label is the context object, so the connection ends with it and the captured pointer is
    // not used afterwards.
    connect(&material::Theme::instance(), &material::Theme::changed, text, applyLight);
    column->addWidget(text, 0, Qt::AlignHCenter);
}

void NullStatus::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Bounded to the widget, so the free space below cannot go negative and the content never
    // starts outside.
    const QSize hint = m_content->sizeHint().boundedTo(size());
    // Alignment (0, -0.25): centred across, a little above the middle.
    const int x = (width() - hint.width()) / 2;
    // With a height of 600 and content of 200, the 400 left over times 0.75 / 2 puts the top at
    // 150, where plain centring would give 200.
    const int y = static_cast<int>(std::lround((height() - hint.height()) * (1 - 0.25) / 2));
    m_content->setGeometry(x, y, hint.width(), hint.height());
}
