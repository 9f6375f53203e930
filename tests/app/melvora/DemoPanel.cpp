/*
 * Acts as a demo service panel, answering sign-in, shop, order, subscription and update requests
 * with made-up data, and opens a local listener for each demo node. Construction draws tokens,
 * loads or creates the state file, starts the listeners and registers the routes. The handlers
 * read and change the same members, so an order that completes in the check route appears as the
 * plan in the getSubscribe answer. Signed requests are matched against m_token, subscription
 * downloads against m_subscriptionToken, and saveState() keeps both across runs.
 */
#include "DemoPanel.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTcpSocket>
#include <QUrlQuery>

#include <algorithm>

#include "json/Json.h"

using namespace Qt::StringLiterals;

// The helpers below all end here, so the status, compact body and content type of a JSON answer
// are set in one place.
TestHttpResponse demoJson(int status, const Json &body)
{
    return TestHttpResponse::withStatus(status, QByteArray::fromStdString(body.dump()))
        .withHeader("Content-Type", "application/json");
}

// Wraps the payload under "data" with status 200, which is also how a negative result such as a
// refused cancellation is sent.
TestHttpResponse demoData(const Json &data)
{
    Json body = Json::object();
    body["data"] = data;
    return demoJson(200, body);
}

TestHttpResponse demoMessage(int status, const char *message)
{
    Json body = Json::object();
    body["message"] = message;
    return demoJson(status, body);
}

// The temporary std::string lives until the call has returned, and the other overload copies the
// text into its body before that, so the pointer stays valid long enough.
TestHttpResponse demoMessage(int status, const QString &message)
{
    return demoMessage(status, message.toStdString().c_str());
}

namespace
{
    // Joins four random 64-bit numbers in hexadecimal. Leading zeros are not padded, so the length
    // varies up to 64 digits, and isDemoToken() therefore tests a range instead of an exact
    // length.
    QString demoRandomToken()
    {
        QString token;
        for (int i = 0; i < 4; ++i)
            token += QString::number(QRandomGenerator::system()->generate64(), 16);
        return token;
    }

    // The order matters: the constructor opens one listener per name and subscription() pairs
    // names and listeners by index.
    const QStringList &demoNodeNames()
    {
        static const QStringList names { u"Tokyo 01"_s, u"Singapore 02"_s, u"Los Angeles 03"_s };
        return names;
    }

    constexpr auto demoSiteKey = "demo-site-key";

    /// Shows the check for a moment, then posts a token, as the service's
    /// captcha page does once the check is solved.
    constexpr auto demoCaptchaPage
        = "<!doctype html><html><head><meta charset='utf-8'><title>Security check</title></head>"
          "<body style='font-family: sans-serif; text-align: center'><p>Checking that you are human…</p>"
          "<script>setTimeout(function () { MelvoraCaptcha.postMessage(JSON.stringify({kind: 'token', "
          "value: 'demo-captcha-token'})); }, 1500);</script></body></html>";

    /// The remote application configuration the demo publishes.
    constexpr auto demoAppConfig = R"({"seq": 1,
        "hosts": {"cs": ["https://cs.melvora.com/cs.html"], "download_page": "https://dl.melvora.com/"},
        "links": {"telegram": "https://t.me/melvora_official", "official_site": "https://melvora.com/"},
        "texts": {"en": {"mvAboutTagline": "Melvora demo: fast, private lines."}},
        "banner": {"id": "demo-welcome", "level": "info", "text": "Welcome to the Melvora demo panel.", "action": "open_cs"}})";

    // Copies the prices in as top-level fields of the plan. The order route relies on this, since
    // it looks the requested period up as a key of the plan, for example "month_price".
    Json demoPlan(qint64 id, const char *name, qint64 gigabytes, const Json &prices)
    {
        Json plan = Json::object();
        plan["id"] = id;
        plan["name"] = name;
        plan["transfer_enable"] = gigabytes;
        for (const auto &[key, value] : prices.items())
            plan[key] = value;
        return plan;
    }

    // Returns one field of a JSON body as text, so that 3 and "3" both read as "3". A body that is
    // no object, a missing key or a value of another type gives an empty string, which callers
    // take as not sent.
    QString demoField(const QByteArray &body, const char *key)
    {
        // With exceptions turned off, a broken body parses to a discarded value, which fails the
        // object test below.
        const Json sent = Json::parse(body.toStdString(), nullptr, false);
        if (!sent.is_object() || !sent.contains(key))
            return {};
        const Json &value = sent.at(key);
        if (value.is_string())
            return QString::fromStdString(value.get<std::string>());
        if (value.is_number_integer())
            return QString::number(value.get<qint64>());
        return {};
    }

    /// A token the state file may hold: what demoRandomToken() draws.
    bool isDemoToken(const Json &value)
    {
        if (!value.is_string())
            return false;
        const QString token = QString::fromStdString(value.get<std::string>());
        // Letters are accepted in lower case only because QString::number writes hexadecimal that
        // way. The limit of 128 is twice the longest token drawn.
        return !token.isEmpty() && token.size() <= 128 && std::all_of(token.cbegin(), token.cend(), [](QChar c) {
            return c.isDigit() || (c >= u'a' && c <= u'f');
        });
    }
}

