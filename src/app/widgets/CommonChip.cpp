/*
 * Wraps a material chip and routes one of its signals to a single callback, with the chip type
 * deciding at construction which signal that is. An empty callback is allowed and makes the signal
 * do nothing.
 */
#include "widgets/CommonChip.h"

#include <QHBoxLayout>

#include "controls/Chip.h"

CommonChip::CommonChip(const QString &label, ChipType type, std::function<void()> onPressed,
    std::optional<material::Icon> avatar, QWidget *parent)
    : QWidget(parent)
    , m_chip(new material::Chip(
          label, type == ChipType::delete_ ? material::ChipVariant::input : material::ChipVariant::assist, this))
    , m_type(type)
    , m_onPressed(std::move(onPressed))
{
    setObjectName(QStringLiteral("commonChip"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_chip);
    m_chip->setFocusPolicy(Qt::TabFocus);
    m_chip->setLeadingIcon(avatar);
    // The two types connect to different signals, so a delete chip's callback is never run by
    // clicked, which is left unconnected here.
    if (type == ChipType::delete_) {
        m_chip->setRemovable(true);
        connect(m_chip, &material::Chip::removeRequested, this, [this] {
            if (m_onPressed)
                m_onPressed();
        });
    } else {
        connect(m_chip, &QAbstractButton::clicked, this, [this] {
            if (m_onPressed)
                m_onPressed();
        });
    }
}

QString CommonChip::label() const
{
    return m_chip->text();
}
