/*
 * Declares the window-backed UiHost and an adapter that lets code expecting a MessagePresenter use
 * the same dialogs.
 */
#pragma once

#include <functional>

#include "actions/UiHost.h"
#include "system/MessagePresenter.h"

class QWidget;

/// Messages and notices over the main window.
class WindowUiHost final : public UiHost
{
public:
    explicit WindowUiHost(std::function<QWidget *()> window);

    QCoro::Task<std::optional<bool>> showMessage(
        QString title, QString message, QString confirmText, bool cancelable) override;
    void showNotifier(const QString &text) override;
    QCoro::Task<QVariant> showCommonDialog(std::function<QWidget *(QWidget *parent)> build, bool filter) override;
    QCoro::Task<> showUpdatingMessages(QString title, QList<UpdatingMessage> messages, QString confirmText) override;

private:
    // Called anew for each request, so the window may appear, change or vanish during the host's
    // life; a null return is handled.
    std::function<QWidget *()> m_window;
};

/// The platform services' message dialogs, over the window.
class UiMessagePresenter final : public MessagePresenter
{
public:
    explicit UiMessagePresenter(UiHost &ui);

    QCoro::Task<std::optional<bool>> showMessage(QString title, QString body, QString confirmText) override;

private:
    // Not owned; the host must outlive the presenter.
    UiHost &m_ui;
};
