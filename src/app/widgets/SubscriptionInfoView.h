#pragma once

#include <QWidget>

#include <optional>

#include "models/SubscriptionInfo.h"

class QLabel;

/// The traffic-quota bar of a subscription: the used share, minimum 6 px high.
class SubscriptionProgressBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SubscriptionProgressBar)

public:
    explicit SubscriptionProgressBar(double progress, QWidget *parent = nullptr);

    /// The fraction used; above 1 the bar is full.
    [[nodiscard]] double progress() const { return m_progress; }
    /// The filled width for the current width.
    [[nodiscard]] double filledWidth() const;

    [[nodiscard]] QSize sizeHint() const override { return { 200, 6 }; }
    [[nodiscard]] QSize minimumSizeHint() const override { return { 0, 6 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_progress;
};

/// The traffic quota of a subscription: a bar of the used share and one line
/// "used / total · expiry". Nothing, and no room, without a quota or with
/// one out of range.
class SubscriptionInfoView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SubscriptionInfoView)

public:
    explicit SubscriptionInfoView(std::optional<SubscriptionInfo> info, QWidget *parent = nullptr);

    /// "1GB / 4GB · Long term effective"; empty when nothing is shown.
    [[nodiscard]] static QString infoText(const SubscriptionInfo &info);
    [[nodiscard]] static bool showsInfo(const std::optional<SubscriptionInfo> &info);

    [[nodiscard]] SubscriptionProgressBar *bar() const { return m_bar; }
    [[nodiscard]] QString text() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

private:
    void applyColors();

    SubscriptionProgressBar *m_bar = nullptr;
    QLabel *m_label = nullptr;
};