// Fresh tokens are drawn first, so a missing or unusable state file still leaves the panel with
// working ones; loadState() replaces them only after its checks pass. With an empty path nothing
// is read or written.
DemoPanel::DemoPanel(const QString &statePath)
    : m_statePath(statePath)
    , m_token(demoRandomToken())
    , m_subscriptionToken(demoRandomToken())
    , m_appConfig(Json::parse(demoAppConfig))
{
    if (!m_statePath.isEmpty())
        loadState(m_statePath);
    for (qsizetype i = 0; i < demoNodeNames().size(); ++i) {
        auto node = std::make_shared<QTcpServer>();
        // Port 0 lets the system choose a free port; subscription() reads it back with
        // serverPort().
        node->listen(QHostAddress::LocalHost, 0);
        // The lambda takes the raw pointer on purpose: a shared pointer held by the server's own
        // connection would keep the server alive for good.
        QObject::connect(node.get(), &QTcpServer::newConnection, node.get(), [server = node.get()] {
            while (QTcpSocket *socket = server->nextPendingConnection()) {
                // Connected before disconnectFromHost(), which can emit disconnected at once when
                // nothing is waiting to be written; connected later, the deletion could be missed.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                socket->disconnectFromHost();
            }
        });
        m_nodes.append(node);
    }
    addRoutes();
    addAccountRoutes();
}

DemoPanel::~DemoPanel() = default;

// A missing file is the first run, so the fresh tokens are written out. An unreadable or unusable
// file is left as it is: m_statePath is cleared, which turns each later saveState() into a no-op,
// and m_stateError tells why.
void DemoPanel::loadState(const QString &path)
{
    QFile file(path);
    if (!file.exists()) {
        saveState();
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        // The message has to be built before the path is cleared: the constructor passes
        // m_statePath itself by reference, so clearing it empties path too.
        m_stateError = u"cannot read "_s + path + u": "_s + file.errorString();
        m_statePath.clear();
        return;
    }
    const Json state = Json::parse(file.readAll().toStdString(), nullptr, false);
    // The object test comes first because value() throws on anything else, including the discarded
    // value of a failed parse.
    const bool usable = state.is_object() && state.value("version", 0) == stateVersion
        && isDemoToken(state.value("token", Json())) && isDemoToken(state.value("subscription_token", Json()));
    if (!usable) {
        // Kept for whoever wants to look at it; the panel runs on fresh tokens.
        m_stateError = path + u" is not a demo panel state of version "_s + QString::number(stateVersion);
        m_statePath.clear();
        return;
    }
    // The checks above have shown both tokens to be strings, so at() and get() cannot throw here.
    m_token = QString::fromStdString(state.at("token").get<std::string>());
    m_subscriptionToken = QString::fromStdString(state.at("subscription_token").get<std::string>());
    // A state without an account block hands over null.
    loadAccountState(state.value("account", Json()));
}

