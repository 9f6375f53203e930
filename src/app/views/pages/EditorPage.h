#pragma once

#include <QCoroTask>
#include <tl/expected.hpp>

#include <QByteArray>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "overlays/Overlay.h"
#include "providers/StateContainer.h"

class GlobalState;
class NextTurnOnce;
class QAbstractButton;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;
class QsciScintilla;
struct PopupMenuItemData;

/// Languages the editor highlights.
enum class EditorLanguage
{
    yaml,
    javaScript,
    json,
};

/// What a match count reads: "none", "3/12", "99999+" past the cap.
namespace EditorFind
{
    inline constexpr int countCap = 99999;
    [[nodiscard]] QString resultText(std::optional<std::pair<int, int>> result);
}

/// The entries of the editor's selection menu, in order.
enum class SelectionAction
{
    copy,
    paste,
    cut,
    selectAll,
};
[[nodiscard]] QList<SelectionAction> selectionActions(bool hasSelection, bool allSelected, bool readOnly);

/// The search over the editor's text: case and regular-expression options,
/// next and previous match, and the match count (debounced, capped).
class EditorFindController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditorFindController)

public:
    explicit EditorFindController(QsciScintilla &editor, QObject *parent = nullptr);

    [[nodiscard]] bool isActive() const { return m_active; }
    void open();
    void close();
    void setQuery(const QString &query);
    [[nodiscard]] const QString &query() const { return m_query; }
    void setCaseSensitive(bool on);
    void setRegex(bool on);
    [[nodiscard]] bool caseSensitive() const { return m_case; }
    [[nodiscard]] bool regex() const { return m_regex; }
    void next();
    void previous();
    /// (current index, count); none while there is nothing to show.
    [[nodiscard]] std::optional<std::pair<int, int>> result() const { return m_result; }
    /// Counts now instead of after the pause (tests and Enter).
    void recount();

Q_SIGNALS:
    void changed();

private:
    /// Sets a case or pattern switch; a change counts again and selects the first match.
    void setMatchOption(bool &option, bool on);
    void scheduleRecount();
    [[nodiscard]] int searchFlags() const;
    /// The first match at or after `from` (byte position), wrapping once.
    [[nodiscard]] std::optional<std::pair<qint64, qint64>> findFrom(qint64 from, bool forward) const;
    void selectMatch(qint64 start, qint64 end);
    void updateIndex();

    QsciScintilla &m_editor;
    QTimer *m_debounce;
    QString m_query;
    bool m_active = false;
    bool m_case = false;
    bool m_regex = false;
    bool m_selectOnCount = false;
    std::vector<qint64> m_starts;
    int m_count = 0;
    std::optional<std::pair<int, int>> m_result;
};

/// The find bar: query, "Aa" and ".*" toggles, the result, previous, next
/// and close. Takes no space while find mode is off.
class FindPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FindPanel)

public:
    FindPanel(EditorFindController &controller, bool mobile, QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit *queryField() const { return m_query; }
    [[nodiscard]] QString resultText() const;
    [[nodiscard]] bool isMobile() const { return m_mobile; }
    /// Narrow: the result and buttons on top, the query below; wide: one row.
    void setMobile(bool mobile);

private:
    void refresh();

    EditorFindController &m_controller;
    QBoxLayout *m_layout;
    QHBoxLayout *m_input;
    QHBoxLayout *m_buttons;
    bool m_mobile = false;
    QLineEdit *m_query;
    QLabel *m_result;
    QAbstractButton *m_previous;
    QAbstractButton *m_next;
    QToolButton *m_case;
    QToolButton *m_regex;
};

/// The client's text editor page: a title field, the text with
/// highlighting, line numbers and folding, search, undo and redo, import,
/// and a selection menu. It stores nothing: Save and leaving are the
/// caller's callbacks, which get the page, the title and the text.
class EditorPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditorPage)

