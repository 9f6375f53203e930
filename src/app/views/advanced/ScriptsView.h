#pragma once

#include <QCoroTask>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "models/Ids.h"
#include "models/Script.h"
#include "providers/StateContainer.h"
#include "views/pages/EditorPage.h"

class AppPath;
class Clock;
class CommonScaffold;
class QVBoxLayout;
class UiHost;

/// What the scripts page works with.
struct ScriptsViewServices
{
    StateContainer *container = nullptr;
    UiHost *ui = nullptr;
    /// Where the script files live.
    AppPath *paths = nullptr;
    /// Stamps saved scripts; the system clock when absent.
    Clock *clock = nullptr;
    /// Draws the id of a new script.
    std::function<qint64()> newId;
    /// What the code editor imports with.
    EditorPage::Services editor;
    /// Shows the editor over the window; completes when it closes.
    std::function<QCoro::Task<QVariant>(QWidget *context, EditorPage *page)> pushEditor;
};

/// The override scripts: select one to edit or delete it, or add a new one;
/// scripts open in the code editor as JavaScript.
class ScriptsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptsView)

public:
    /// The text a new script starts with.
    [[nodiscard]] static QString scriptTemplate();
    /// What is wrong with `name` for the script first named `openedLabel`
    /// (empty for a new script), given the stored scripts; nothing when fine.
    [[nodiscard]] static std::optional<QString> nameError(
        const QList<Script> &scripts, const QString &openedLabel, const QString &name);

    explicit ScriptsView(ScriptsViewServices services, QWidget *parent = nullptr);
    ~ScriptsView() override;

    [[nodiscard]] std::optional<ScriptId> selected() const;
    /// The editor while one is open.
    [[nodiscard]] EditorPage *editor() const { return m_editor; }

    /// Selects the script, or clears the selection when it was selected.
    void toggle(ScriptId id);
    /// Opens the editor on the script (a new one when absent).
    QCoro::Task<> openEditor(std::optional<ScriptId> id);
    /// Checks the name, then writes the file and stores the record; closes
    /// the editor when stored. True when stored.
    QCoro::Task<bool> save(QPointer<QWidget> page, QString title, QString text);
    /// Asks, then deletes the selected script and its file.
    QCoro::Task<> deleteSelected();
    /// A back gesture: true when the page may leave.
    bool handleBack();

private:
    void setSelected(std::optional<ScriptId> id);
    void rebuild();
    QCoro::Task<bool> leaveEditor(QPointer<QWidget> page, QString title, QString text);
    QCoro::Task<std::optional<QString>> askName();

    ScriptsViewServices m_services;
    QString m_selectionKey;
    CommonScaffold *m_scaffold;
    QPointer<EditorPage> m_editor;
    /// The script the editor was opened for, and the text it opened with.
    std::optional<Script> m_edited;
    QString m_openedText;
    bool m_saving = false;
    std::vector<StateSubscription> m_subscriptions;
};
