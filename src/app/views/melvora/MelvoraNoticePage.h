#pragma once

#include <QList>
#include <QSet>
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

/// The service's announcements as plain text, newest as the service orders
/// them; opening the page marks them as seen.
class MelvoraNoticePage final : public MelvoraLoadedPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraNoticePage)

public:
    explicit MelvoraNoticePage(MelvoraServiceKit &kit, QWidget *parent = nullptr);
    ~MelvoraNoticePage() override;

    /// Reads the notices again; only the newest of overlapping loads is shown.
    QCoro::Task<> load() override;
    /// Shows the whole body of a long notice, or folds it again.
    void toggleExpanded(qint64 id);

    [[nodiscard]] const QList<MelvoraNotice> &notices() const { return m_notices; }
    [[nodiscard]] bool isExpanded(qint64 id) const { return m_expanded.contains(id); }

private:
    void render() override;
    QWidget *noticeCard(const MelvoraNotice &notice, QWidget *parent);

    QList<MelvoraNotice> m_notices;
    QSet<qint64> m_expanded;
};
