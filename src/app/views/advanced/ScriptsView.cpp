/*
 * Lists the stored scripts with at most one selected, and opens an editor to add or change one.
 * The selection lives in the container under a key of this view's own, so a change of it or of the
 * scripts leads to a rebuild through the listeners. openEditor loads the text and remembers the
 * script and text it started from; save and leaveEditor, called back by the editor page, compare
 * against these. The coroutines hold a QPointer to the view and check it before touching the view
 * again after a wait.
 */
#include "views/advanced/ScriptsView.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

#include "actions/UiHost.h"
#include "common/Clock.h"
#include "common/FileExt.h"
#include "controls/Button.h"
#include "controls/IconButton.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "platform/AppPath.h"
#include "providers/RuntimeState.h"
#include "providers/StoredLists.h"
#include "views/advanced/SettingRows.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/AskingPopScope.h"
#include "widgets/CommonScaffold.h"
#include "widgets/FillWith.h"
#include "widgets/GuardedSlot.h"
#include "widgets/InputDialogs.h"
#include "widgets/ListItem.h"
#include "widgets/NullStatus.h"
#include "widgets/ScrollColumn.h"
#include "widgets/SmallButton.h"

using namespace Qt::StringLiterals;

namespace
{

    // Reads back what setSelected stores: the bare number of the id in a QVariant. An absent or
    // invalid variant means that no script is selected.
    std::optional<ScriptId> scriptsSelectedId(const std::optional<QVariant> &item)
    {
        if (!item || !item->isValid())
            return std::nullopt;
        return ScriptId(item->toLongLong());
    }
}

// The starting text of a new script: a main function that returns the configuration unchanged.
QString ScriptsView::scriptTemplate()
{
    return u"const main = (config) => {\n  return config;\n}"_s;
}

// Checks a name for the save dialog and returns the error text, or nothing when it may be used.
// The label the script was opened with passes even though it is in the list. With scripts a and b
// and a opened, a passes, while b and the empty name are refused.
std::optional<QString> ScriptsView::nameError(
    const QList<Script> &scripts, const QString &openedLabel, const QString &name)
{
    const AppLocalizations texts = AppLocalizations::current();
    if (name.isEmpty())
        return texts.emptyTip(texts.name());
    if (!openedLabel.isEmpty() && name == openedLabel)
        return std::nullopt;
    if (std::any_of(scripts.cbegin(), scripts.cend(), [&name](const Script &script) { return script.label == name; }))
        return texts.existsTip(texts.name());
    return std::nullopt;
}

