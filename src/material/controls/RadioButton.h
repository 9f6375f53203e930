#pragma once

#include <QRadioButton>

namespace material
{
    class Ink;

    /// A material radio button with an optional label; exclusive among its
    /// siblings like any QRadioButton.
    class RadioButton final : public QRadioButton
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(RadioButton)

    public:
        explicit RadioButton(QWidget *parent = nullptr);
        explicit RadioButton(const QString &text, QWidget *parent = nullptr);

        QSize sizeHint() const override;
        QSize minimumSizeHint() const override { return sizeHint(); }

    protected:
        void paintEvent(QPaintEvent *event) override;
        bool hitButton(const QPoint &pos) const override;

    private:
        Ink *m_ink;
    };
}
