// The demo account's own pages: balance and commission, invitation codes,
// withdrawals, notices, the traffic log, the password and the subscription
// reset.

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>

#include "DemoPanel.h"

using namespace Qt::StringLiterals;

namespace
{
    // Answers a refused request with status 400 and the given message. Handlers return it before
    // they touch any member or call saveState(), so a refused request leaves the account and the
    // state file unchanged.
    TestHttpResponse accountRefusal(const char *message)
    {
        return demoMessage(400, message);
    }

    // Parses without exceptions: a malformed body gives a discarded value, which is no object.
    // That, like an array or a bare number, becomes an empty object, so callers can use value() on
    // the result, which would throw on another type.
    Json accountSent(const TestHttpRequest &request)
    {
        const Json sent = Json::parse(request.body.toStdString(), nullptr, false);
        return sent.is_object() ? sent : Json::object();
    }

    // Gives an empty string for a missing key and for a value of another type, so callers test
    // only for emptiness. The null default lets value() hand back whatever is stored; asking it
    // for a string directly would throw on a number.
    QString accountText(const Json &sent, const char *key)
    {
        const Json value = sent.value(key, Json());
        return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
    }

    // Lowercase hex of the SHA-256 over the UTF-8 bytes. The state file stores this form, so
    // changing the encoding or the algorithm would stop stored passwords from matching.
    QString accountHash(const QString &password)
    {
        return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
    }

    QString accountDrawCode()
    {
        static const QString letters = u"ABCDEFGHJKLMNPQRSTUVWXYZ23456789"_s;
        QString code;
        for (int i = 0; i < 8; ++i)
            code += letters.at(QRandomGenerator::global()->bounded(letters.size()));
        return code;
    }
}

bool DemoPanel::passwordMatches(const QString &candidate) const
{
    // An empty stored hash means the password was never changed or was restored, so the demo
    // password counts.
    const QString expected = m_passwordHash.isEmpty() ? accountHash(QString::fromLatin1(password)) : m_passwordHash;
    return accountHash(candidate) == expected;
}

Json DemoPanel::notices()
{
    // Times are taken at each call, so the notices keep their ages however long the process runs.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    Json list = Json::array();
    Json newest = Json::object();
    newest["id"] = 7;
    newest["title"] = "New Singapore lines";
    newest["content"] = "<p>Two new <b>Singapore</b> lines are online.</p><ul><li>Singapore 04</li>"
                        "<li>Singapore 05</li></ul><p>Update your subscription to see them.</p>";
    newest["created_at"] = now - 86400;
    newest["tags"] = Json::array({ "Lines", "New" });
    list.push_back(newest);
    Json maintenance = Json::object();
    maintenance["id"] = 6;
    maintenance["title"] = "Maintenance finished";
    maintenance["content"] = "The planned maintenance of the Tokyo lines has finished.<br>Thank you for waiting. "
                             "Speeds are back to normal on every line, and the lines that were moved for the "
                             "maintenance are back in their usual places &amp; groups.";
    maintenance["created_at"] = now - 10 * 86400;
    maintenance["tags"] = Json::array({ "Maintenance" });
    list.push_back(maintenance);
    Json welcome = Json::object();
    welcome["id"] = 5;
    welcome["title"] = "Welcome to Melvora";
    welcome["content"] = "Thanks for choosing Melvora. Invite friends from Referral rewards to earn commission.";
    welcome["created_at"] = now - 30 * 86400;
    // This notice has no "tags" key at all, unlike the two before it, so clients also meet a
    // notice without tags.
    list.push_back(welcome);
    return list;
}

// Takes over each value only if it has the expected type; otherwise the member keeps its default,
// so a partial account object still loads. The keys must match those written by accountState().
void DemoPanel::loadAccountState(const Json &account)
{
    if (!account.is_object())
        return;
    const Json hash = account.value("password_sha256", Json());
    if (hash.is_string())
        m_passwordHash = QString::fromStdString(hash.get<std::string>());
    if (const Json balance = account.value("balance", Json()); balance.is_number_integer())
        m_balanceCents = balance.get<qint64>();
    if (const Json commission = account.value("commission", Json()); commission.is_number_integer())
        m_commissionCents = commission.get<qint64>();
    if (const Json codes = account.value("invite_codes", Json()); codes.is_array()) {
        // Appends to the list rather than replacing it, so loading twice would duplicate the
        // codes. Entries that are not strings are skipped.
        for (const Json &code : codes) {
            if (code.is_string())
                m_inviteCodes.append(QString::fromStdString(code.get<std::string>()));
        }
    }
    if (const Json withdrawals = account.value("withdrawals", Json()); withdrawals.is_number_integer())
        m_withdrawals = withdrawals.get<int>();
}

Json DemoPanel::accountState() const
{
    Json account = Json::object();
    // Left out while the demo password is in force, so a later load finds no hash and the demo
    // password still signs in.
    if (!m_passwordHash.isEmpty())
        account["password_sha256"] = m_passwordHash.toStdString();
    account["balance"] = m_balanceCents;
    account["commission"] = m_commissionCents;
    Json codes = Json::array();
    for (const QString &code : m_inviteCodes)
        codes.push_back(code.toStdString());
    account["invite_codes"] = codes;
    account["withdrawals"] = m_withdrawals;
    return account;
}

