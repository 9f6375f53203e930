#pragma once

#include "theme/Icons.h"

#include <QLineEdit>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace material
{
    class IconButton;

    enum class TextFieldVariant
    {
        outlined,
        filled,
    };

    /// A material text field: a single-line input with a floating label, an
    /// optional leading icon, an optional trailing icon button, and a supporting
    /// or error text below.
    class TextField final : public QWidget
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(TextField)

    public:
        explicit TextField(QWidget *parent = nullptr);
        explicit TextField(
            const QString &label, TextFieldVariant variant = TextFieldVariant::outlined, QWidget *parent = nullptr);

        QString text() const;
        void setText(const QString &text);

        QString label() const { return m_label; }
        void setLabel(const QString &label);

        /// Shown inside the field while it is empty and the label has floated.
        void setPlaceholderText(const QString &text);

        TextFieldVariant variant() const { return m_variant; }
        void setVariant(TextFieldVariant variant);

        void setLeadingIcon(std::optional<Icon> icon);
        /// A trailing icon button; its presses are reported by trailingIconClicked().
        void setTrailingIcon(std::optional<Icon> icon);

        /// Hides the text and adds a trailing button that shows or hides it.
        void setPasswordMode(bool password);
        bool isPasswordHidden() const;

        QString supportingText() const { return m_supporting; }
        void setSupportingText(const QString &text);

        /// A non-empty error text puts the field in the error state.
        QString errorText() const { return m_error; }
        void setErrorText(const QString &text);
        bool hasError() const { return !m_error.isEmpty(); }

        void setReadOnly(bool readOnly);
        void setMaxLength(int length);

        /// The input itself, for validators, completers and input methods.
        QLineEdit *lineEdit() const { return m_edit; }

        /// How far the label has floated: 0 resting in the field, 1 on top.
        qreal labelProgress() const { return m_labelProgress; }

        QSize sizeHint() const override;
        QSize minimumSizeHint() const override;

    signals:
        void textChanged(const QString &text);
        void textEdited(const QString &text);
        /// Return was pressed in the field.
        void submitted();
        void trailingIconClicked();

    protected:
        void paintEvent(QPaintEvent *event) override;
        void resizeEvent(QResizeEvent *event) override;
        void mousePressEvent(QMouseEvent *event) override;
        bool event(QEvent *event) override;
        bool eventFilter(QObject *watched, QEvent *event) override;

    private:
        bool labelShouldFloat() const;
        void updateLabelState(bool animate);
        void updatePlaceholder();
        void layoutChildren();
        int supportingHeight() const;
        int topInset() const;
        QRectF containerRect() const;

        QLineEdit *m_edit;
        IconButton *m_trailingButton = nullptr;
        QVariantAnimation *m_labelAnimation;
        QString m_label;
        QString m_placeholder;
        QString m_supporting;
        QString m_error;
        std::optional<Icon> m_leadingIcon;
        std::optional<Icon> m_trailingIcon;
        TextFieldVariant m_variant = TextFieldVariant::outlined;
        qreal m_labelProgress = 0;
        bool m_password = false;
    };
}
