#pragma once

#include <QList>
#include <QWidget>

#include <QCoroTask>

#include <optional>

#include "melvora/MelvoraSupportModels.h"
#include "views/melvora/MelvoraLoadedPage.h"

class QVBoxLayout;
struct MelvoraServiceKit;

namespace material
{
    class IconButton;
}

/// The month's data usage: totals of upload, download and both, then one
/// row per day the service reports with a bar against the busiest day.
class MelvoraStatPage final : public MelvoraLoadedPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraStatPage)

public:
    explicit MelvoraStatPage(MelvoraServiceKit &kit, QWidget *parent = nullptr);
    ~MelvoraStatPage() override;

    /// Reads the log again; only the newest of overlapping loads is shown.
    QCoro::Task<> load() override;

    [[nodiscard]] const QList<MelvoraTrafficLog> &logs() const { return m_logs; }

private:
    void render() override;

    QList<MelvoraTrafficLog> m_logs;
};
