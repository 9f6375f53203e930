#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

#include "melvora/MelvoraShopModels.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraUi.h"

class ClockTimer;
class QLabel;

namespace material
{
    class Button;
    class Dialog;
}

class MelvoraQrCodeView;

/// Leads an existing order to payment: re-reads it, offers the payment
/// methods with their fees, reviews what the purchase changes, starts the
/// checkout and waits for the service to report the order completed. Every
/// step re-checks the session it started with and ends silently when it
/// changed; the paid action never runs for a signed-out or other account.
namespace MelvoraPayment
{
    /// Completes once the method sheet is open or the run has ended early.
    QCoro::Task<> present(MelvoraServiceKit &kit, QWidget *context, MelvoraPaidAction paid, QString tradeNo,
        bool requireEntitlements = false);

    /// The estimated data after activation: "500.0 MB", "100 GB", "1.5 GB".
    [[nodiscard]] QString dataText(qint64 bytes);
    /// The estimated expiry after activation: the medium date in the client's
    /// language and the 24-hour time; "No fixed expiry" without one.
    [[nodiscard]] QString expiryText(const MelvoraCheckoutEntitlements &entitlements);
    /// The review's note for the order's entitlements.
    [[nodiscard]] QString noteText(const MelvoraCheckoutEntitlements &entitlements);
    /// The subtitle of a method's tile for an order total.
    [[nodiscard]] QString feeSubtitle(const MelvoraPayMethod &method, qint64 totalCents);
}

/// The payment waiting dialog: shows what to do next and polls the order
/// every 3 seconds until it is completed, cancelled or refunded, the user
/// closes it or the session changes. Lives as long as its dialog.
class MelvoraPayWait final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraPayWait)

public:
    static constexpr std::chrono::seconds pollInterval { 3 };

    struct Start
    {
        QPointer<QWidget> caller;
        MelvoraSessionCapture session;
        QString tradeNo;
        QString payUrl;
        MelvoraPaidAction paid;
        qint64 initialStatus = 0;
        std::optional<QString> qrContent;
    };

    /// Opens the dialog over the caller's window; nothing when the caller is gone.
    static MelvoraPayWait *open(MelvoraServiceKit &kit, Start start);

    [[nodiscard]] qint64 status() const { return m_status; }
    [[nodiscard]] material::Dialog *dialog() const { return m_dialog; }
    [[nodiscard]] bool isPolling() const;
    /// A status request is outstanding.
    [[nodiscard]] bool isBusy() const { return m_busy; }

private:
    MelvoraPayWait(MelvoraServiceKit &kit, Start start, material::Dialog *dialog);
    void build();
    void rebuild();
    void tick();
    QCoro::Task<> poll();
    void stop();

    MelvoraServiceKit &m_kit;
    Start m_start;
    material::Dialog *m_dialog;
    qint64 m_status = 0;
    bool m_busy = false;
    bool m_finished = false;
    std::unique_ptr<ClockTimer> m_timer;
    QLabel *m_hint = nullptr;
    MelvoraQrCodeView *m_qr = nullptr;
    QWidget *m_qrBox = nullptr;
    material::Button *m_openButton = nullptr;
};