// Writes the whole state anew. A failure is only recorded in m_stateError and keeps the path, so
// the next save tries again; a successful one clears an earlier error.
void DemoPanel::saveState()
{
    if (m_statePath.isEmpty())
        return;
    const QString folder = QFileInfo(m_statePath).absolutePath();
    // QSaveFile does not create folders, and mkpath() also succeeds when the folder already
    // exists.
    if (!QDir().mkpath(folder)) {
        m_stateError = u"cannot create "_s + folder;
        return;
    }
    Json state = Json::object();
    state["version"] = stateVersion;
    state["token"] = m_token.toStdString();
    state["subscription_token"] = m_subscriptionToken.toStdString();
    state["account"] = accountState();
    // Writes to a temporary file that commit() renames over the old one, so a failed save leaves
    // the previous state intact.
    QSaveFile file(m_statePath);
    if (!file.open(QIODevice::WriteOnly)) {
        m_stateError = u"cannot write "_s + m_statePath + u": "_s + file.errorString();
        return;
    }
    // The tokens sign the demo account in: owner-only, like the client's own.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QByteArray::fromStdString(state.dump(2)) + '\n');
    // An error from the write above is reported here as well, which is why its own result is not
    // examined.
    if (!file.commit())
        m_stateError = u"cannot write "_s + m_statePath + u": "_s + file.errorString();
    else
        m_stateError.clear();
}

// Replaces only the sign-in token: requests that carry the old one get 403 from then on, while
// subscription links keep working because their token is untouched. Saving makes the change
// outlast a restart.
void DemoPanel::revokeSessions()
{
    m_token = demoRandomToken();
    saveState();
}

// Builds the 1,572,864 bytes once and returns the same content in every run, so the checksum and
// the ETag derived from it stay stable between a broken-off download and its continuation.
QByteArray DemoPanel::updateFile()
{
    static const QByteArray file = [] {
        QByteArray bytes(1536 * 1024, Qt::Uninitialized);
        // The product alone would repeat every 256 bytes; the added quotient shifts the pattern by
        // one every 977 bytes. At i = 976 the quotient is 0, at i = 977 it becomes 1.
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
        return bytes;
    }();
    return file;
}

// Hashes the intact file even while m_updateTampered is set, so a tampered download does not match
// the published checksum.
QString DemoPanel::updateSha256()
{
    return QString::fromLatin1(QCryptographicHash::hash(updateFile(), QCryptographicHash::Sha256).toHex());
}

QString DemoPanel::proxyAddress() const
{
    return u"127.0.0.1:%1"_s.arg(m_gateway.serverPort());
}

QString DemoPanel::subscribeUrl() const
{
    return QString::fromLatin1(base) + u"/api/v1/client/subscribe?token="_s + m_subscriptionToken;
}

// Builds the profile as YAML text, with one socks5 entry per listener on the port it was given.
// When m_routesMissing is set, the text ends after the nodes with a single DIRECT rule and has no
// groups at all.
QByteArray DemoPanel::subscription() const
{
    QString yaml = u"mixed-port: 7890\nmode: rule\nlog-level: info\nproxies:\n"_s;
    QStringList names;
    for (qsizetype i = 0; i < m_nodes.size(); ++i) {
        // The name is filled in before the port by a separate arg() call, so a node name must not
        // contain a place marker such as %2, or the port would land inside it.
        const QString name = demoNodeNames().at(i);
        names << name;
        yaml += u"  - {name: \"%1\", type: socks5, server: 127.0.0.1, port: %2, udp: true}\n"_s.arg(name).arg(
            m_nodes.at(i)->serverPort());
    }
    if (m_routesMissing)
        return (yaml + u"rules:\n  - MATCH,DIRECT\n"_s).toUtf8();
    // Quotes each name and joins them with commas, giving "Tokyo 01", "Singapore 02", "Los Angeles
    // 03", ready to stand between the brackets of a group.
    const QString list = u"\""_s + names.join(u"\", \""_s) + u"\""_s;
    yaml += u"proxy-groups:\n"_s;
    yaml += u"  - {name: \"Melvora\", type: select, proxies: [\"Auto\", %1]}\n"_s.arg(list);
    yaml += u"  - {name: \"Auto\", type: url-test, proxies: [%1], url: \"http://www.gstatic.com/generate_204\", "
            u"interval: 300}\n"_s.arg(list);
    // The selection groups the service's profiles carry, which also take the
    // user's own nodes; the manual one stays last where it is a member.
    const QString manual = u"🛠 全部节点·手动"_s;
    yaml += u"  - {name: \"🌐 全局线路·总开关\", type: select, proxies: [\"Auto\", %1, \"%2\"]}\n"_s.arg(list, manual);
    yaml += u"  - {name: \"🏦 AI·金融·住宅\", type: select, proxies: [%1, \"%2\"]}\n"_s.arg(list, manual);
    // The manual group takes the nodes alone, since listing itself as a member would make it refer
    // to itself.
    yaml += u"  - {name: \"%2\", type: select, proxies: [%1]}\n"_s.arg(list, manual);
    // Rules are tried from the top and MATCH takes everything, so it has to be the last one.
    yaml += u"rules:\n  - DOMAIN-SUFFIX,local,DIRECT\n  - MATCH,Melvora\n"_s;
    return yaml.toUtf8();
}

