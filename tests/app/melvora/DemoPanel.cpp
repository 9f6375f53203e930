#include "DemoPanel.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTcpSocket>
#include <QUrlQuery>

#include <algorithm>

#include "common/json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    QString demoRandomToken()
    {
        QString token;
        for (int i = 0; i < 4; ++i)
            token += QString::number(QRandomGenerator::system()->generate64(), 16);
        return token;
    }

    TestHttpResponse demoJson(int status, const Json &body)
    {
        return TestHttpResponse::withStatus(status, QByteArray::fromStdString(body.dump()))
            .withHeader("Content-Type", "application/json");
    }

    TestHttpResponse demoMessage(int status, const char *message)
    {
        Json body = Json::object();
        body["message"] = message;
        return demoJson(status, body);
    }

    const QStringList &demoNodeNames()
    {
        static const QStringList names { u"Tokyo 01"_s, u"Singapore 02"_s, u"Los Angeles 03"_s };
        return names;
    }

    constexpr auto demoSiteKey = "demo-site-key";

    /// Posts a token once loaded, as the service's captcha page does after a
    /// solved check.
    constexpr auto demoCaptchaPage = "<!doctype html><html><body>Security check"
                                     "<script>MelvoraCaptcha.postMessage(JSON.stringify({kind: 'token', "
                                     "value: 'demo-captcha-token'}));</script></body></html>";

    /// A token the state file may hold: what demoRandomToken() draws.
    bool isDemoToken(const Json &value)
    {
        if (!value.is_string())
            return false;
        const QString token = QString::fromStdString(value.get<std::string>());
        return !token.isEmpty() && token.size() <= 128 && std::all_of(token.cbegin(), token.cend(), [](QChar c) {
            return c.isDigit() || (c >= u'a' && c <= u'f');
        });
    }
}

DemoPanel::DemoPanel(const QString &statePath)
    : m_statePath(statePath)
    , m_token(demoRandomToken())
    , m_subscriptionToken(demoRandomToken())
{
    if (!m_statePath.isEmpty())
        loadState(m_statePath);
    for (qsizetype i = 0; i < demoNodeNames().size(); ++i) {
        auto node = std::make_shared<QTcpServer>();
        node->listen(QHostAddress::LocalHost, 0);
        QObject::connect(node.get(), &QTcpServer::newConnection, node.get(), [server = node.get()] {
            while (QTcpSocket *socket = server->nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                socket->disconnectFromHost();
            }
        });
        m_nodes.append(node);
    }
    addRoutes();
}

DemoPanel::~DemoPanel() = default;

void DemoPanel::loadState(const QString &path)
{
    QFile file(path);
    if (!file.exists()) {
        saveState();
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_stateError = u"cannot read "_s + path + u": "_s + file.errorString();
        m_statePath.clear();
        return;
    }
    const Json state = Json::parse(file.readAll().toStdString(), nullptr, false);
    const bool usable = state.is_object() && state.value("version", 0) == stateVersion
        && isDemoToken(state.value("token", Json())) && isDemoToken(state.value("subscription_token", Json()));
    if (!usable) {
        // Kept for whoever wants to look at it; the panel runs on fresh tokens.
        m_stateError = path + u" is not a demo panel state of version "_s + QString::number(stateVersion);
        m_statePath.clear();
        return;
    }
    m_token = QString::fromStdString(state.at("token").get<std::string>());
    m_subscriptionToken = QString::fromStdString(state.at("subscription_token").get<std::string>());
}

void DemoPanel::saveState()
{
    if (m_statePath.isEmpty())
        return;
    const QString folder = QFileInfo(m_statePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        m_stateError = u"cannot create "_s + folder;
        return;
    }
    Json state = Json::object();
    state["version"] = stateVersion;
    state["token"] = m_token.toStdString();
    state["subscription_token"] = m_subscriptionToken.toStdString();
    QSaveFile file(m_statePath);
    if (!file.open(QIODevice::WriteOnly)) {
        m_stateError = u"cannot write "_s + m_statePath + u": "_s + file.errorString();
        return;
    }
    // The tokens sign the demo account in: owner-only, like the client's own.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QByteArray::fromStdString(state.dump(2)) + '\n');
    if (!file.commit())
        m_stateError = u"cannot write "_s + m_statePath + u": "_s + file.errorString();
    else
        m_stateError.clear();
}

void DemoPanel::revokeSessions()
{
    m_token = demoRandomToken();
    saveState();
}