void DemoPanel::addAccountRoutes()
{
    signedRoute(u"/user/info"_s, [this](const TestHttpRequest &) {
        Json data = Json::object();
        data["email"] = email;
        data["balance"] = m_balanceCents;
        data["commission_balance"] = m_commissionCents;
        return demoData(data);
    });
    signedRoute(u"/user/comm/config"_s, [](const TestHttpRequest &) {
        Json data = Json::object();
        data["withdraw_methods"] = Json::array({ "Alipay", "USDT" });
        data["withdraw_close"] = 0;
        // Agrees with the 5000 cents that the withdrawal route demands (50 * 100); change both
        // together.
        data["commission_withdraw_limit"] = 50;
        data["commission_withdraw_fee"] = "10";
        data["currency_symbol"] = "¥";
        return demoData(data);
    });
    signedRoute(u"/user/invite/fetch"_s, [this](const TestHttpRequest &) {
        Json codes = Json::array();
        for (const QString &code : m_inviteCodes) {
            Json entry = Json::object();
            entry["code"] = code.toStdString();
            codes.push_back(entry);
        }
        Json data = Json::object();
        data["codes"] = codes;
        // Only the last entry follows the account; a transfer or withdrawal shows up there on the
        // next fetch.
        data["stat"] = Json::array({ 3, 0, 2500, 30, m_commissionCents });
        return demoData(data);
    });
    signedRoute(u"/user/invite/save"_s, [this](const TestHttpRequest &) {
        m_inviteCodes.append(accountDrawCode());
        saveState();
        return demoData(true);
    });
    signedRoute(u"/user/transfer"_s, [this](const TestHttpRequest &request) {
        const Json amount = accountSent(request).value("transfer_amount", Json());
        // Fractions, numbers sent as text, zero and negative amounts are refused; a negative one
        // would otherwise move balance back into commission.
        if (!amount.is_number_integer() || amount.get<qint64>() <= 0)
            return accountRefusal("Invalid transfer amount");
        const qint64 cents = amount.get<qint64>();
        if (cents > m_commissionCents)
            return accountRefusal("Insufficient commission");
        // The same amount leaves one side and enters the other, so their sum is unchanged. From
        // 12850 and 1200, a transfer of 2850 leaves 10000 commission and 4050 balance.
        m_commissionCents -= cents;
        m_balanceCents += cents;
        saveState();
        return demoData(true);
    });
    signedRoute(u"/user/ticket/withdraw"_s, [this](const TestHttpRequest &request) {
        const Json sent = accountSent(request);
        if (accountText(sent, "withdraw_method").isEmpty() || accountText(sent, "withdraw_account").isEmpty())
            return accountRefusal("Withdrawal method and account are required");
        // Exactly 5000 passes. Since a withdrawal takes the whole commission, a second one
        // straight after it is refused here.
        if (m_commissionCents < 5000)
            return accountRefusal("Commission below the minimum withdrawal");
        // Support settles it by hand: the commission is held until then.
        m_commissionCents = 0;
        ++m_withdrawals;
        saveState();
        return demoData(true);
    });
    signedRoute(u"/user/notice/fetch"_s, [](const TestHttpRequest &) { return demoData(notices()); });
    signedRoute(u"/user/stat/getTrafficLog"_s, [](const TestHttpRequest &) {
        const QDate today = QDate::currentDate();
        Json records = Json::array();
        // Seven records, today first, each stamped with the start of its day in local time.
        for (int back = 0; back < 7; ++back) {
            const QDate day = today.addDays(-back);
            Json record = Json::object();
            record["record_at"] = day.startOfDay().toSecsSinceEpoch();
            record["u"] = qint64(40 + 13 * back) * 1048576;
            // Multiplying by 5 modulo 7 visits 0 to 6 once each, so the days differ without rising
            // steadily: 600, 1450, then 1110 MiB, and never above 1620.
            record["d"] = qint64(600 + 170 * ((back * 5) % 7)) * 1048576;
            records.push_back(record);
        }
        return demoData(records);
    });
    signedRoute(u"/user/changePassword"_s, [this](const TestHttpRequest &request) {
        const Json sent = accountSent(request);
        // Checked before the new password, so a request wrong in both gets this message.
        if (!passwordMatches(accountText(sent, "old_password")))
            return accountRefusal("The old password is incorrect");
        const QString fresh = accountText(sent, "new_password");
        if (fresh.size() < 8)
            return accountRefusal("The new password is too short");
        m_passwordHash = accountHash(fresh);
        saveState();
        return demoData(true);
    });
    signedRoute(u"/user/resetSecurity"_s, [this](const TestHttpRequest &) {
        QString token;
        // Four 64-bit numbers in hex without leading zeros, so the token has at most 64 digits and
        // its length can vary.
        for (int i = 0; i < 4; ++i)
            token += QString::number(QRandomGenerator::system()->generate64(), 16);
        // Only the subscription token changes; the sign-in token stays, so the client remains
        // signed in. The answer carries the whole new address, not just the token.
        m_subscriptionToken = token;
        saveState();
        return demoData(QString(QString::fromLatin1(base) + u"/api/v1/client/subscribe?token="_s + m_subscriptionToken)
                            .toStdString());
    });
}
