#pragma once

#include "theme/Icons.h"

#include <QLineEdit>
#include <QWidget>

#include <optional>

class QPlainTextEdit;
class QVariantAnimation;

namespace material
{
    class IconButton;

    enum class TextFieldVariant
    {
        outlined,
        filled,
    };

    /// A material text field: an input with a floating label, an optional leading
    /// icon, an optional trailing icon button, and a supporting or error text
    /// below. Single-line by default; setLineRange() with more than one line
    /// makes it multi-line, growing with its content between the two counts.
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

        /// Shows at least minLines and at most maxLines lines (clamped to 1..).
        /// With maxLines above 1, Enter inserts a newline and Ctrl+Enter submits.
        void setLineRange(int minLines, int maxLines);
        int minLines() const { return m_minLines; }
        int maxLines() const { return m_maxLines; }
        bool isMultiLine() const { return m_maxLines > 1; }
        /// The lines the field shows now: its content's lines within the range.
        int visibleLines() const { return m_visibleLines; }

        /// The single-line input, for validators, completers and input methods.
        QLineEdit *lineEdit() const { return m_edit; }
        /// The multi-line input; null until the field becomes multi-line.
        QPlainTextEdit *plainTextEdit() const { return m_multi; }
        /// The input in use: the line edit, or the multi-line input.
        QWidget *input() const;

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
        int boxHeight() const;
        int contentLines() const;
        void updateVisibleLines();
        void onMultiTextChanged();

        QLineEdit *m_edit;
        QPlainTextEdit *m_multi = nullptr;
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
        bool m_settingText = false;
        int m_minLines = 1;
        int m_maxLines = 1;
        int m_visibleLines = 1;
        int m_maxLength = -1;
    };
}
