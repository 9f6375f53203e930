#pragma once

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

/// The referral page: commission available and pending, people invited, the
/// referral code and link, the commission rules, and the transfer to the
/// balance and the withdrawal request.
class MelvoraInvitePage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraInvitePage)

public:
    explicit MelvoraInvitePage(MelvoraServiceKit &kit, QWidget *parent = nullptr);
    ~MelvoraInvitePage() override;

    /// Pushes the page on the navigator around `context`.
    static void open(MelvoraServiceKit &kit, QWidget *context);

    /// Reads everything again; only the newest of overlapping loads is shown.
    QCoro::Task<> load();
    QCoro::Task<> transfer();
    QCoro::Task<> withdraw();

    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] const std::optional<MelvoraInviteData> &data() const { return m_data; }
    [[nodiscard]] const std::optional<MelvoraCommConfig> &config() const { return m_config; }
    [[nodiscard]] std::optional<QString> error() const { return m_error; }
    [[nodiscard]] QString referralLink() const;
    [[nodiscard]] qint64 available() const { return m_data ? m_data->availableCommissionCents : 0; }

Q_SIGNALS:
    void loaded();
    void actionFinished();

private:
    void render();
    void copy(const QString &text, const QString &label);

    MelvoraServiceKit &m_kit;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    material::IconButton *m_refresh = nullptr;
    std::optional<MelvoraInviteData> m_data;
    std::optional<MelvoraCommConfig> m_config;
    std::optional<QString> m_error;
    quint64 m_loadSerial = 0;
    bool m_loading = true;
};