// The plans differ in which price fields they carry, and a period without a field cannot be
// ordered: plan 5 has only a one-time price. Plan 3 alone has a reset price. Amounts are in cents.
Json DemoPanel::plans()
{
    Json list = Json::array();
    Json demo = demoPlan(
        3, "Demo plan", 100, Json { { "month_price", 1500 }, { "quarter_price", 4000 }, { "year_price", 15000 } });
    demo["tags"] = Json::array({ "推荐", "Streaming" });
    demo["content"] = "<p>Fast lines in **twelve** regions</p><p>---</p><p>[Fair use](https://melvora.com/fair)</p>";
    demo["reset_price"] = 500;
    list.push_back(demo);
    Json starter = demoPlan(5, "Starter", 20, Json { { "onetime_price", 990 } });
    starter["speed_limit"] = 100;
    starter["tags"] = Json::array({ "New" });
    starter["content"] = "A one-time pack to try every line.";
    list.push_back(starter);
    Json pro = demoPlan(7, "Pro", 300, Json { { "month_price", 3000 }, { "half_year_price", 16800 } });
    pro["content"] = "More data and priority lines.";
    list.push_back(pro);
    return list;
}

// Puts an order for plan 3 straight into the list, without the order route and without
// describeOrder(), so it carries no entitlements. New orders go to the front, which makes the list
// run from newest to oldest.
QString DemoPanel::addOrder(int status, qint64 totalCents)
{
    Order order;
    // The counter is padded to six digits, so 7 gives 2026000007. The three places that create
    // orders share m_nextOrder, which keeps their numbers distinct.
    order.tradeNo = u"2026%1"_s.arg(m_nextOrder++, 6, 10, QChar(u'0'));
    order.planId = 3;
    order.planName = u"Demo plan"_s;
    order.period = u"month_price"_s;
    order.totalCents = totalCents;
    order.status = status;
    order.createdAt = QDateTime::currentSecsSinceEpoch();
    m_orders.prepend(order);
    return order.tradeNo;
}

// Orders a traffic reset for the plan in m_planId and returns its number, or an empty string when
// plans() has no such plan. The price comes from the plan's reset_price and falls back to 0.
QString DemoPanel::addResetOrder()
{
    for (const Json &plan : plans()) {
        if (plan.value("id", qint64(0)) != m_planId)
            continue;
        Order order;
        order.tradeNo = u"2026%1"_s.arg(m_nextOrder++, 6, 10, QChar(u'0'));
        order.planId = m_planId;
        order.planName = m_planName;
        order.period = u"reset_price"_s;
        order.totalCents = plan.value("reset_price", qint64(0));
        order.createdAt = QDateTime::currentSecsSinceEpoch();
        describeOrder(order, plan);
        m_orders.prepend(order);
        return order.tradeNo;
    }
    return {};
}

// Counted from the moment of the call, so the date moves along with the clock: 30 * 86400 is
// 2,592,000 seconds ahead.
qint64 DemoPanel::planExpiry()
{
    return QDateTime::currentSecsSinceEpoch() + 30 * 86400;
}