ScriptsView::ScriptsView(ScriptsViewServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_selectionKey(u"scripts-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_scaffold(new CommonScaffold)
{
    setObjectName(u"scriptsView"_s);
    m_scaffold->setTitle(AppLocalizations::current().script());
    auto *pop = askingPopScope(this, &ScriptsView::handleBack, m_scaffold);
    pop->setObjectName(u"scriptsPopScope"_s);
    fillWith(this, pop);

    StateContainer &container = *m_services.container;
    m_subscriptions.push_back(
        container.listen(scriptsProvider, this, [this](const AsyncValue<SharedList<Script>> &) { rebuild(); }));
    // Firing immediately makes the first rebuild, so the constructor does not call it. The
    // scaffold has to exist by then.
    m_subscriptions.push_back(container.listen(
        itemProvider(m_selectionKey), this, [this](const std::optional<QVariant> &) { rebuild(); },
        StateListen::fireImmediately));
}

ScriptsView::~ScriptsView() = default;

std::optional<ScriptId> ScriptsView::selected() const
{
    return scriptsSelectedId(m_services.container->read(itemProvider(m_selectionKey)));
}

// Only writes to the container; the listener on the same key does the redrawing.
void ScriptsView::setSelected(std::optional<ScriptId> id)
{
    m_services.container->notifier(itemProvider(m_selectionKey))
        .setValue(id ? std::optional<QVariant>(QVariant::fromValue(id->value())) : std::nullopt);
}

// Choosing another script replaces the selection, and choosing the selected one clears it.
void ScriptsView::toggle(ScriptId id)
{
    setSelected(selected() == id ? std::nullopt : std::optional<ScriptId>(id));
}

// The first step back with a script selected only clears the selection and answers false. The next
// one finds nothing selected and answers true.
bool ScriptsView::handleBack()
{
    if (selected()) {
        setSelected(std::nullopt);
        return false;
    }
    return true;
}

// Replaces the actions and the body from the current selection and list. With a script selected
// the actions are delete and edit, otherwise add.
void ScriptsView::rebuild()
{
    const AppLocalizations texts = AppLocalizations::current();
    const std::optional<ScriptId> current = selected();
    QPointer<ScriptsView> self(this);

    QList<QWidget *> actions;
    if (current) {
        auto *remove = new material::IconButton(material::Icon::delete_, material::IconButtonVariant::tonal);
        remove->setDensity(-2);
        remove->setObjectName(u"deleteScriptButton"_s);
        remove->setToolTip(texts.delete_());
        connect(remove, &QAbstractButton::clicked, this, guardedSlot(this, &ScriptsView::deleteSelected));
        actions.append(remove);
        auto *edit = smallButton(texts.edit(), material::ButtonVariant::filled, u"editScriptButton"_s);
        // The selection is read when the button is clicked, not when it is built.
        connect(edit, &QAbstractButton::clicked, this, [self] {
            if (self)
                QCoro::connect(self->openEditor(self->selected()), self.data(), [] {});
        });
        actions.append(edit);
    } else {
        auto *add = smallButton(texts.add(), material::ButtonVariant::tonal, u"addScriptButton"_s);
        connect(add, &QAbstractButton::clicked, this, guardedSlot(this, &ScriptsView::openEditor, std::nullopt));
        actions.append(add);
    }
    m_scaffold->setActions(genActions(actions, 2));

    // While the provider has no value, the list counts as empty and the empty picture is shown.
    const SharedList<Script> scripts
        = m_services.container->read(scriptsProvider).value().value_or(SharedList<Script>());
    if (scripts.isEmpty()) {
        auto *empty
            = new NullStatus(texts.nullTip(texts.script()), new EmptyIllustration(EmptyIllustration::Kind::script));
        empty->setObjectName(u"scriptsEmpty"_s);
        m_scaffold->setBody(empty);
        return;
    }
    const ScrollColumn list = scrollColumn(QMargins(0, 16, 0, 16));
    QVBoxLayout *rows = list.column;
    for (const Script &script : scripts) {
        auto *title = new material::TextLabel(script.label, material::TextStyle::bodyLarge);
        title->setWordWrap(true);
        // Caps a wrapped label at three lines: with a line spacing of 20 pixels the title gets at
        // most 60.
        title->setMaximumHeight(title->fontMetrics().lineSpacing() * 3);
        const ScriptId id = script.id;
        // The same slot serves both callbacks of the row, so either one toggles the selection.
        const auto toggleRow = guardedSlot(this, &ScriptsView::toggle, id);
        auto *row = new CommonSelectedListItem(current == id, title, toggleRow, toggleRow);
        row->setObjectName(u"scriptRow_"_s + QString::number(id.value()));
        rows->addWidget(row);
    }
    rows->addStretch(1);
    list.scroll->setObjectName(u"scriptsList"_s);
    m_scaffold->setBody(list.scroll);
}

// Opens the editor for the script with this id, or for a new one when no script is found. It runs
// until the task from pushEditor ends, and does nothing if an editor is already there or the paths
// are missing.
QCoro::Task<> ScriptsView::openEditor(std::optional<ScriptId> id)
{
    if (m_editor || !m_services.paths)
        co_return;
    QPointer<ScriptsView> self(this);
    const SharedList<Script> scripts
        = m_services.container->read(scriptsProvider).value().value_or(SharedList<Script>());
    const std::optional<Script> script = ScriptsExt::get(scripts.get(), id);
    QString text = scriptTemplate();
    if (script) {
        auto reading = script->content(*m_services.paths);
        const tl::expected<std::optional<QString>, QString> content = co_await std::move(reading);
        if (!self)
            co_return;
        // If reading fails or yields no text, the template stays in the editor.
        if (content && *content)
            text = **content;
    }
    // Checked a second time because another call may have opened an editor while the content was
    // being read.
    if (m_editor)
        co_return;
    // These two are the baseline for the open page: m_edited tells save whether to update or
    // create, and m_openedText tells leaveEditor whether the text was changed.
    m_edited = script;
    m_openedText = text;

    EditorPage::Props props;
    props.title = script ? script->label : QString();
    props.content = text;
    props.languages = { EditorLanguage::javaScript };
    props.allowImport = true;
    props.titleEditable = true;
    // The callbacks belong to the page and may be called after the view is gone, so they capture
    // the QPointer instead of this.
    props.onSave = [self](QWidget *page, const QString &title, const QString &body) {
        if (self)
            QCoro::connect(self->save(QPointer<QWidget>(page), title, body), self.data(), [](bool) {});
    };
    // Answers whether the page may close. Without the view there is nothing left to save to, so it
    // may.
    props.onPop = [self](QWidget *page, QString title, QString body) -> QCoro::Task<bool> {
        if (!self)
            co_return true;
        auto leaving = self->leaveEditor(QPointer<QWidget>(page), std::move(title), std::move(body));
        const bool allowed = co_await std::move(leaving);
        co_return allowed;
    };
    auto *page = new EditorPage(std::move(props), m_services.editor);
    page->setObjectName(u"scriptEditorPage"_s);
    m_editor = page;
    // With no way to show the page nobody takes it over, so it is deleted here.
    if (!m_services.pushEditor) {
        delete page;
        co_return;
    }
    auto pushing = m_services.pushEditor(this, page);
    co_await std::move(pushing);
    if (!self)
        co_return;
    // Reset only after the push has ended, since save and leaveEditor need both values while the
    // page is open.
    m_edited.reset();
    m_openedText.clear();
}

// Asks for a name when the editor's title is empty. Returns nothing if the dialog gives no text or
// an empty one, which save takes as giving up.
QCoro::Task<std::optional<QString>> ScriptsView::askName()
{
    const AppLocalizations texts = AppLocalizations::current();
    QPointer<StateContainer> state(m_services.container);
    // Copied before the wait, so the validator does not depend on the view. An edited script whose
    // title was emptied may be given its old name again.
    const QString openedLabel = m_edited ? m_edited->label : QString();
    InputDialog::Props props;
    props.title = texts.save();
    props.labelText = texts.pleaseEnterScriptName();
    props.validateOnInteraction = true;
    props.validator = [state, openedLabel](const QString &text) -> std::optional<QString> {
        const SharedList<Script> scripts
            = state ? state->read(scriptsProvider).value().value_or(SharedList<Script>()) : SharedList<Script>();
        return nameError(scripts.get(), openedLabel, text);
    };
    auto showing = SettingRows::askText(*m_services.ui, props, u"scriptNameDialog"_s);
    const QVariant answer = co_await std::move(showing);
    if (!answer.isValid() || !answer.canConvert<QString>() || answer.toString().isEmpty())
        co_return std::nullopt;
    co_return std::optional<QString>(answer.toString());
}

// Stores the editor's text as a file, then the record in the list, and closes the page. Returns
// true only when both are stored. m_saving turns away a second call while a dialog or the write is
// pending, so an exit after it is set has to clear it as long as the view exists.
QCoro::Task<bool> ScriptsView::save(QPointer<QWidget> page, QString title, QString text)
{
    if (m_saving || !m_services.ui || !m_services.paths)
        co_return false;
    QPointer<ScriptsView> self(this);
    m_saving = true;
    const AppLocalizations texts = AppLocalizations::current();
    // The name is settled before anything is written: a refused save must
    // neither overwrite the script that runs nor leave a file behind.
    QString label = title;
    if (label.isEmpty()) {
        auto asking = askName();
        const std::optional<QString> name = co_await std::move(asking);
        if (!self)
            co_return false;
        if (!name) {
            m_saving = false;
            co_return false;
        }
        label = *name;
    }
    const std::optional<Script> edited = m_edited;
    Scripts &scripts = m_services.container->notifier(scriptsProvider);
    // Only a new or renamed script is checked, because an unchanged label would collide with its
    // own entry. The check is needed here as well, since a title typed in the editor has not been
    // through askName.
    if ((!edited || label != edited->label) && scripts.isExits(label)) {
        auto telling = m_services.ui->showMessage(texts.tip(), texts.existsTip(texts.name()), texts.confirm(), false);
        co_await std::move(telling);
        if (self)
            self->m_saving = false;
        co_return false;
    }
    Clock &clock = m_services.clock ? *m_services.clock : Clock::system();
    Script record;
    // An edited script keeps its id and its other fields, so only the label changes before the
    // write; a new one needs an id from newId.
    if (edited) {
        record = *edited;
        record.label = label;
    } else {
        if (!m_services.newId) {
            m_saving = false;
            co_return false;
        }
        record = Script::create(ScriptId(m_services.newId()), label, clock);
    }
    auto writing = record.save(text, *m_services.paths, clock);
    const tl::expected<Script, QString> saved = co_await std::move(writing);
    if (!self)
        co_return false;
    // Cleared before the error is shown, so that saving can be tried again.
    m_saving = false;
    if (!saved) {
        auto telling = m_services.ui->showMessage(texts.tip(), saved.error(), texts.confirm(), false);
        co_await std::move(telling);
        co_return false;
    }
    // The list gets the record returned by the write, and only once the write has succeeded.
    m_services.container->notifier(scriptsProvider).put(*saved);
    // Saved: what the editor holds is what is stored now.
    m_edited = *saved;
    // Set before the page is popped: leaveEditor then finds the text unchanged and lets the page
    // go without a question.
    m_openedText = text;
    if (page)
        popRoute(page);
    co_return true;
}

// Returns true when the page may close. Unchanged text, a missing UiHost and any answer but a
// clear yes let it close without saving.
QCoro::Task<bool> ScriptsView::leaveEditor(QPointer<QWidget> page, QString title, QString text)
{
    // A changed title alone is dropped without a question.
    if (text == m_openedText)
        co_return true;
    if (!m_services.ui)
        co_return true;
    QPointer<ScriptsView> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    auto asking = m_services.ui->showMessage(texts.tip(), texts.saveChanges(), texts.confirm(), true);
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self)
        co_return true;
    if (answer != true)
        co_return true;
    // A successful save closes the editor itself.
    QCoro::connect(save(page, std::move(title), std::move(text)), this, [](bool) {});
    // The page stays open while save runs. If the name is taken or the write fails, the text is
    // still in the editor.
    co_return false;
}

QCoro::Task<> ScriptsView::deleteSelected()
{
    // The id is fixed before the question, so the script deleted is the one selected when the
    // button was clicked.
    const std::optional<ScriptId> id = selected();
    if (!id || !m_services.ui)
        co_return;
    QPointer<ScriptsView> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    auto asking = m_services.ui->showMessage(texts.tip(), texts.deleteTip(texts.script()), texts.confirm(), true);
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self || answer != true)
        co_return;
    m_services.container->notifier(scriptsProvider).del(*id);
    // Otherwise the selection would name a script that no longer exists, and the header would go
    // on offering delete and edit.
    setSelected(std::nullopt);
    // The record is removed first; without paths its file is left alone.
    if (m_services.paths) {
        // Gone already is fine; anything else is only worth a note.
        const auto removed = FileExt::safeDelete(m_services.paths->getScriptPath(id->value()));
        (void)removed;
    }
}
