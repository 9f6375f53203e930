#include "DemoPanel.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrlQuery>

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
}

DemoPanel::DemoPanel()
    : m_token(demoRandomToken())
    , m_subscriptionToken(demoRandomToken())
{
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
    m_panel.route(u"/api/v1/guest/comm/config"_s, [](const TestHttpRequest &) {
        Json data = Json::object();
        data["is_email_verify"] = 0;
        data["is_captcha"] = 0;
        Json body = Json::object();
        body["data"] = data;
        return demoJson(200, body);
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
        return TestHttpResponse::ok(subscription()).withHeader("Content-Type", "text/yaml; charset=utf-8");
    });
}
