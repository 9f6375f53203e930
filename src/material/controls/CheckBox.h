#pragma once

#include <QCheckBox>

namespace material
{
    class Ink;

    /// A material checkbox with an optional label; tri-state capable.
    class CheckBox final : public QCheckBox
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(CheckBox)

    public:
        explicit CheckBox(QWidget *parent = nullptr);
        explicit CheckBox(const QString &text, QWidget *parent = nullptr);

        /// Draws the box in the error colour.
        bool isError() const { return m_error; }
        void setError(bool error);

        QSize sizeHint() const override;
        QSize minimumSizeHint() const override { return sizeHint(); }

    protected:
        void paintEvent(QPaintEvent *event) override;
        bool hitButton(const QPoint &pos) const override;

    private:
        Ink *m_ink;
        bool m_error = false;
    };
}
