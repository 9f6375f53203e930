#pragma once

#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "models/AppBarSearchState.h"
#include "models/AppBarState.h"

class QVBoxLayout;
class BackBlockCounter;
class CommonScaffoldFabExtendedProvider;
class UserScrollWatcher;

namespace material
{
    class LinearProgressIndicator;
}

/// The actions of an app bar with the app's spacing: `space` (4 when absent)
/// between consecutive widgets and 8 after the last. Gaps are empty fixed-width
/// widgets, so the list can go straight into a row layout.
[[nodiscard]] QList<QWidget *> genActions(const QList<QWidget *> &actions, std::optional<int> space = std::nullopt);

/// The page frame: a 56 px app bar with its loading bar, optional search mode
/// with keyword chips, the body, and a floating action button that collapses
/// while the user scrolls the body towards its end.
class CommonScaffold : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonScaffold)

public:
    static constexpr int appBarHeight = 56;

    explicit CommonScaffold(QWidget *parent = nullptr);
    ~CommonScaffold() override;

    /// The nearest scaffold around `widget`, or nullptr.
    [[nodiscard]] static CommonScaffold *of(const QWidget *widget);

    /// The page content; the scaffold takes it.
    void setBody(QWidget *body);
    [[nodiscard]] QWidget *body() const { return m_body; }
    void setTitle(const QString &title);
    [[nodiscard]] QString title() const { return m_title; }
    void setLoading(bool loading);
    [[nodiscard]] bool isLoading() const { return m_loading; }
    /// App-bar actions; the scaffold takes them.
    void setActions(const QList<QWidget *> &actions);
    /// The floating action button (nullptr: none); the scaffold takes it.
    void setFloatingActionButton(QWidget *button);
    [[nodiscard]] QWidget *floatingActionButton() const { return m_fab; }
    /// Enables search for the page; a state that differs by value replaces the current one.
    void setSearchState(const std::optional<AppBarSearchState> &searchState);
    void setOnKeywordsUpdate(std::function<void(const QStringList &)> onKeywordsUpdate);
    /// Replaces the built app bar; search mode, back handling and actions then do not apply.
    void setAppBar(QWidget *appBar);
    /// Where the search bar suspends the app's back-or-exit action (the
    /// state catalogue's back-block flag); none by default.
    void setBackBlocks(std::shared_ptr<BackBlockCounter> backBlocks);

    [[nodiscard]] const AppBarState &appBarState() const { return m_appBarState; }
    [[nodiscard]] bool isSearching() const;
    [[nodiscard]] bool isFabExtended() const { return m_fabExtended; }
    [[nodiscard]] QStringList keywords() const { return m_keywords; }
    /// The search text field while searching, else nullptr.
    [[nodiscard]] QLineEdit *searchField() const { return m_searchField; }

    /// Adds a filter keyword unless it is already there.
    void addKeyword(const QString &keyword);
    /// Removes the first occurrence of the keyword, if any.
    void deleteKeyword(const QString &keyword);
    /// Leaves search mode: clears the text and reports the empty query.
    void handleExitSearching();

Q_SIGNALS:
    void appBarStateChanged();
    void keywordsChanged(const QStringList &keywords);
    void fabExtendedChanged(bool extended);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setAppBarState(const AppBarState &state);
    void setFabExtended(bool extended);
    void rebuildAppBar();
    void rebuildKeywordBar();
    void placeFab();
    /// What the leading button depends on outside the scaffold, for noticing a move.
    [[nodiscard]] int leadingSource() const;
    void enterSearch();
    QWidget *buildAppBar();
    QWidget *wrapSearch(QWidget *bar);

    AppBarState m_appBarState;
    std::optional<AppBarSearchState> m_widgetSearchState;
    QString m_title;
    bool m_loading = false;
    bool m_fabExtended = true;
    int m_builtLeadingSource = -1;
    /// The page stack whose depth decides the implied back button.
    QPointer<QObject> m_watchedStack;
    QStringList m_keywords;
    QString m_searchText;
    std::function<void(const QStringList &)> m_onKeywordsUpdate;
    std::shared_ptr<BackBlockCounter> m_backBlocks;
    QList<QPointer<QWidget>> m_actions;

    QVBoxLayout *m_layout;
    QWidget *m_appBarHost;
    QPointer<QWidget> m_customAppBar;
    QPointer<QWidget> m_builtAppBar;
    QPointer<QLineEdit> m_searchField;
    material::LinearProgressIndicator *m_loadingBar;
    QWidget *m_keywordBar;
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_fab;
    CommonScaffoldFabExtendedProvider *m_fabProvider;
    QPointer<UserScrollWatcher> m_scrollWatcher;
};

/// A plain settings page: a scaffold with a title, actions and body only.
class BaseScaffold final : public CommonScaffold
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BaseScaffold)

public:
    BaseScaffold(const QString &title, QWidget *body, const QList<QWidget *> &actions = {}, QWidget *parent = nullptr);
};
