#pragma once

#include "internal/SelectionControl.h"

#include <QCheckBox>

namespace material
{
    /// A material checkbox with an optional label; tri-state capable.
    class CheckBox final : public selection::Control<QCheckBox>
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(CheckBox)

    public:
        explicit CheckBox(QWidget *parent = nullptr);
        explicit CheckBox(const QString &text, QWidget *parent = nullptr);

        /// Draws the box in the error colour.
        bool isError() const { return m_error; }
        void setError(bool error);

    protected:
        void paintEvent(QPaintEvent *event) override;

    private:
        bool m_error = false;
    };
}
