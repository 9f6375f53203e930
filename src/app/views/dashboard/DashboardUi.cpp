/*
 * Gives the cards shared shortcuts for fonts, scheme colours, literal-text labels and the plain
 * card that fills a tile. They hold no state; colours are looked up in the theme at the time of
 * the call, so a QColor kept by a caller does not follow a later theme change.
 */
#include "views/dashboard/DashboardUi.h"

#include <QWidget>

#include "controls/TextLabel.h"
#include "theme/Theme.h"
#include "widgets/FillWith.h"

QFont dashboardFont(material::TextStyle style, int weight)
{
    QFont font = material::TypeScale::font(style);
    // Zero keeps the style's weight just as -1 does.
    if (weight > 0)
        font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QColor dashboardColor(material::ColorRole role, qreal opacity)
{
    return material::Theme::instance().color(role, opacity);
}

material::TextLabel *plainLabel(const QString &text, material::TextStyle style, QWidget *parent)
{
    auto *label = new material::TextLabel(text, style, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    // QLabel draws with WindowText while other widgets use Text, so both are set.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

CommonCard *fillWithPlainCard(QWidget *owner, QWidget *body, std::optional<Info> info, std::function<void()> onPressed)
{
    CommonCardOptions options;
    options.type = CommonCardType::plain;
    options.info = std::move(info);
    options.onPressed = std::move(onPressed);
    auto *card = new CommonCard(body, options);
    fillWith(owner, card);
    return card;
}
