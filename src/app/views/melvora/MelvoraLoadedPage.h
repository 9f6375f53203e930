#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>

#include "widgets/ScrollColumn.h"

class QMargins;
class QStackedWidget;
class QVBoxLayout;
struct MelvoraServiceKit;
namespace material
{
    class IconButton;
}

/// A service page that shows what it loads: the app bar with refresh over a
/// stack whose first page is the loading ring, whether a load runs, and its
/// error. Its scrolling pages load again when pulled down; the ring offers
/// nothing to pull. Only the newest of overlapping loads shows its answer,
/// and none once the page is gone.
class MelvoraLoadedPage : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraLoadedPage)

public:
    ~MelvoraLoadedPage() override;

    /// Loads again; only the newest of overlapping loads is shown.
    virtual QCoro::Task<> load() = 0;

    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }

Q_SIGNALS:
    /// A load has ended and its outcome is shown.
    void loaded();

protected:
    /// The page named `name` with the head titled `title`; its refresh
    /// button is named `refreshName`.
    MelvoraLoadedPage(
        MelvoraServiceKit &kit, const QString &name, const QString &title, const QString &refreshName, QWidget *parent);

    /// Shows the page's state.
    virtual void render() = 0;

    /// Shows the first state and starts the first load: the last step of a
    /// page's constructor.
    void start();

    [[nodiscard]] QStackedWidget *stack() const { return m_stack; }

    /// Adds to the stack the frameless scrolling page named `name` that shows
    /// what was loaded; its layout has `margins` and `spacing`.
    void addList(const QString &name, const QMargins &margins, int spacing);
    /// Adds to the stack another scrolling page named `name` (an empty or
    /// error note); like the list, pulling it down loads again.
    ScrollColumn addScrollPage(const QString &name, const QMargins &margins, int spacing);
    [[nodiscard]] QWidget *listContent() const { return m_listContent; }
    [[nodiscard]] QVBoxLayout *listLayout() const { return m_listLayout; }

    /// While a load runs: shows the ring and answers true. Otherwise enables
    /// refresh and answers false.
    [[nodiscard]] bool showsRing() const;

    /// Starts a load: `fetch` runs with the signed-in token. Nothing when not
    /// signed in (then the load has ended with "not signed in"), when a newer
    /// load started meanwhile, or when the page is gone; the caller ends the
    /// load with finish() after taking the value.
    template <typename T> QCoro::Task<std::optional<T>> run(std::function<QCoro::Task<T>(const QString &)> fetch)
    {
        const QPointer<QWidget> self(this);
        const std::optional<std::pair<quint64, QString>> started = begin();
        if (!started)
            co_return std::nullopt;
        auto fetching = fetch(started->second);
        T value = co_await std::move(fetching);
        if (!self || started->first != m_serial)
            co_return std::nullopt;
        co_return std::optional<T>(std::move(value));
    }

    /// A whole load of a list: the records `fetch` answers go to `records`
    /// and the load ends.
    template <typename T>
    QCoro::Task<> loadRecords(QList<T> &records, std::function<QCoro::Task<QList<T>>(const QString &)> fetch)
    {
        auto loading = run<QList<T>>(std::move(fetch));
        std::optional<QList<T>> loaded = co_await std::move(loading);
        if (!loaded)
            co_return;
        records = std::move(*loaded);
        finish();
    }

    /// Ends the load with `error` (none when it succeeded) and shows it.
    void finish(std::optional<QString> error = std::nullopt);

    MelvoraServiceKit &m_kit;

private:
    /// The load's serial and the token; nothing when not signed in.
    std::optional<std::pair<quint64, QString>> begin();

    material::IconButton *m_refresh = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_listContent = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    std::optional<QString> m_error;
    quint64 m_serial = 0;
    bool m_loading = true;
};