public:
    using SaveCallback = std::function<void(QWidget *page, const QString &title, const QString &text)>;
    using PopCallback = std::function<QCoro::Task<bool>(QWidget *page, QString title, QString text)>;

    struct Props
    {
        QString title;
        /// Absent while the caller is still loading the text.
        std::optional<QString> content;
        QList<EditorLanguage> languages;
        bool allowImport = false;
        bool titleEditable = false;
        /// Without it the page is read-only.
        SaveCallback onSave;
        PopCallback onPop;
    };

    /// Where imports come from; failures are shown through `global`. With a
    /// state container behind `global`, the find panel follows the view mode
    /// and the font the text scale.
    struct Services
    {
        GlobalState *global = nullptr;
        /// The body of a GET of the address, as text.
        std::function<QCoro::Task<tl::expected<QString, QString>>(QUrl)> fetchText;
        /// The picked file's bytes; nothing when cancelled.
        std::function<QCoro::Task<tl::expected<std::optional<QByteArray>, QString>>()> pickFile;
        /// The view mode without a state container.
        bool mobile = false;
    };

    static constexpr int titleMaxLength = 20;
    /// Idle time before Save's enablement is re-checked after typing.
    static constexpr int saveCheckMs = 120;

    explicit EditorPage(Props props, QWidget *parent = nullptr);
    EditorPage(Props props, Services services, QWidget *parent = nullptr);
    /// A read-only view of `text` highlighted as `language`.
    EditorPage(const QString &title, std::optional<QString> text, EditorLanguage language, QWidget *parent = nullptr);
    ~EditorPage() override;

    [[nodiscard]] bool isReadOnly() const { return !m_props.onSave; }
    [[nodiscard]] QString text() const;
    [[nodiscard]] QString titleText() const;
    [[nodiscard]] QsciScintilla *editor() const { return m_editor; }
    [[nodiscard]] QLineEdit *titleField() const { return m_title; }
    [[nodiscard]] QAbstractButton *saveButton() const { return m_save; }
    [[nodiscard]] EditorFindController &findController() const { return *m_find; }
    [[nodiscard]] FindPanel *findPanel() const { return m_findPanel; }
    [[nodiscard]] bool isLoading() const;

    /// Replaces the whole text as one undoable edit.
    void replaceText(const QString &text);
    [[nodiscard]] bool canUndo() const;
    [[nodiscard]] bool canRedo() const;
    void undo();
    void redo();
    /// The caller's new text: shown, with an empty undo history.
    void setContent(std::optional<QString> content);

    /// The action menu's entries (search, undo, redo, import).
    [[nodiscard]] QList<PopupMenuItemData> menuItems();
    /// The selection menu for the current selection.
    [[nodiscard]] QList<SelectionAction> currentSelectionActions() const;
    void runSelectionAction(SelectionAction action);
    /// Shows the selection menu for a request at `at` (editor coordinates);
    /// it then follows the selection until it is empty or an entry is used.
    void showSelectionMenu(const QPoint &at);
    /// The selection menu while it is shown.
    [[nodiscard]] QWidget *selectionMenu() const { return m_selectionMenu; }
    /// The text's font: the large body size at the current text scale (in
    /// points, as the editor takes it).
    [[nodiscard]] QFont editorFont() const;
    /// Re-checks Save's enablement now instead of after the idle pause.
    void refreshSaveEnabled();

    QCoro::Task<> importFromUrl();
    QCoro::Task<> importFromFile();
    /// The leave check; closes the page's route when it may go.
    QCoro::Task<bool> requestLeave();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void build();
    void applyLanguage();
    /// Colours for the theme's brightness, font for the text scale.
    void applyLook();
    void followState();
    /// Rebuilds the selection menu's entries and moves it to the selection.
    void refreshSelectionMenu();
    void placeSelectionMenu();
    void closeSelectionMenu();

    Props m_props;
    Services m_services;
    qsizetype m_contentBytes = 0;
    QsciScintilla *m_editor = nullptr;
    QLineEdit *m_title = nullptr;
    QAbstractButton *m_save = nullptr;
    EditorFindController *m_find = nullptr;
    FindPanel *m_findPanel = nullptr;
    QWidget *m_loading = nullptr;
    QTimer *m_saveCheck = nullptr;
    NextTurnOnce *m_lookRefresh = nullptr;
    std::vector<StateSubscription> m_subscriptions;
    QPointer<QWidget> m_selectionMenu;
    QList<SelectionAction> m_selectionMenuActions;
    /// Where the menu was asked for, for a menu without a selection.
    QPoint m_selectionMenuAt;
    bool m_selectionMenuFirstBuild = true;
    bool m_leaving = false;
};

/// A full-window route over everything else (sheets included) that holds
/// one editor page; Escape runs the page's leave check.
class EditorRoute final : public material::Overlay
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditorRoute)

public:
    explicit EditorRoute(EditorPage *page, QWidget *parent = nullptr);

    [[nodiscard]] EditorPage *page() const { return m_page; }

protected:
    void layoutSurface(qreal t) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPointer<EditorPage> m_page;
};

/// Opens `page` over the window of `context`; completes with the value the
/// caller pops it with (an empty QVariant when left without one).
QCoro::Task<QVariant> pushEditorPage(QWidget *context, EditorPage *page);
