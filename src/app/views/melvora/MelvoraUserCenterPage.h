#pragma once

#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QVBoxLayout;
class MelvoraAvatarImage;
class MelvoraOneLineEllipsis;
class MelvoraScaleDown;
struct MelvoraServiceKit;

namespace material
{
    class TextLabel;
}

/// The signed-in user's account: profile, balance, data left and expiry,
/// the ways to the shop, orders and referral rewards, the subscription
/// reset, the password change and sign-out.
class MelvoraUserCenterPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraUserCenterPage)

public:
    explicit MelvoraUserCenterPage(MelvoraServiceKit &kit, QWidget *parent = nullptr);
    ~MelvoraUserCenterPage() override;

    /// "yyyy-MM-dd" of the local day of `expiredAt`; "No expiry" for none or 0.
    [[nodiscard]] static QString expiryText(const std::optional<qint64> &expiredAt);
    /// Why a new password is refused before it is sent; nothing when it may
    /// be sent. Nothing is trimmed.
    [[nodiscard]] static std::optional<QString> passwordRefusal(const QString &password, const QString &confirmation);

    [[nodiscard]] std::optional<qint64> balanceCents() const { return m_balance; }

    QCoro::Task<> changePassword();
    QCoro::Task<> resetSubscription();
    QCoro::Task<> signOut();

Q_SIGNALS:
    void balanceLoaded();
    void actionFinished();

private:
    QCoro::Task<> loadBalance();
    void refresh();
    QWidget *miniCard(char32_t icon, const QString &label, const QString &name, QWidget *parent);
    QWidget *actionRow(char32_t icon, const QString &label, const QString &name, bool danger, QWidget *parent);

    MelvoraServiceKit &m_kit;
    MelvoraAvatarImage *m_avatar = nullptr;
    material::TextLabel *m_email = nullptr;
    material::TextLabel *m_plan = nullptr;
    MelvoraOneLineEllipsis *m_emailText = nullptr;
    MelvoraScaleDown *m_balanceValue = nullptr;
    MelvoraScaleDown *m_dataValue = nullptr;
    MelvoraScaleDown *m_expiryValue = nullptr;
    std::optional<qint64> m_balance;
};
