#pragma once

#include "internal/SelectionControl.h"

#include <QRadioButton>

namespace material
{
    /// A material radio button with an optional label; exclusive among its
    /// siblings like any QRadioButton.
    class RadioButton final : public selection::Control<QRadioButton>
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(RadioButton)

    public:
        explicit RadioButton(QWidget *parent = nullptr);
        explicit RadioButton(const QString &text, QWidget *parent = nullptr);

    protected:
        void paintEvent(QPaintEvent *event) override;
    };
}
