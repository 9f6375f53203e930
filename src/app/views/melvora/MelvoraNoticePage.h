#pragma once

#include <QList>
#include <QSet>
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

/// The service's announcements as plain text, newest as the service orders
/// them; opening the page marks them as seen.
class MelvoraNoticePage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraNoticePage)

public:
    explicit MelvoraNoticePage(MelvoraServiceKit &kit, QWidget *parent = nullptr);
    ~MelvoraNoticePage() override;

    /// Pushes the page on the navigator around `context`.
    static void open(MelvoraServiceKit &kit, QWidget *context);

    /// Reads the notices again; only the newest of overlapping loads is shown.
    QCoro::Task<> load();
    /// Shows the whole body of a long notice, or folds it again.
    void toggleExpanded(qint64 id);

    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] const QList<MelvoraNotice> &notices() const { return m_notices; }
    [[nodiscard]] bool isExpanded(qint64 id) const { return m_expanded.contains(id); }

Q_SIGNALS:
    void loaded();

private:
    void render();
    QWidget *noticeCard(const MelvoraNotice &notice, QWidget *parent);

    MelvoraServiceKit &m_kit;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    material::IconButton *m_refresh = nullptr;
    QList<MelvoraNotice> m_notices;
    QSet<qint64> m_expanded;
    std::optional<QString> m_error;
    quint64 m_loadSerial = 0;
    bool m_loading = true;
};
