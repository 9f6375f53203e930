#pragma once

#include <QList>
#include <QWidget>

#include <QCoroTask>

#include <optional>

#include "melvora/MelvoraSupportModels.h"

class QStackedWidget;
class QVBoxLayout;
struct MelvoraServiceKit;

namespace material
{
    class IconButton;
}

/// The month's data usage: totals of upload, download and both, then one
/// row per day the service reports with a bar against the busiest day.
class MelvoraStatPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraStatPage)

public:
    explicit MelvoraStatPage(MelvoraServiceKit &kit, QWidget *parent = nullptr);
    ~MelvoraStatPage() override;

    /// Pushes the page on the navigator around `context`.
    static void open(MelvoraServiceKit &kit, QWidget *context);

    /// Reads the log again; only the newest of overlapping loads is shown.
    QCoro::Task<> load();

    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] const QList<MelvoraTrafficLog> &logs() const { return m_logs; }
    [[nodiscard]] std::optional<QString> error() const { return m_error; }

Q_SIGNALS:
    void loaded();

private:
    void render();

    MelvoraServiceKit &m_kit;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    material::IconButton *m_refresh = nullptr;
    QList<MelvoraTrafficLog> m_logs;
    std::optional<QString> m_error;
    quint64 m_loadSerial = 0;
    bool m_loading = true;
};