// Fills in the order type and what the account would have after payment. It applies only to the
// plan already held; any other order keeps its default type and null entitlements. The order's
// planId and period must be set beforehand.
void DemoPanel::describeOrder(Order &order, const Json &plan) const
{
    if (!m_hasPlan || order.planId != m_planId)
        return;
    // Turns gigabytes into bytes in 64-bit arithmetic: 100 becomes 107,374,182,400.
    const qint64 quota = plan.value("transfer_enable", qint64(0)) * 1073741824;
    Json entitlements = Json::object();
    if (order.period == "reset_price"_L1) {
        // The check route looks for type 4 to set the traffic counters back to zero once the order
        // completes.
        order.type = 4;
        entitlements["action"] = "reset";
        entitlements["resets_usage"] = true;
        entitlements["expected_available_bytes"] = quota;
        entitlements["expected_expired_at"] = planExpiry();
    } else if (m_renewalsReviewed) {
        // Days added by each period. One that is not listed, such as onetime_price, yields 0 from
        // value() and leaves the expiry as it was.
        static const QHash<QString, qint64> days { { u"month_price"_s, 30 }, { u"quarter_price"_s, 90 },
            { u"half_year_price"_s, 180 }, { u"year_price"_s, 365 } };
        order.type = 2;
        entitlements["action"] = "renew";
        entitlements["resets_usage"] = false;
        // A renewal keeps the traffic already used, so only the rest is offered; usage beyond the
        // quota gives 0 instead of a negative number.
        entitlements["expected_available_bytes"] = std::max<qint64>(0, quota - m_uploaded - m_downloaded);
        // The new time is added to the current expiry, so a quarter ends 30 + 90 = 120 days from
        // now.
        entitlements["expected_expired_at"] = planExpiry() + days.value(order.period) * 86400;
    } else {
        // With m_renewalsReviewed off, a renewal stays an order without entitlements.
        return;
    }
    entitlements["discards_addon"] = false;
    entitlements["expired_reset"] = false;
    order.entitlements = entitlements;
}

// Returns a copy, so the caller's order does not follow later status changes.
std::optional<DemoPanel::Order> DemoPanel::order(const QString &tradeNo) const
{
    for (const Order &order : m_orders) {
        if (order.tradeNo == tradeNo)
            return order;
    }
    return std::nullopt;
}

// The pointer leads into m_orders and holds only until the list changes; handlers use it within
// one request and do not add orders meanwhile.
DemoPanel::Order *DemoPanel::findOrder(const QString &tradeNo)
{
    for (Order &order : m_orders) {
        if (order.tradeNo == tradeNo)
            return &order;
    }
    return nullptr;
}

Json DemoPanel::orderJson(const Order &order) const
{
    Json json = Json::object();
    json["trade_no"] = order.tradeNo;
    json["plan_id"] = order.planId;
    Json plan = Json::object();
    plan["name"] = order.planName;
    json["plan"] = plan;
    json["period"] = order.period;
    json["total_amount"] = order.totalCents;
    json["balance_amount"] = 0;
    json["status"] = order.status;
    json["type"] = order.type;
    json["created_at"] = order.createdAt;
    // Left out entirely when unset, so a reader can tell an order without entitlements by the
    // missing key.
    if (!order.entitlements.is_null())
        json["mw_checkout_entitlements"] = order.entitlements;
    return json;
}

// Registers a handler behind the sign-in check. The request is counted before the check, so
// refused ones count too, under the path without its /api/v1 prefix. The token is read from the
// member on each request, so revokeSessions() takes effect on the next one.
void DemoPanel::signedRoute(const QString &path, std::function<TestHttpResponse(const TestHttpRequest &)> handler)
{
    m_panel.route(u"/api/v1"_s + path, [this, path, handler = std::move(handler)](const TestHttpRequest &request) {
        ++m_requests[path];
        if (QString::fromUtf8(request.header("Authorization")) != m_token)
            return demoMessage(403, "Not signed in");
        return handler(request);
    });
}

Json DemoPanel::paymentMethods()
{
    // A channel whose fees the panel leaves unset sends them as null.
    return Json::parse(R"json([
        {"id": 1, "name": "支付宝 Alipay", "payment": "alipay", "handling_fee_fixed": 0, "handling_fee_percent": 0.6},
        {"id": 2, "name": "Card", "payment": "stripe", "handling_fee_fixed": 30, "handling_fee_percent": 2.5},
        {"id": 3, "name": "USDT (TRC20)", "payment": "usdt", "icon": "http://icons.example/usdt.png",
         "handling_fee_fixed": null, "handling_fee_percent": null}])json");
}

