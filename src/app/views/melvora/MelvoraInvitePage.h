#pragma once

#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "melvora/MelvoraSupportModels.h"
#include "views/melvora/MelvoraLoadedPage.h"

class QVBoxLayout;
struct MelvoraActionResult;
struct MelvoraServiceKit;

namespace material
{
    class IconButton;
}

/// The referral page: commission available and pending, people invited, the
/// referral code and link, the commission rules, and the transfer to the
/// balance and the withdrawal request.
class MelvoraInvitePage final : public MelvoraLoadedPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraInvitePage)

public:
    explicit MelvoraInvitePage(MelvoraServiceKit &kit, QWidget *parent = nullptr);
    ~MelvoraInvitePage() override;

    /// Reads everything again; only the newest of overlapping loads is shown.
    QCoro::Task<> load() override;
    QCoro::Task<> transfer();
    QCoro::Task<> withdraw();

    [[nodiscard]] const std::optional<MelvoraInviteData> &data() const { return m_data; }
    [[nodiscard]] const std::optional<MelvoraCommConfig> &config() const { return m_config; }
    [[nodiscard]] QString referralLink() const;
    [[nodiscard]] qint64 available() const { return m_data ? m_data->availableCommissionCents : 0; }

Q_SIGNALS:
    void actionFinished();

private:
    /// What one load fetched; nothing of it once the page is gone.
    struct InviteAnswer
    {
        std::optional<MelvoraInviteData> data;
        std::optional<MelvoraCommConfig> config;
    };

    void render() override;
    void copy(const QString &text, const QString &label);
    QCoro::Task<InviteAnswer> fetch(QString token);
    /// Tells `text` and ends the action.
    void refuse(const QString &text);
    /// Runs a commission action with the signed-in token, tells its answer
    /// and reloads after success.
    QCoro::Task<> act(std::function<QCoro::Task<MelvoraActionResult>(QString token)> call);

    std::optional<MelvoraInviteData> m_data;
    std::optional<MelvoraCommConfig> m_config;
};
