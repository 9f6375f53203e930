#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <optional>

#include "models/Field.h"
#include "widgets/CommonDialog.h"

class QButtonGroup;

namespace material
{
    class TextField;
}

/// A round check box (no border of its own shape), reporting every toggle.
class CommonCheckBox final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonCheckBox)

public:
    explicit CommonCheckBox(bool value = false, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override { return { 40, 40 }; }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

/// A validator of a text: an error text, or nothing when acceptable.
using TextValidator = std::function<std::optional<QString>(const QString &text)>;

/// Edits one text. Closes with the submitted text, the reset value (Reset),
/// or nothing (Cancel or dismissal).
class InputDialog final : public CommonDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InputDialog)

public:
    struct Props
    {
        QString title;
        QString value;
        std::optional<QString> suffixText;
        std::optional<QString> labelText;
        std::optional<QString> resetValue;
        std::optional<QString> hintText;
        TextValidator validator;
        /// Validate while the user types (as the list rows ask).
        bool validateOnInteraction = true;
        std::optional<int> maxLength;
    };

    explicit InputDialog(Props props, QWidget *parent = nullptr);

    [[nodiscard]] material::TextField *field() const { return m_field; }
    /// Reset when the text differs from the reset value, else Cancel.
    [[nodiscard]] QAbstractButton *secondaryButton() const { return m_secondary; }
    [[nodiscard]] bool secondaryIsReset() const { return m_secondaryIsReset; }
    [[nodiscard]] QAbstractButton *submitButton() const { return m_submit; }

    /// Closes with the text unless the validator objects.
    void submit();

private:
    Props m_props;
    material::TextField *m_field;
    QAbstractButton *m_secondary;
    QAbstractButton *m_submit;
    bool m_secondaryIsReset = false;
};

/// Asks for a value, or a key and a value. Closes with the value text, or with
/// a two-element QStringList {key, value} when it has a key field, or nothing.
class AddDialog final : public CommonDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddDialog)

public:
    AddDialog(const QString &title, std::optional<Field> keyField, Field valueField, QWidget *parent = nullptr);

    [[nodiscard]] material::TextField *keyInput() const { return m_key; }
    [[nodiscard]] material::TextField *valueInput() const { return m_value; }
    [[nodiscard]] QAbstractButton *confirmButton() const { return m_confirm; }

    /// Shows the fields' errors; true when both are acceptable.
    bool validate();
    void confirm();

private:
    std::optional<Field> m_keyField;
    Field m_valueField;
    material::TextField *m_key = nullptr;
    material::TextField *m_value;
    QAbstractButton *m_confirm;
};

/// Picks one option. Closes with the chosen option or nothing.
class OptionsDialog final : public CommonDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OptionsDialog)

public:
    OptionsDialog(const QString &title, const QVariantList &options, const QVariant &value,
        std::function<QString(const QVariant &)> textBuilder, QWidget *parent = nullptr);

    [[nodiscard]] QList<QWidget *> rows() const { return m_rows; }

private:
    QList<QWidget *> m_rows;
};

/// The texts of these widgets in the current language (English before one is loaded).
class AppLocalizations;
[[nodiscard]] AppLocalizations widgetTexts();
