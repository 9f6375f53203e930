/*
 * Builds the dialogs that edit a text, add a value or a key with its value, or pick an option, and
 * paints a round check box. The constructors lay out the content and connect the buttons; a dialog
 * then closes through dismiss(), with its result or with nothing when cancelled. Texts can be
 * checked during editing and are checked again on submission, so a refused text keeps the dialog
 * open and shows its error.
 */
#include "widgets/InputDialogs.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/Button.h"
#include "controls/TextField.h"
#include "l10n/AppLocalizations.h"
#include "theme/Icons.h"
#include "theme/Theme.h"
#include "widgets/ListItem.h"
#include "widgets/WidgetExt.h"
#include "widgets/WrapLayout.h"

using namespace Qt::StringLiterals;

namespace
{
    material::Button *dialogTextButton(const QString &text, const QString &name)
    {
        auto *button = new material::Button(text, material::ButtonVariant::text);
        button->setObjectName(name);
        return button;
    }

    /// Shows the validator's error while the user edits the field.
    void validateFieldWhileEditing(
        material::TextField *field, std::function<std::optional<QString>(const QString &)> check)
    {
        // The field is also the context object, so the connection ends with it.
        QObject::connect(field, &material::TextField::textEdited, field, [field, check](const QString &text) {
            // An empty error text clears the previous message once the text is acceptable again.
            field->setErrorText(check ? check(text).value_or(QString()) : QString());
        });
    }

    /// The field's own check first, then that it is filled in.
    std::optional<QString> checkRequiredField(const Field &field, const QString &text, const QString &emptyTip)
    {
        // When an empty text fails both checks, the validator's message is the one shown.
        if (field.validator) {
            if (auto error = field.validator(text))
                return error;
        }
        if (text.isEmpty())
            return emptyTip;
        return std::nullopt;
    }

    /// An input of the add dialog: up to three lines, checked while the user edits it.
    void setUpAddInput(material::TextField *input, const QString &name, const Field &field, const QString &emptyTip,
        QVBoxLayout *column)
    {
        input->setObjectName(name);
        input->setLineRange(1, 3);
        input->setText(field.value);
        column->addWidget(input);
        // Connected after the initial text is set, so the dialog does not open with an error. The
        // lambda copies the field and the tip because it outlives this call.
        validateFieldWhileEditing(
            input, [field, emptyTip](const QString &text) { return checkRequiredField(field, text, emptyTip); });
    }
}

AppLocalizations widgetTexts()
{
    if (!AppLocalizations::hasCurrent())
        return AppLocalizations::load(Locale(u"en"_s));
    return AppLocalizations::current();
}

CommonCheckBox::CommonCheckBox(bool value, QWidget *parent)
    : QAbstractButton(parent)
{
    // Has to come before setChecked(), which a button that is not checkable ignores.
    setCheckable(true);
    setChecked(value);
    setCursor(Qt::PointingHandCursor);
    setObjectName(u"commonCheckBox"_s);
}

void CommonCheckBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto &scheme = material::Theme::instance().scheme();
    // At the hinted 40x40 the circle is 18 wide and starts at 11,11; a 16x12 widget gets a circle
    // of 12.
    const qreal side = std::min<qreal>(18, std::min(width(), height()));
    const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgb(scheme.primary));
        p.drawEllipse(box);
        material::Icons::paint(p, box.adjusted(2, 2, -2, -2), material::Icon::check, QColor::fromRgb(scheme.onPrimary));
    } else {
        p.setPen(QPen(QColor::fromRgb(scheme.onSurfaceVariant), 2));
        p.setBrush(Qt::NoBrush);
        // Half of the 2 wide pen falls outside its path, so insetting by 1 gives the outline the
        // same outer size as the filled circle.
        p.drawEllipse(box.adjusted(1, 1, -1, -1));
    }
}

// The base class is built first and reads the title before `props` is moved from. The field's
// label comes from m_props, which therefore has to be declared before m_field.
InputDialog::InputDialog(Props props, QWidget *parent)
    : CommonDialog(props.title, new QWidget, {}, std::nullopt, parent)
    , m_props(std::move(props))
    , m_field(new material::TextField(m_props.labelText.value_or(QString()), material::TextFieldVariant::outlined))
{
    setObjectName(u"inputDialog"_s);
    auto *column = new QVBoxLayout(child());
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(16);
    m_field->setObjectName(u"inputDialogField"_s);
    m_field->setLineRange(1, 5);
    m_field->setText(m_props.value);
    if (m_props.hintText)
        m_field->setPlaceholderText(*m_props.hintText);
    if (m_props.suffixText)
        m_field->setSupportingText(*m_props.suffixText);
    if (m_props.maxLength)
        m_field->setMaxLength(*m_props.maxLength);
    // Only a hint to input methods such as on-screen keyboards; it does not filter what is typed.
    m_field->input()->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    column->addWidget(m_field);
    // Without this connection the validator first runs in submit().
    if (m_props.validateOnInteraction)
        validateFieldWhileEditing(m_field, m_props.validator);
    connect(m_field, &material::TextField::submitted, this, &InputDialog::submit);

    const AppLocalizations texts = widgetTexts();
    // Decided once from the initial text: value "a" with reset value "b" gives Reset, while "b"
    // with "b", or no reset value, gives Cancel. Later typing does not swap the button.
    m_secondaryIsReset = m_props.resetValue && m_field->text() != *m_props.resetValue;
    if (m_secondaryIsReset) {
        m_secondary = dialogTextButton(texts.reset(), u"inputResetButton"_s);
        // The reset value goes out as it is, without passing the validator.
        connect(m_secondary, &QAbstractButton::clicked, this, [this] { dismiss(*m_props.resetValue); });
    } else {
        m_secondary = dialogTextButton(texts.cancel(), u"inputCancelButton"_s);
        connect(m_secondary, &QAbstractButton::clicked, this, [this] { dismiss(); });
    }
    m_submit = dialogTextButton(texts.submit(), u"inputSubmitButton"_s);
    connect(m_submit, &QAbstractButton::clicked, this, &InputDialog::submit);
    setActions({ m_secondary, m_submit });
}

