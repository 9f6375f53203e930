#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <chrono>
#include <memory>
#include <optional>

#include "FakePanelGateway.h"
#include "json/Json.h"

/// The panel's JSON answers: `body` with `status`; {"data": data} with 200;
/// {"message": message} with `status`.
[[nodiscard]] TestHttpResponse demoJson(int status, const Json &body);
[[nodiscard]] TestHttpResponse demoData(const Json &data);
[[nodiscard]] TestHttpResponse demoMessage(int status, const char *message);
[[nodiscard]] TestHttpResponse demoMessage(int status, const QString &message);

/// The fake panel serving one demo account, for the run command and for
/// tests: sign-in with the demo e-mail and password, the account with a paid
/// plan, and a subscription whose proxies are loopback ports the stand-in
/// core can reach. Reached through its gateway (a CONNECT proxy) as any of
/// the service's hosts, with its own test CA.
///
/// With a state file the account's tokens outlive the process, as they do at
/// the real service, so a restarted run command keeps its user signed in.
/// Without one every panel draws fresh tokens.
class DemoPanel final
{
public:
    static constexpr auto email = "demo@melvora.example";
    static constexpr auto password = "melvora-demo";
    /// The base the client is pointed at; every host reaches the panel.
    static constexpr auto base = "https://demo.melvora.com";

    /// The state file's layout; a file of another version is started afresh.
    static constexpr int stateVersion = 1;

    /// `statePath` empty: nothing is kept. Otherwise the tokens stored there
    /// are used, or new ones are drawn and stored; a file that cannot be read
    /// is reported by stateError() and left as it is.
    explicit DemoPanel(const QString &statePath = {});
    ~DemoPanel();
    DemoPanel(const DemoPanel &) = delete;
    DemoPanel &operator=(const DemoPanel &) = delete;

    [[nodiscard]] bool isValid() const { return m_certificates.isValid(); }
    [[nodiscard]] QString error() const { return m_certificates.error(); }
    /// Why the state file was not used or not written; empty when it was.
    [[nodiscard]] QString stateError() const { return m_stateError; }
    /// "127.0.0.1:<port>" of the gateway.
    [[nodiscard]] QString proxyAddress() const;
    /// The hosts clients asked the gateway to tunnel to, in order.
    [[nodiscard]] const QStringList &tunnelledHosts() const { return m_gateway.connectedHosts(); }
    [[nodiscard]] const QSslCertificate &ca() const { return m_certificates.ca(); }
    /// The subscription's YAML as served.
    [[nodiscard]] QByteArray subscription() const;
    /// The subscription's address as the account shows it.
    [[nodiscard]] QString subscribeUrl() const;
    /// Sign-ins that succeeded.
    [[nodiscard]] int signIns() const { return m_signIns; }
    /// Downloads of the subscription with a valid token.
    [[nodiscard]] int subscriptionDownloads() const { return m_subscriptionDownloads; }

    /// The sign-in token handed out now; earlier ones are refused with 403.
    [[nodiscard]] QString token() const { return m_token; }
    /// Ends every session: a new sign-in token is drawn (and kept), so the
    /// tokens clients hold are refused from now on.
    void revokeSessions();
    /// The guest configuration then asks sign-ups for an e-mail code and a
    /// captcha ("turnstile"), and the panel serves its captcha page.
    void setCaptchaRequired(bool required) { m_captchaRequired = required; }
    /// The client version the panel's update manifest offers; nothing (the
    /// default) offers none.
    void setOfferedVersion(std::optional<QString> version) { m_offeredVersion = std::move(version); }
    /// How the subscription download answers: served (the default), failing
    /// with a server error, or served after `delay`.
    void setSubscriptionFailing(bool failing) { m_subscriptionFailing = failing; }
    void setSubscriptionDelay(std::chrono::milliseconds delay) { m_subscriptionDelay = delay; }
    /// The update file the offered version downloads (over 1 MiB, served
    /// with ranges), and its SHA-256 as the manifest names it.
    [[nodiscard]] static QByteArray updateFile();
    [[nodiscard]] static QString updateSha256();
    /// Update downloads the panel answered.
    [[nodiscard]] int updateDownloads() const { return m_updateDownloads; }
    /// The update file then arrives whole but with one byte changed on the
    /// way, so that it no longer matches the SHA-256 the manifest names.
    void setUpdateTampered(bool tampered) { m_updateTampered = tampered; }
    /// The subscription then has its proxies but no groups of its own: the
    /// core comes up without routes to choose from.
    void setRoutesMissing(bool missing) { m_routesMissing = missing; }
    /// Requests for codes that passed the captcha check.
    [[nodiscard]] int codesSent() const { return m_codesSent; }

