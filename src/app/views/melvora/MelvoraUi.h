#pragma once

// The small kit every service page shares: the session a piece of work
// started with, the 4 s toast, continuations bound to a page, the link
// opener, the service app bar and the blocking progress dialog.

#include <QFont>
#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "melvora/MelvoraAuth.h"
#include "overlays/Overlay.h"
#include "theme/TypeScale.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "widgets/ScrollColumn.h"

class QLabel;
class QStackedWidget;
class QVBoxLayout;
namespace material
{
    enum class Icon : char32_t;
    class BottomSheet;
    class Card;
    class IconButton;
    class TextLabel;
}

class StateContainer;

/// How long a service page's toast stays.
inline constexpr std::chrono::milliseconds melvoraToastDuration { 4000 };

/// The signed-in session a piece of work started with. After every await the
/// work asks isCurrent() and drops its result silently when the answer is no:
/// a sign-out or another account never sees the old account's results.
class MelvoraSessionCapture final
{
public:
    /// Nothing unless signed in with a token.
    [[nodiscard]] static std::optional<MelvoraSessionCapture> of(MelvoraAuthNotifier &auth);

    /// Same epoch, still signed in, same token; false once the session
    /// object is gone.
    [[nodiscard]] bool isCurrent() const;
    /// isCurrent() and `page` still exists.
    template <typename W> [[nodiscard]] bool isCurrentFor(const QPointer<W> &page) const { return page && isCurrent(); }

    [[nodiscard]] const QString &token() const { return m_token; }
    [[nodiscard]] qint64 epoch() const { return m_epoch; }
    [[nodiscard]] MelvoraAuthNotifier *auth() const { return m_auth; }

private:
    MelvoraSessionCapture(MelvoraAuthNotifier &auth, QString token, qint64 epoch);

    QPointer<MelvoraAuthNotifier> m_auth;
    QString m_token;
    qint64 m_epoch = 0;
};

/// A floating message for 4 s at the bottom of the page's window; nothing
/// when the page is gone or not in a window.
void melvoraToast(const QPointer<QWidget> &page, const QString &text);

/// Runs `then` with the task's result unless `context` is gone by then: a
/// page destroyed while its request runs is never touched.
template <typename T, typename Then> void melvoraContinue(QCoro::Task<T> task, QObject *context, Then then)
{
    QCoro::connect(std::move(task), context, std::move(then));
}

/// Opens links outside the client.
class ILinkOpener
{
public:
    virtual ~ILinkOpener() = default;
    /// Hands `url` to the system's default handler; false when that failed.
    [[nodiscard]] virtual bool open(const QUrl &url) = 0;
};

/// The desktop's default handlers.
class DesktopLinkOpener final : public ILinkOpener
{
public:
    [[nodiscard]] bool open(const QUrl &url) override;
};

/// An http or https URL with a host: the only links payments open.
[[nodiscard]] bool isMelvoraWebLink(const QUrl &url);

/// "¥" and the cents / 100 with exactly two decimals.
[[nodiscard]] QString melvoraMoney(qint64 cents);

/// A data size: below 2^30 bytes whole megabytes ("1024 MB"), else
/// gigabytes with one decimal ("1.0 GB").
[[nodiscard]] QString melvoraByteSize(qint64 bytes);

/// How melText shows its text.
struct MelvoraTextLook
{
    /// The label's object name; none when empty.
    QString name {};
    bool wrap = false;
    int weight = QFont::Normal;
};

/// A label kept on one line whose text is fitted to the label's width as
/// the width, the font or the text changes. Owned by the label.
class MelvoraOneLineText : public QObject
{
public:
    void setText(const QString &text);
    [[nodiscard]] const QString &text() const { return m_text; }

protected:
    explicit MelvoraOneLineText(QLabel *label);
    /// Shows the text fitted to the label's width now.
    virtual void apply() = 0;

    QLabel *m_label;
    QString m_text;
};

/// Cuts the text with an ellipsis (the whole text as its tooltip) when its
/// row leaves too little room; a label cut at the edge without one reads as
/// a different word.
class MelvoraOneLineEllipsis final : public MelvoraOneLineText
{
public:
    explicit MelvoraOneLineEllipsis(QLabel *label);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply() override;
};

/// Keeps the whole text in view by drawing it smaller where the label is too
/// narrow for it, never larger than the label's own font.
class MelvoraScaleDown final : public MelvoraOneLineText
{
public:
    explicit MelvoraScaleDown(QLabel *label);

