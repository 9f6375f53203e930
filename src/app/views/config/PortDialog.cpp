/*
 * Edits the core's listening ports as text and writes them to the patch configuration together.
 * The constructor fills one field per port from a single read, and the arrays of names, values,
 * fields and touched flags share the order of the `Field` enum. An edit marks its field and checks
 * the texts again through validate() and showErrors(); submit() applies the same check to all five
 * before it writes. reset() ignores the fields and stores the default ports once the user has
 * agreed. Both ways out end in dismiss(true).
 */
#include "views/config/PortDialog.h"

#include <QBoxLayout>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/Button.h"
#include "controls/IconButton.h"
#include "controls/TextField.h"
#include "l10n/AppLocalizations.h"
#include "models/PatchClashConfig.h"
#include "providers/SettingsState.h"
#include "widgets/InputDialogs.h"

using namespace Qt::StringLiterals;

namespace
{
    // Gives nothing for empty text, letters or a number too large for 64 bits. Surrounding spaces
    // are dropped, so " 7890 " gives 7890, and a minus sign is accepted, which leaves "-5" to the
    // range check in validate().
    std::optional<qint64> portNumber(const QString &text)
    {
        bool ok = false;
        const qint64 value = text.trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(value) : std::nullopt;
    }

    // Indexed by `Field`, so a new or moved enum value needs the same change here and in `values`
    // in the constructor.
    constexpr std::array<const char16_t *, PortDialog::fieldCount> portFieldNames {
        u"mixedPortField",
        u"portField",
        u"socksPortField",
        u"redirPortField",
        u"tproxyPortField",
    };
}

// The base class starts with an empty content widget and no actions; the body below fills both.
PortDialog::PortDialog(StateContainer &container, QWidget *parent)
    : CommonDialog(widgetTexts().port(), new QWidget, {}, std::nullopt, parent)
    , m_container(container)
    , m_moreButton(new material::IconButton(material::Icon::expandMore, material::IconButtonVariant::tonal))
{
    setObjectName(u"portDialog"_s);
    const PatchClashConfig config = container.read(patchClashConfigProvider);
    const std::array<qint64, fieldCount> values { config.mixedPort, config.port, config.socksPort, config.redirPort,
        config.tproxyPort };
    auto *column = new QVBoxLayout(child());
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(24);
    for (int i = 0; i < fieldCount; ++i) {
        const auto field = static_cast<Field>(i);
        auto *text = new material::TextField(label(field), material::TextFieldVariant::outlined);
        text->setObjectName(QString::fromUtf16(portFieldNames[static_cast<std::size_t>(i)]));
        text->setText(QString::number(values[static_cast<std::size_t>(i)]));
        // This is a hint for on-screen keyboards and does not stop other characters from being
        // typed, so validate() still has to handle text that is no number.
        text->input()->setInputMethodHints(Qt::ImhDigitsOnly);
        // Connected after setText(), so filling in the stored port does not count as a touch. The
        // flag is set before the check so that the first edit can already show an error.
        connect(text, &material::TextField::textEdited, this, [this, i] {
            m_touched[static_cast<std::size_t>(i)] = true;
            showErrors(false);
        });
        connect(text, &material::TextField::submitted, this, &PortDialog::submit);
        // Matches the initial `m_more` of false: the four other fields exist and hold their values
        // but stay hidden.
        text->setVisible(field == mixedPort);
        column->addWidget(text);
        m_fields[static_cast<std::size_t>(i)] = text;
    }

    const AppLocalizations l10n = widgetTexts();
    m_moreButton->setObjectName(u"portMoreButton"_s);
    m_moreButton->setDensity(-2);
    connect(m_moreButton, &QAbstractButton::clicked, this, &PortDialog::toggleMore);
    auto *reset = new material::Button(l10n.reset(), material::ButtonVariant::text);
    reset->setObjectName(u"portResetButton"_s);
    // The local button hides the method of the same name, hence `this->reset()`.
    connect(reset, &QAbstractButton::clicked, this, [this] { QCoro::connect(this->reset(), this, [] {}); });
    m_reset = reset;
    auto *submit = new material::Button(l10n.submit(), material::ButtonVariant::text);
    submit->setObjectName(u"portSubmitButton"_s);
    connect(submit, &QAbstractButton::clicked, this, &PortDialog::submit);
    m_submit = submit;
    // Has to run before the lookup below, which finds the row through the button's parent and that
    // parent's layout.
    setActions({ m_moreButton, reset, submit });
    // The expand button sits at the start of the row, the text buttons at the end.
    if (auto *row = qobject_cast<QBoxLayout *>(m_moreButton->parentWidget()->layout())) {
        // Item 0 gives up its stretch so that the one inserted right after the expand button takes
        // the free width.
        row->setStretch(0, 0);
        row->insertStretch(row->indexOf(m_moreButton) + 1, 1);
    }
}

QAbstractButton *PortDialog::moreButton() const
{
    return m_moreButton;
}

// The switch names every enum value and has no default, so a compiler can warn when a new field
// lacks a label. `fieldCount` is no real field and shares the last return.
QString PortDialog::label(Field field)
{
    const AppLocalizations texts = widgetTexts();
    switch (field) {
    case mixedPort:
        return texts.mixedPort();
    case port:
        return texts.port();
    case socksPort:
        return texts.socksPort();
    case redirPort:
        return texts.redirPort();
    case tproxyPort:
    case fieldCount:
        break;
    }
    return texts.tproxyPort();
}