    // The shop: plans and periods, orders, payment methods and checkout.

    /// One order of the demo account.
    struct Order
    {
        QString tradeNo;
        qint64 planId = 0;
        QString planName;
        QString period;
        qint64 totalCents = 0;
        int status = 0;
        qint64 createdAt = 0;
        bool checkedOut = false;
        /// The payment method its checkout named; -1 before a checkout.
        qint64 method = -1;
        int polls = 0;
        /// 1 a new plan, 2 a renewal of the held plan, 4 a traffic reset.
        int type = 1;
        /// What paying it changes, as the review shows it; null for none.
        Json entitlements;
    };

    /// Whether the demo account holds a plan (it does unless told otherwise).
    void setHasPlan(bool hasPlan) { m_hasPlan = hasPlan; }
    /// What checkOrder answers for a checked-out order, one answer per poll;
    /// the last repeats. 0, 0, 1, 3 unless told otherwise. Reaching 3 gives
    /// the account the order's plan.
    void setCheckSequence(QList<int> statuses) { m_checkSequence = std::move(statuses); }
    /// Refusals the order request answers, one per request, before it takes orders.
    void queueOrderRefusals(const QStringList &messages) { m_orderRefusals += messages; }
    /// Adds an order of plan 3's monthly period as it stands, newest first.
    QString addOrder(int status, qint64 totalCents);
    /// Adds an unpaid traffic reset of the held plan, as the traffic
    /// options order it, newest first.
    QString addResetOrder();
    /// Renewals of the held plan then carry what they change (type 2 with
    /// entitlements), so paying one goes through the review, as the traffic
    /// options need. Off by default: the shop's own purchases of the held
    /// plan go straight to checkout. Traffic resets always carry theirs.
    void setRenewalsReviewed(bool reviewed) { m_renewalsReviewed = reviewed; }
    /// The payment methods the panel offers.
    [[nodiscard]] static Json paymentMethods();
    /// The orders, newest first.
    [[nodiscard]] const QList<Order> &orders() const { return m_orders; }
    [[nodiscard]] std::optional<Order> order(const QString &tradeNo) const;
    /// The remote application configuration of the version document; the
    /// demo's own unless replaced; null leaves it out.
    void setAppConfig(Json appConfig) { m_appConfig = std::move(appConfig); }
    [[nodiscard]] const Json &appConfig() const { return m_appConfig; }
    /// Requests per path below "/api/v1".
    [[nodiscard]] int requestCount(const QString &path) const { return m_requests.value(path); }

    // Support: the free trial, tickets and the live-chat page.

    /// One support ticket of the demo account.
    struct Ticket
    {
        qint64 id = 0;
        QString subject;
        int status = 0;
        int replyStatus = 0;
        qint64 createdAt = 0;
        /// (text, from the user) in order.
        QList<std::pair<QString, bool>> messages;
    };
    /// Whether the account may still take the free trial (it may unless
    /// told otherwise, while it has no plan).
    void setTrialAvailable(bool available) { m_trialAvailable = available; }
    [[nodiscard]] const QList<Ticket> &tickets() const { return m_tickets; }
    /// Ticket replies are then refused with a message.
    void setTicketRepliesFailing(bool failing) { m_ticketRepliesFailing = failing; }
    /// The live-chat page served at "/cs.html" of every host.
    [[nodiscard]] static QByteArray chatPage();