void InputDialog::submit()
{
    const QString text = m_field->text();
    // Unlike the add dialog, an empty text is accepted here unless the validator objects.
    if (m_props.validator) {
        if (const auto error = m_props.validator(text)) {
            m_field->setErrorText(*error);
            return;
        }
    }
    dismiss(text);
}

// The label of m_value is read from m_valueField, so that member has to be declared first.
AddDialog::AddDialog(const QString &title, std::optional<Field> keyField, Field valueField, QWidget *parent)
    : CommonDialog(title, new QWidget, {}, std::nullopt, parent)
    , m_keyField(std::move(keyField))
    , m_valueField(std::move(valueField))
    , m_value(new material::TextField(m_valueField.label, material::TextFieldVariant::outlined))
{
    setObjectName(u"addDialog"_s);
    auto *column = new QVBoxLayout(child());
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(16);
    const AppLocalizations texts = widgetTexts();
    // Without a key field m_key stays null, and validate() and confirm() go by that pointer.
    if (m_keyField) {
        m_key = new material::TextField(m_keyField->label, material::TextFieldVariant::outlined);
        setUpAddInput(m_key, u"addDialogKeyField"_s, *m_keyField, texts.emptyTip(texts.key()), column);
    }
    setUpAddInput(m_value, u"addDialogValueField"_s, m_valueField, texts.emptyTip(texts.value()), column);
    // Submitting from the value input confirms the dialog; the key input has no such connection.
    connect(m_value, &material::TextField::submitted, this, &AddDialog::confirm);
    m_confirm = dialogTextButton(texts.confirm(), u"addConfirmButton"_s);
    connect(m_confirm, &QAbstractButton::clicked, this, &AddDialog::confirm);
    setActions({ m_confirm });
}

bool AddDialog::validate()
{
    const AppLocalizations texts = widgetTexts();
    bool ok = true;
    if (m_key) {
        // Both inputs are checked even if the first one fails, so their errors show together. An
        // acceptable text clears its old error.
        const auto error = checkRequiredField(*m_keyField, m_key->text(), texts.emptyTip(texts.key()));
        m_key->setErrorText(error.value_or(QString()));
        ok = ok && !error;
    }
    const auto error = checkRequiredField(m_valueField, m_value->text(), texts.emptyTip(texts.value()));
    m_value->setErrorText(error.value_or(QString()));
    return ok && !error;
}

void AddDialog::confirm()
{
    if (!validate())
        return;
    // The shape of the result depends on the key input: key "a" with value "b" gives the list
    // {"a", "b"}, a lone value gives the string "b". Whoever reads the result must know which kind
    // of dialog was opened.
    if (m_key)
        dismiss(QStringList { m_key->text(), m_value->text() });
    else
        dismiss(m_value->text());
}

OptionsDialog::OptionsDialog(const QString &title, const QVariantList &options, const QVariant &value,
    std::function<QString(const QVariant &)> textBuilder, QWidget *parent)
    : CommonDialog(title, new QWidget, {}, QMargins(8, 16, 8, 16), parent)
{
    setObjectName(u"optionsDialog"_s);
    auto *column = new QVBoxLayout(child());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QWidget *current = nullptr;
    for (const QVariant &option : options) {
        auto delegate = std::make_shared<RadioDelegate>();
        delegate->value = option;
        delegate->groupValue = value;
        // The callback belongs to the row's delegate, so it checks that the dialog still exists.
        QPointer<OptionsDialog> self(this);
        delegate->onTap = [self, option] {
            if (self)
                self->dismiss(option);
        };
        ListItem::Props props;
        props.title = ListItem::titleText(textBuilder ? textBuilder(option) : option.toString());
        props.padding = QMargins(12, 0, 16, 0);
        props.horizontalTitleGap = 8;
        auto *row = new ListItem(props, delegate);
        // Named before the row is appended, so numbering starts at optionRow0.
        row->setObjectName(u"optionRow%1"_s.arg(m_rows.size()));
        m_rows.append(row);
        column->addWidget(row);
        // If several options equal the value, the last one becomes the scroll target.
        if (option == value)
            current = row;
    }
    if (current) {
        QPointer<QWidget> target(current);
        // Waits for the event loop, because the rows have no final positions until the layout has
        // run. The row may be gone by then, hence the guarded pointer.
        QTimer::singleShot(0, this, [this, target] {
            if (target)
                scrollArea()->ensureWidgetVisible(target, 0, 0);
        });
    }
}
