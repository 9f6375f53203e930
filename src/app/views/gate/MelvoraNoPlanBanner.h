#pragma once

#include <QWidget>

class Clock;
class MelvoraAuthNotifier;
class MelvoraPlanGuide;
class MelvoraSubscriptionImport;
class QHBoxLayout;

namespace material
{
    class Button;
    class TextLabel;
}

/// Above the dashboard's cards while the account has no plan, an expired
/// plan or a trial running out: a message and the way to the shop (and, with
/// no plan at all, to a free trial). Hidden while an import runs.
class MelvoraNoPlanBanner final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraNoPlanBanner)

public:
    MelvoraNoPlanBanner(MelvoraAuthNotifier &auth, MelvoraSubscriptionImport &import, MelvoraPlanGuide &guide,
        Clock &clock, QWidget *parent = nullptr);
    ~MelvoraNoPlanBanner() override;

    /// The message shown; empty while hidden.
    [[nodiscard]] QString message() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    MelvoraAuthNotifier &m_auth;
    MelvoraSubscriptionImport &m_import;
    MelvoraPlanGuide &m_guide;
    Clock &m_clock;
    QWidget *m_surface;
    material::TextLabel *m_text;
    material::Button *m_trialButton;
    material::Button *m_mainButton;
};
