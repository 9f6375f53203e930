/*
 * Builds a small sign-in form and binds it to the auth notifier. Input goes one way, from the
 * fields through a coroutine into login; the outcome comes back through stateChanged, which drives
 * the error label, the progress indicator and the button. The notifier is captured by reference
 * and has to outlive the page.
 */
#include "views/gate/MelvoraSignInPlaceholder.h"

#include <QPointer>
#include <QVBoxLayout>

#include "controls/Button.h"
#include "controls/ProgressIndicator.h"
#include "controls/TextField.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraAuth.h"

using namespace Qt::StringLiterals;

namespace
{
    // Takes both strings by value so that the coroutine frame owns them while login is pending,
    // whatever happens to the text fields meanwhile.
    QCoro::Task<> signInFromPlaceholder(MelvoraAuthNotifier &auth, QString email, QString password)
    {
        auto signingIn = auth.login(std::move(email), std::move(password));
        co_await std::move(signingIn);
    }
}

QWidget *makeMelvoraSignInPlaceholder(MelvoraAuthNotifier &auth, QWidget *parent)
{
    const AppLocalizations texts = AppLocalizations::current();
    auto *page = new QWidget(parent);
    page->setObjectName(u"melvoraSignInPage"_s);
    page->setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(page);
    auto *column = new QWidget(page);
    column->setMaximumWidth(360);
    outer->addWidget(column, 0, Qt::AlignCenter);
    auto *layout = new QVBoxLayout(column);
    layout->setSpacing(12);

    auto *title = new material::TextLabel(texts.mvSignInAccount(), material::TextStyle::headlineSmall, column);
    layout->addWidget(title);
    auto *email = new material::TextField(column);
    email->setObjectName(u"emailTextField"_s);
    email->setLabel(texts.mvEmail());
    layout->addWidget(email);
    auto *password = new material::TextField(column);
    password->setObjectName(u"passwordTextField"_s);
    password->setLabel(texts.mvPassword());
    password->setPasswordMode(true);
    layout->addWidget(password);
    auto *error = new material::TextLabel(column);
    error->setObjectName(u"signInErrorLabel"_s);
    error->setColorRole(&material::ColorScheme::error);
    error->setWordWrap(true);
    layout->addWidget(error);
    auto *busy = new material::CircularProgressIndicator(column);
    busy->setIndeterminate(true);
    layout->addWidget(busy, 0, Qt::AlignCenter);
    auto *submit = new material::Button(texts.mvSignIn(), material::ButtonVariant::filled, column);
    submit->setObjectName(u"signInButton"_s);
    layout->addWidget(submit);

    // Each state sets all three widgets, so an error disappears as soon as a state without one
    // arrives, and the button comes back when the status leaves loggingIn.
    const auto follow = [error, busy, submit](const MelvoraAuthState &state) {
        const bool signingIn = state.status == MelvoraAuthStatus::loggingIn;
        busy->setVisible(signingIn);
        submit->setEnabled(!signingIn);
        error->setText(state.error.value_or(QString()));
        error->setVisible(state.error.has_value());
    };
    // With the page as context the connection ends with the page, before the captured child
    // pointers could be used after their deletion.
    QObject::connect(&auth, &MelvoraAuthNotifier::stateChanged, page, follow);
    // Applies the present state by hand, since the signal reports later changes only; otherwise
    // the indicator would show from the start.
    follow(auth.state());
    const auto start = [&auth, email, password] {
        // An email of nothing but spaces stops here, while a password of spaces goes on: it is
        // passed exactly as typed, because spaces may be part of it.
        if (email->text().trimmed().isEmpty() || password->text().isEmpty())
            return;
        // The callback is empty because the result arrives through stateChanged.
        QCoro::connect(signInFromPlaceholder(auth, email->text().trimmed(), password->text()), email, [] {});
    };
    QObject::connect(submit, &QPushButton::clicked, page, start);
    QObject::connect(password, &material::TextField::submitted, page, start);
    return page;
}