    /// The demo's plans as the panel lists them.
    [[nodiscard]] static Json plans();

    // The account pages: balance, password, invitations and commission,
    // notices and the traffic log. The state file keeps what they change.

    [[nodiscard]] qint64 balanceCents() const { return m_balanceCents; }
    void setBalanceCents(qint64 cents) { m_balanceCents = cents; }
    /// The e-mail the account reports from now on (the sign-in stays the
    /// demo e-mail); the demo e-mail unless told otherwise.
    void setReportedEmail(QString reported) { m_reportedEmail = std::move(reported); }
    [[nodiscard]] qint64 commissionCents() const { return m_commissionCents; }
    void setCommissionCents(qint64 cents) { m_commissionCents = cents; }
    [[nodiscard]] const QStringList &inviteCodes() const { return m_inviteCodes; }
    /// Withdrawal requests taken (their payout accounts are not kept).
    [[nodiscard]] int withdrawals() const { return m_withdrawals; }
    /// The demo's three notices: ids 5 (30 days old), 6 (10 days) and 7 (yesterday).
    [[nodiscard]] static Json notices();
    /// The demo password signs in again (not kept in the state file).
    void restorePassword() { m_passwordHash.clear(); }
    /// Whether `candidate` is the account's password now.
    [[nodiscard]] bool passwordMatches(const QString &candidate) const;

private:
    void addAccountRoutes();
    void loadAccountState(const Json &account);
    [[nodiscard]] Json accountState() const;
    void addRoutes();
    void addShopRoutes();
    void addSupportRoutes();
    Ticket *findTicket(qint64 id);
    /// Routes that need the demo token; others get 403.
    void signedRoute(const QString &path, std::function<TestHttpResponse(const TestHttpRequest &)> handler);
    Order *findOrder(const QString &tradeNo);
    /// The held plan's expiry, 30 days from now.
    [[nodiscard]] static qint64 planExpiry();
    /// Gives a new order of the held plan its type and entitlements.
    void describeOrder(Order &order, const Json &plan) const;
    [[nodiscard]] Json orderJson(const Order &order) const;
    void loadState(const QString &path);
    void saveState();

    TestCertificates m_certificates;
    TestHttpServer m_panel;
    FakePanelGateway m_gateway { m_certificates, m_panel.port() };
    /// Stand-ins for the proxy servers: they accept and close, which is all
    /// the core's latency test needs.
    QList<std::shared_ptr<QTcpServer>> m_nodes;
    QString m_statePath;
    QString m_stateError;
    QString m_token;
    QString m_subscriptionToken;
    int m_signIns = 0;
    int m_subscriptionDownloads = 0;
    int m_codesSent = 0;
    bool m_captchaRequired = false;
    std::optional<QString> m_offeredVersion;
    bool m_updateTampered = false;
    bool m_subscriptionFailing = false;
    std::chrono::milliseconds m_subscriptionDelay { 0 };
    bool m_hasPlan = true;
    qint64 m_planId = 3;
    QString m_planName = QStringLiteral("Demo plan");
    QList<int> m_checkSequence { 0, 0, 1, 3 };
    bool m_renewalsReviewed = false;
    /// Bytes used this cycle; a paid traffic reset starts them again.
    qint64 m_uploaded = qint64(1200) * 1048576;
    qint64 m_downloaded = qint64(8400) * 1048576;
    QStringList m_orderRefusals;
    QList<Order> m_orders;
    int m_nextOrder = 1;
    Json m_appConfig;
    QHash<QString, int> m_requests;
    int m_updateDownloads = 0;
    bool m_routesMissing = false;
    /// SHA-256 of the password, hex; the state file never holds the password.
    QString m_passwordHash;
    qint64 m_balanceCents = 1200;
    QString m_reportedEmail = QString::fromLatin1(email);
    qint64 m_commissionCents = 12850;
    QStringList m_inviteCodes;
    int m_withdrawals = 0;
    bool m_trialAvailable = true;
    bool m_ticketRepliesFailing = false;
    QList<Ticket> m_tickets;
};