QByteArray DemoPanel::updateFile()
{
    static const QByteArray file = [] {
        QByteArray bytes(1536 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
        return bytes;
    }();
    return file;
}

QString DemoPanel::updateSha256()
{
    return QString::fromLatin1(QCryptographicHash::hash(updateFile(), QCryptographicHash::Sha256).toHex());
}

QString DemoPanel::proxyAddress() const
{
    return u"127.0.0.1:%1"_s.arg(m_gateway.serverPort());
}

QByteArray DemoPanel::subscription() const
{
    QString yaml = u"mixed-port: 7890\nmode: rule\nlog-level: info\nproxies:\n"_s;
    QStringList names;
    for (qsizetype i = 0; i < m_nodes.size(); ++i) {
        const QString name = demoNodeNames().at(i);
        names << name;
        yaml += u"  - {name: \"%1\", type: socks5, server: 127.0.0.1, port: %2, udp: true}\n"_s.arg(name).arg(
            m_nodes.at(i)->serverPort());
    }
    if (m_routesMissing)
        return (yaml + u"rules:\n  - MATCH,DIRECT\n"_s).toUtf8();
    const QString list = u"\""_s + names.join(u"\", \""_s) + u"\""_s;
    yaml += u"proxy-groups:\n"_s;
    yaml += u"  - {name: \"Melvora\", type: select, proxies: [\"Auto\", %1]}\n"_s.arg(list);
    yaml += u"  - {name: \"Auto\", type: url-test, proxies: [%1], url: \"http://www.gstatic.com/generate_204\", "
            u"interval: 300}\n"_s.arg(list);
    yaml += u"rules:\n  - DOMAIN-SUFFIX,local,DIRECT\n  - MATCH,Melvora\n"_s;
    return yaml.toUtf8();
}

void DemoPanel::addRoutes()
{
    m_panel.route(u"/api/v1/guest/comm/config"_s, [this](const TestHttpRequest &) {
        Json data = Json::object();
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
        if (m_offeredVersion) {
            Json mac = Json::object();
            mac["latest_version"] = m_offeredVersion->toStdString();
            mac["changelog"] = "- Faster line switching\n- Fixes";
            mac["download_url"] = "https://dl.melvora.com/Melvora-" + m_offeredVersion->toStdString() + ".dmg";
            mac["sha256"] = updateSha256().toStdString();
            body["platforms"]["macos_x64"] = mac;
        }
        return demoJson(200, body);
    });
    // Any version's file is the demo update; ranges as a download host serves them.
    m_panel.setFallback([this](const TestHttpRequest &request) {
        if (request.method != "GET" || !request.path.startsWith(u"/Melvora-"_s) || !request.path.endsWith(u".dmg"_s))
            return TestHttpResponse::withStatus(404, "not found");
        ++m_updateDownloads;
        const QByteArray file = updateFile();
        const QByteArray etag = "\"demo-" + updateSha256().left(16).toLatin1() + "\"";
        const QByteArray range = request.header("Range");
        qint64 from = 0;
        if (range.startsWith("bytes=") && range.endsWith('-')
            && (request.header("If-Range").isNull() || request.header("If-Range") == etag))
            from = range.mid(6, range.size() - 7).toLongLong();
        if (from >= file.size())
            return TestHttpResponse::withStatus(416).withHeader(
                "Content-Range", "bytes */" + QByteArray::number(file.size()));
        TestHttpResponse answer = TestHttpResponse::withStatus(from > 0 ? 206 : 200, file.mid(from));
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
        const bool known = sent.is_object() && sent.value("email", std::string()) == email
            && sent.value("password", std::string()) == password;
        if (!known)
            return demoMessage(400, "Incorrect e-mail or password");
        ++m_signIns;
        Json data = Json::object();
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
        data["email"] = email;
        data["plan_id"] = 3;
        Json plan = Json::object();
        plan["name"] = "Demo plan";
        data["plan"] = plan;
        data["transfer_enable"] = qint64(100) * 1073741824;
        data["u"] = qint64(1200) * 1048576;
        data["d"] = qint64(8400) * 1048576;
        data["expired_at"] = QDateTime::currentSecsSinceEpoch() + 30 * 86400;
        data["subscribe_url"]
            = QString(QString::fromLatin1(base) + u"/api/v1/client/subscribe?token="_s + m_subscriptionToken)
                  .toStdString();
        Json body = Json::object();
        body["data"] = data;
        return demoJson(200, body);
    });
    m_panel.route(u"/api/v1/client/subscribe"_s, [this](const TestHttpRequest &request) {
        if (QUrlQuery(request.query).queryItemValue(u"token"_s) != m_subscriptionToken)
            return demoMessage(403, "Unknown subscription");
        ++m_subscriptionDownloads;
        return TestHttpResponse::ok(subscription()).withHeader("Content-Type", "text/yaml; charset=utf-8");
    });
}