// The checks run in a fixed order and the first that fails gives the message. Emptiness is tested
// on the untrimmed text, so a field with just spaces gets the number message.
std::optional<QString> PortDialog::validate(const Texts &texts, Field field)
{
    const AppLocalizations l10n = widgetTexts();
    const QString name = label(field);
    const QString &text = texts[static_cast<std::size_t>(field)];
    if (text.isEmpty())
        return l10n.emptyTip(name);
    const std::optional<qint64> value = portNumber(text);
    if (!value)
        return l10n.numberTip(name);
    // Zero is accepted for the four extra ports before the range and conflict checks, so several
    // of them can be 0 at once. A mixed port of 0 goes on and fails the range.
    if (field != mixedPort && *value == 0)
        return std::nullopt;
    // Both ends are allowed: 1024 and 49151 pass, 1023 and 49152 fail.
    if (*value < 1024 || *value > 49151)
        return l10n.portTip(name);
    // Another field that holds no number compares unequal and causes no conflict. With 7890 in two
    // fields, both report it, as each is checked against the other.
    for (int other = 0; other < fieldCount; ++other) {
        if (other != field && portNumber(texts[static_cast<std::size_t>(other)]) == value)
            return l10n.portConflictTip();
    }
    return std::nullopt;
}

PortDialog::Texts PortDialog::texts() const
{
    Texts texts;
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        texts[i] = m_fields[i]->text();
    return texts;
}

// Looks at all five fields even after a single edit, because one port can cause or end a conflict
// in another field.
void PortDialog::showErrors(bool all)
{
    const Texts current = texts();
    for (int i = 0; i < fieldCount; ++i) {
        material::TextField *text = m_fields[static_cast<std::size_t>(i)];
        // A field the user has not touched stays quiet unless it already shows an error. So after
        // a failed submit with 7890 twice, changing one to 7891 also clears the message under the
        // other.
        if (!all && !m_touched[static_cast<std::size_t>(i)] && !text->hasError())
            continue;
        text->setErrorText(validate(current, static_cast<Field>(i)).value_or(QString()));
    }
}

void PortDialog::toggleMore()
{
    m_more = !m_more;
    // Starts at `port`, the second value, so the mixed port stays visible. Hidden fields keep
    // their texts, and submit() still checks and writes them.
    for (int i = port; i < fieldCount; ++i)
        m_fields[static_cast<std::size_t>(i)]->setVisible(m_more);
    m_moreButton->setGlyph(m_more ? material::Icon::expandLess : material::Icon::expandMore);
    // The box follows the content's new height now, not after the next layout pass.
    if (QLayout *layout = child()->layout())
        layout->activate();
    child()->adjustSize();
    layoutSurface(progress());
    // The frame's own size hint follows once the posted layout requests ran.
    QTimer::singleShot(0, this, [this] { layoutSurface(progress()); });
}

void PortDialog::submit()
{
    const Texts current = texts();
    bool valid = true;
    bool hiddenInvalid = false;
    // Does not stop at the first failure, since a later one may sit in a hidden field and decide
    // whether the form must expand.
    for (int i = 0; i < fieldCount; ++i) {
        if (!validate(current, static_cast<Field>(i))) {
            continue;
        }
        valid = false;
        hiddenInvalid = hiddenInvalid || (i != mixedPort && !m_more);
    }
    if (!valid) {
        if (hiddenInvalid && !m_more)
            toggleMore();
        showErrors(true);
        return;
    }
    // Every text has passed validate() by now, so the fallback of 0 is not reached; a stored 0
    // comes from an extra port entered as 0.
    std::array<qint64, fieldCount> values {};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = portNumber(current[i]).value_or(0);
    m_container.notifier(patchClashConfigProvider).update([values](PatchClashConfig config) {
        config.mixedPort = values[mixedPort];
        config.port = values[port];
        config.socksPort = values[socksPort];
        config.redirPort = values[redirPort];
        config.tproxyPort = values[tproxyPort];
        return config;
    });
    dismiss(true);
}

QCoro::Task<> PortDialog::reset()
{
    // The dialog can be destroyed while the question is open, so after the await its members are
    // reached through `self`, once that is known to be alive.
    QPointer<PortDialog> self(this);
    const AppLocalizations l10n = widgetTexts();
    auto asking = showCommonMessage(this, l10n.tip(), l10n.resetTip(), l10n.confirm());
    const std::optional<bool> answer = co_await std::move(asking);
    // An unanswered question gives an empty optional, which also differs from true, so both it and
    // a refusal leave everything unchanged.
    if (!self || answer != true)
        co_return;
    // A default-constructed record supplies the ports. Just the five port fields are copied from
    // it, so the user's other settings survive the reset.
    const PatchClashConfig defaults;
    self->m_container.notifier(patchClashConfigProvider).update([defaults](PatchClashConfig config) {
        config.mixedPort = defaults.mixedPort;
        config.port = defaults.port;
        config.socksPort = defaults.socksPort;
        config.redirPort = defaults.redirPort;
        config.tproxyPort = defaults.tproxyPort;
        return config;
    });
    self->dismiss(true);
}