    /// The share of its own size the text is drawn at now; 1 when it fits.
    [[nodiscard]] qreal scale() const { return m_scale; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply() override;

    QFont m_base;
    qreal m_scale = 1;
    bool m_applying = false;
};

/// A label that shows `text` as plain text: what the service and the user
/// wrote is never markup.
[[nodiscard]] material::TextLabel *melText(
    const QString &text, material::TextStyle style, QWidget *parent, const MelvoraTextLook &look = {});

/// A dialog that asks to confirm: its object name, title, text or content
/// (taken), and the names of its cancel and confirm buttons.
struct MelvoraConfirm
{
    QString name {};
    QString title {};
    QString text {};
    QWidget *content = nullptr;
    QString cancel {};
    QString cancelName {};
    QString confirm {};
    QString confirmName {};
};

/// Opens `confirm` over `window`; true once the user confirmed, false when
/// the dialog closed any other way.
[[nodiscard]] QCoro::Task<bool> melConfirm(QWidget *window, MelvoraConfirm confirm);

/// Opens `confirm` over `page`'s window and, once confirmed while `page`
/// exists and the session has a token, runs `call` with the token. Nothing
/// when the dialog was declined, the page is gone or nobody is signed in.
template <typename T>
[[nodiscard]] QCoro::Task<std::optional<T>> melConfirmedCall(
    QWidget *page, MelvoraAuthNotifier &auth, MelvoraConfirm confirm, std::function<QCoro::Task<T>(QString token)> call)
{
    const QPointer<QWidget> self(page);
    auto confirming = melConfirm(page->window(), std::move(confirm));
    const bool accepted = co_await std::move(confirming);
    if (!self || !accepted)
        co_return std::nullopt;
    const std::optional<QString> token = auth.state().token;
    if (!token || token->isEmpty())
        co_return std::nullopt;
    auto calling = call(*token);
    T value = co_await std::move(calling);
    co_return std::optional<T>(std::move(value));
}

/// The service app bar: a back button 70 from the left edge, the title, and
/// `actions` at the trailing end (taken).
[[nodiscard]] QWidget *melAppBar(const QString &title, const QList<QWidget *> &actions, QWidget *parent);

/// Makes `page` a whole service page named `name`, with a filled background,
/// and gives it a column without margins or spacing.
QVBoxLayout *melPageColumn(QWidget *page, const QString &name);

/// The app bar's refresh button named `name`; a click runs `reload` while
/// `page` exists.
[[nodiscard]] material::IconButton *melRefreshButton(QWidget *page, const QString &name, std::function<void()> reload);

/// The head of a service page named `name` that loads a list: the page's
/// layout with the app bar, whose refresh button (named `refreshName`) runs
/// `reload`, and below it a stack whose first page is the loading ring.
struct MelvoraPageFrame
{
    material::IconButton *refresh = nullptr;
    QStackedWidget *stack = nullptr;
};
[[nodiscard]] MelvoraPageFrame melPageFrame(
    QWidget *page, const QString &name, const QString &title, const QString &refreshName, std::function<void()> reload);

/// A frameless scrolling page named `name` added to `stack`: the area, its
/// content widget and the content's column, with `margins` and `spacing`.
[[nodiscard]] ScrollColumn melScrollPage(
    QStackedWidget *stack, const QString &name, const QMargins &margins, int spacing);

/// A content widget and its layout.
struct MelvoraScrollPage
{
    QWidget *content = nullptr;
    QVBoxLayout *layout = nullptr;
};

/// A scroll-controlled bottom sheet named `name`, not yet open, and its
/// content widget with the content's column spaced by `spacing`; the caller
/// sets the content once it is filled.
struct MelvoraSheet
{
    material::BottomSheet *sheet = nullptr;
    QWidget *content = nullptr;
    QVBoxLayout *column = nullptr;
};
[[nodiscard]] MelvoraSheet melSheet(const QString &name, int spacing);
/// A frameless scrolling list added to `column` (of `parent`), taking the
/// room left; its widget and the widget's layout, without margins and spaced
/// by `spacing`.
[[nodiscard]] MelvoraScrollPage melScrollList(QVBoxLayout *column, QWidget *parent, int spacing);

/// A filled card named `name` for a page's list, and its column: 16 px
/// margins, spaced by `spacing`.
struct MelvoraListCard
{
    material::Card *card = nullptr;
    QVBoxLayout *column = nullptr;
};
[[nodiscard]] MelvoraListCard melListCard(QWidget *parent, const QString &name, int spacing);

/// Pushes `page` as a full page on the navigator around `context`, with the
/// route of the current layout; without a navigator the page is deleted.
void melvoraPushPage(StateContainer &container, QWidget *context, QWidget *page);

/// Pushes a new `Page` on the navigator around `context`.
template <typename Page> void melvoraOpen(MelvoraServiceKit &kit, QWidget *context)
{
    melvoraPushPage(kit.container, context, new Page(kit));
}

/// The note a page shows where its list is empty: `icon` over `text`, high
/// on the page; the text label has `look`.
void melEmptyNote(
    QVBoxLayout *layout, QWidget *parent, material::Icon icon, const QString &text, const MelvoraTextLook &look);

/// The app bar's back action: pops the page's navigator when it can, else
/// closes the content overlay the page lies in, else nothing. True when
/// something happened.
bool melvoraBack(QWidget *page);

/// A modal dialog over the window of `over` that a tap outside does not
/// close: a 22 × 22 progress ring and `text`. Closes when the guard goes,
/// so every path out of the work that opened it closes it, also when the
/// page that opened it is gone by then.
class MelvoraBlockingProgress final
{
public:
    MelvoraBlockingProgress(QWidget *over, const QString &text);
    ~MelvoraBlockingProgress();
    MelvoraBlockingProgress(const MelvoraBlockingProgress &) = delete;
    MelvoraBlockingProgress &operator=(const MelvoraBlockingProgress &) = delete;

    /// Closes it now (removes this dialog only, whatever lies above it).
    void close();
    [[nodiscard]] material::Overlay *dialog() const { return m_dialog; }

private:
    QPointer<material::Overlay> m_dialog;
};

/// Object name of the blocking progress dialog.
inline constexpr auto melvoraBlockingProgressName = "melvoraBlockingProgress";