void DemoPanel::addShopRoutes()
{
    signedRoute(u"/user/plan/fetch"_s, [](const TestHttpRequest &) { return demoData(plans()); });
    signedRoute(u"/user/info"_s, [](const TestHttpRequest &) {
        Json data = Json::object();
        data["email"] = email;
        data["balance"] = 1200;
        data["commission_balance"] = 0;
        return demoData(data);
    });
    signedRoute(u"/user/comm/config"_s, [](const TestHttpRequest &) {
        Json data = Json::object();
        data["withdraw_methods"] = Json::array({ "Alipay", "USDT" });
        data["withdraw_close"] = 0;
        data["commission_withdraw_limit"] = 100;
        data["currency_symbol"] = "¥";
        return demoData(data);
    });
    signedRoute(u"/user/order/getPaymentMethod"_s, [](const TestHttpRequest &) { return demoData(paymentMethods()); });
    signedRoute(u"/user/order/save"_s, [this](const TestHttpRequest &request) {
        // Prepared refusals come before any other check and are used up one per request, in order;
        // once they are gone, orders are handled normally.
        if (!m_orderRefusals.isEmpty()) {
            const std::string message = m_orderRefusals.takeFirst().toStdString();
            Json body = Json::object();
            body["message"] = message;
            return demoJson(400, body);
        }
        const qint64 planId = demoField(request.body, "plan_id").toLongLong();
        const QString period = demoField(request.body, "period");
        // Only the plan the account holds can have its traffic reset.
        if (period == "reset_price"_L1 && (!m_hasPlan || planId != m_planId))
            return demoMessage(400, "No active plan to reset");
        for (const Json &plan : plans()) {
            // The period doubles as the key of the price, so plan 3 with quarter_price costs 4000,
            // while plan 5 with month_price matches nothing and ends in the refusal below.
            if (plan.value("id", qint64(0)) != planId || !plan.contains(period.toStdString()))
                continue;
            Order order;
            order.tradeNo = u"2026%1"_s.arg(m_nextOrder++, 6, 10, QChar(u'0'));
            order.planId = planId;
            order.planName = QString::fromStdString(plan.at("name").get<std::string>());
            order.period = period;
            order.totalCents = plan.at(period.toStdString()).get<qint64>();
            order.createdAt = QDateTime::currentSecsSinceEpoch();
            // Has to run before prepend(), which stores a copy of the order.
            describeOrder(order, plan);
            m_orders.prepend(order);
            return demoData(order.tradeNo.toStdString());
        }
        return demoMessage(400, "Unknown plan or period");
    });
    signedRoute(u"/user/order/fetch"_s, [this](const TestHttpRequest &) {
        Json list = Json::array();
        for (const Order &order : m_orders)
            list.push_back(orderJson(order));
        return demoData(list);
    });
    signedRoute(u"/user/order/detail"_s, [this](const TestHttpRequest &request) {
        const Order *order = findOrder(QUrlQuery(request.query).queryItemValue(u"trade_no"_s));
        return order ? demoData(orderJson(*order)) : demoMessage(404, "No such order");
    });
    signedRoute(u"/user/order/checkout"_s, [this](const TestHttpRequest &request) {
        Order *order = findOrder(demoField(request.body, "trade_no"));
        // Only an order in status 0 can be checked out; an unknown number gets the same answer.
        if (!order || order->status != 0)
            return demoMessage(400, "This order cannot be paid");
        order->checkedOut = true;
        // Starts the status sequence of the check route from its first entry again, also when the
        // same open order is checked out twice.
        order->polls = 0;
        const QString method = demoField(request.body, "method");
        order->method = method.isEmpty() ? -1 : method.toLongLong();
        Json body = Json::object();
        // Tested before the method, so an order that costs nothing gets type -1 and no payment
        // address whichever method was sent. Otherwise method 1 answers with type 0 and the
        // remaining ones with type 1.
        if (order->totalCents == 0) {
            body["type"] = -1;
            body["data"] = true;
        } else if (method == "1"_L1) {
            body["type"] = 0;
            body["data"] = QString(u"https://qr.melvora.com/pay/"_s + order->tradeNo).toStdString();
        } else {
            body["type"] = 1;
            body["data"] = QString(u"https://pay.melvora.com/checkout/"_s + order->tradeNo).toStdString();
        }
        return demoJson(200, body);
    });
    signedRoute(u"/user/order/check"_s, [this](const TestHttpRequest &request) {
        Order *order = findOrder(QUrlQuery(request.query).queryItemValue(u"trade_no"_s));
        if (!order)
            return demoMessage(404, "No such order");
        // The status moves only after a checkout, while it is below 2 and a sequence is set;
        // otherwise the route just reports it.
        if (order->checkedOut && order->status < 2 && !m_checkSequence.isEmpty()) {
            // Each poll takes the next entry, and the last one repeats. With the sequence 0, 1, 3
            // the first three polls answer 0, 1 and 3, after which the status is no longer below 2
            // and stays put.
            order->status = m_checkSequence.at(std::min<qsizetype>(order->polls, m_checkSequence.size() - 1));
            ++order->polls;
            // Status 3 hands the plan to the account. Since it also ends the polling above, this
            // happens once per order, and traffic used later is not wiped by another check.
            if (order->status == 3) {
                m_hasPlan = true;
                m_planId = order->planId;
                m_planName = order->planName;
                if (order->type == 4) {
                    m_uploaded = 0;
                    m_downloaded = 0;
                }
            }
        }
        return demoData(order->status);
    });
    signedRoute(u"/user/order/cancel"_s, [this](const TestHttpRequest &request) {
        Order *order = findOrder(demoField(request.body, "trade_no"));
        // A refusal is sent as false with status 200, unlike the 400 of the checkout.
        if (!order || order->status != 0)
            return demoData(false);
        order->status = 2;
        return demoData(true);
    });
}

