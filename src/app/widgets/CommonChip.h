#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "enum/Enums.h"
#include "theme/Icons.h"

namespace material
{
    class Chip;
}

/// A chip of the app: `action` runs `onPressed` on a tap; `delete_` only on
/// its delete icon (a tap on the body does nothing).
class CommonChip final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonChip)

public:
    CommonChip(const QString &label, ChipType type, std::function<void()> onPressed,
        std::optional<material::Icon> avatar = std::nullopt, QWidget *parent = nullptr);

    [[nodiscard]] QString label() const;
    [[nodiscard]] ChipType type() const { return m_type; }
    [[nodiscard]] material::Chip *chip() const { return m_chip; }

private:
    material::Chip *m_chip;
    ChipType m_type;
    std::function<void()> m_onPressed;
};
