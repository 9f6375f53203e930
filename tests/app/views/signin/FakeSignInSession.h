/*
 * Answers a sign-in page from plain fields, without a network: the login, register, code and token
 * requests each add one line of text to calls and return answer. Writing a field is silent;
 * signals come only from setStatus and from the first clientConfig() call while config is empty.
 */
#pragma once

#include <QStringList>

#include <optional>

#include "views/signin/SignInSession.h"

// NOLINTNEXTLINE(google-global-names-in-headers)
using namespace Qt::StringLiterals;

/// A session whose answers the test sets; it records what the page asked.
class FakeSignInSession final : public SignInSession
{
public:
    using SignInSession::SignInSession;

    MelvoraAuthStatus status() const override { return currentStatus; }
    std::optional<QString> error() const override { return lastError; }
    std::optional<MelvoraClientConfig> currentClientConfig() const override { return config; }
    QCoro::Task<MelvoraClientConfig> clientConfig() override
    {
        // The defaults are stored before the signal, so a slot that reads currentClientConfig()
        // already sees them. Later calls return the same config without a signal.
        if (!config) {
            config = MelvoraClientConfig::defaults();
            Q_EMIT clientConfigChanged();
        }
        co_return *config;
    }
    QStringList panelBases() const override { return bases; }

    QCoro::Task<bool> login(QString email, QString password) override
    {
        calls.append(u"login "_s + email + u' ' + password);
        co_return answer;
    }
    QCoro::Task<bool> registerAccount(QString email, QString password, QString inviteCode, QString emailCode,
        std::optional<QString> captchaToken) override
    {
        // Parts are joined by single blanks, so an empty one leaves two blanks in a row, and a
        // missing captcha token is written as "-". Tests compare these lines exactly.
        calls.append(u"register "_s + email + u' ' + password + u' ' + inviteCode + u' ' + emailCode + u' '
            + captchaToken.value_or(u"-"_s));
        co_return answer;
    }
    QCoro::Task<bool> sendEmailVerify(QString email, std::optional<QString> captchaToken) override
    {
        calls.append(u"send "_s + email + u' ' + captchaToken.value_or(u"-"_s));
        co_return answer;
    }
    QCoro::Task<bool> loginWithToken(QString token) override
    {
        calls.append(u"token "_s + token);
        co_return answer;
    }

    // Use this rather than writing currentStatus when the page has to react.
    void setStatus(MelvoraAuthStatus status)
    {
        currentStatus = status;
        Q_EMIT statusChanged();
    }

    MelvoraAuthStatus currentStatus = MelvoraAuthStatus::loggedOut;
    std::optional<QString> lastError;
    std::optional<MelvoraClientConfig> config;
    QStringList bases { u"https://panel.test"_s };
    bool answer = true;
    QStringList calls;
};