// Adds the shop and support routes, then those registered directly on m_panel. The latter skip
// signedRoute(), so they are not counted in m_requests, and a handler that needs a signed-in user
// has to compare the header itself, as getSubscribe does.
void DemoPanel::addRoutes()
{
    addShopRoutes();
    addSupportRoutes();
    m_panel.route(u"/api/v1/guest/comm/config"_s, [this](const TestHttpRequest &) {
        Json data = Json::object();
        // Both switches follow the one flag and are sent as 1 or 0, not as booleans. The captcha
        // type and site key come along only when the check is on.
        data["is_email_verify"] = m_captchaRequired ? 1 : 0;
        data["is_captcha"] = m_captchaRequired ? 1 : 0;
        if (m_captchaRequired) {
            data["captcha_type"] = "turnstile";
            data["turnstile_site_key"] = demoSiteKey;
        }
        Json body = Json::object();
        body["data"] = data;
        return demoJson(200, body);
    });
    m_panel.route(u"/api/v1/passport/comm/sendEmailVerify"_s, [this](const TestHttpRequest &request) {
        const Json sent = Json::parse(request.body.toStdString(), nullptr, false);
        // The object test must precede contains() and at(). A refused request returns before the
        // counter, so m_codesSent holds only accepted ones.
        if (m_captchaRequired
            && (!sent.is_object() || !sent.contains("turnstile_token") || !sent.at("turnstile_token").is_string()))
            return demoMessage(422, "Security check required");
        ++m_codesSent;
        Json body = Json::object();
        body["data"] = true;
        return demoJson(200, body);
    });
    m_panel.route(u"/downloads/version.json"_s, [this](const TestHttpRequest &) {
        Json body = Json::object();
        // Without an offered version the answer has no "platforms" key at all; indexing below
        // creates it together with its entry.
        if (m_offeredVersion) {
            Json mac = Json::object();
            mac["latest_version"] = m_offeredVersion->toStdString();
            mac["changelog"] = "- Faster line switching\n- Fixes";
            mac["download_url"] = "https://dl.melvora.com/Melvora-" + m_offeredVersion->toStdString() + ".dmg";
            mac["sha256"] = updateSha256().toStdString();
            body["platforms"]["macos_x64"] = mac;
        }
        if (!m_appConfig.is_null())
            body["app_config"] = m_appConfig;
        return demoJson(200, body);
    });
    // Any version's file is the demo update; ranges as a download host serves them.
    m_panel.setFallback([this](const TestHttpRequest &request) {
        if (request.method != "GET" || !request.path.startsWith(u"/Melvora-"_s) || !request.path.endsWith(u".dmg"_s))
            return TestHttpResponse::withStatus(404, "not found");
        ++m_updateDownloads;
        // The copy shares its data with the static file until it is written to, so the change
        // below detaches it and leaves the original bytes alone.
        QByteArray file = updateFile();
        // Flips one bit in the middle, so length and ETag stay the same and only the checksum
        // tells the difference.
        if (m_updateTampered)
            file[file.size() / 2] = static_cast<char>(file[file.size() / 2] ^ 0x01);
        const QByteArray etag = "\"demo-" + updateSha256().left(16).toLatin1() + "\"";
        const QByteArray range = request.header("Range");
        qint64 from = 0;
        // Only the open form "bytes=N-" is honoured, and only when If-Range is absent or names the
        // current ETag. Anything else leaves from at 0 and sends the whole file, so a client never
        // joins parts of different files.
        if (range.startsWith("bytes=") && range.endsWith('-')
            && (request.header("If-Range").isNull() || request.header("If-Range") == etag))
            from = range.mid(6, range.size() - 7).toLongLong();
        // A start at or past the end leaves nothing to send, so the answer is 416 with the full
        // size for the client to compare with.
        if (from >= file.size())
            return TestHttpResponse::withStatus(416).withHeader(
                "Content-Range", "bytes */" + QByteArray::number(file.size()));
        TestHttpResponse answer = TestHttpResponse::withStatus(from > 0 ? 206 : 200, file.mid(from));
        // The last position is inclusive: resuming at 1000 gives "bytes 1000-1572863/1572864". A
        // start of 0 is answered as a plain 200 without this header.
        if (from > 0)
            answer = answer.withHeader("Content-Range",
                "bytes " + QByteArray::number(from) + "-" + QByteArray::number(file.size() - 1) + "/"
                    + QByteArray::number(file.size()));
        return answer.withHeader("ETag", etag).withHeader("Content-Type", "application/octet-stream");
    });
    m_panel.route(u"/mw/captcha.html"_s, [](const TestHttpRequest &) {
        return TestHttpResponse::ok(QByteArray(demoCaptchaPage)).withHeader("Content-Type", "text/html; charset=utf-8");
    });
    m_panel.route(u"/api/v1/passport/auth/login"_s, [this](const TestHttpRequest &request) {
        const Json sent = Json::parse(request.body.toStdString(), nullptr, false);
        // The object test guards value(), which throws on other types, so a body that is not valid
        // JSON counts as wrong credentials.
        const bool known = sent.is_object() && sent.value("email", std::string()) == email
            && passwordMatches(QString::fromStdString(sent.value("password", std::string())));
        if (!known)
            return demoMessage(400, "Incorrect e-mail or password");
        ++m_signIns;
        Json data = Json::object();
        // The same token goes out under both names; it is the one the signed routes expect in the
        // Authorization header.
        data["token"] = m_token.toStdString();
        data["auth_data"] = m_token.toStdString();
        Json body = Json::object();
        body["data"] = data;
        return demoJson(200, body);
    });
    m_panel.route(u"/api/v1/user/getSubscribe"_s, [this](const TestHttpRequest &request) {
        if (QString::fromUtf8(request.header("Authorization")) != m_token)
            return demoMessage(403, "Not signed in");
        Json data = Json::object();
        // Kept apart from the address the sign-in accepts, so the two can be made to differ.
        data["email"] = m_reportedEmail.toStdString();
        if (m_hasPlan) {
            data["plan_id"] = m_planId;
            Json plan = Json::object();
            plan["name"] = m_planName;
            data["plan"] = plan;
            // The cast makes the product 64-bit; two plain int factors would overflow.
            data["transfer_enable"] = qint64(100) * 1073741824;
            data["expired_at"] = planExpiry();
        } else {
            data["transfer_enable"] = 0;
            // An account without a plan reports no traffic and a null expiry, and the plan keys
            // are missing.
            data["expired_at"] = nullptr;
        }
        data["device_limit"] = 3;
        data["alive_ip"] = 1;
        data["u"] = m_uploaded;
        data["d"] = m_downloaded;
        data["subscribe_url"] = subscribeUrl().toStdString();
        Json body = Json::object();
        body["data"] = data;
        return demoJson(200, body);
    });
    m_panel.route(u"/api/v1/client/subscribe"_s, [this](const TestHttpRequest &request) {
        // The token in the address stands in for the sign-in header, so a downloader that knows
        // only the link can fetch the profile.
        if (QUrlQuery(request.query).queryItemValue(u"token"_s) != m_subscriptionToken)
            return demoMessage(403, "Unknown subscription");
        // Counted before the failure switch, so failing downloads count as well, while those with
        // an unknown token do not.
        ++m_subscriptionDownloads;
        if (m_subscriptionFailing)
            return demoMessage(500, "Subscription unavailable");
        // The delay applies to the successful answer only; the refusals above are not held back.
        return TestHttpResponse::ok(subscription())
            .withHeader("Content-Type", "text/yaml; charset=utf-8")
            .delayed(m_subscriptionDelay);
    });
}
