#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <QCoroTask>

#include <functional>

#include "melvora/MelvoraOnboarding.h"
#include "theme/Icons.h"

class StateContainer;
class QStackedWidget;

namespace material
{
    class Button;
    class CircularProgressIndicator;
    class IconView;
    class TextLabel;
}

/// What the plan onboarding sheet works with.
struct MelvoraOnboardingServices
{
    StateContainer &container;
    MelvoraOnboardingFlow::Services flow;
    /// The service's replacement for a catalog text, else `fallback`.
    std::function<QString(const QString &key, const QString &fallback)> text;
    /// Makes the shop page current.
    std::function<void()> goToShop;
    /// The application-wide notifier.
    std::function<void(const QString &)> notify;
};

/// The large option of the sheet: icon, title and subtitle on the primary
/// colour; a progress ring in place of the icon while it works.
class MelvoraOnboardingOption final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraOnboardingOption)

public:
    /// `outlined`: the secondary option, one centred text in an outline.
    explicit MelvoraOnboardingOption(bool outlined = false, QWidget *parent = nullptr);

    void setContent(material::Icon icon, const QString &title, const QString &subtitle, bool progress);
    /// The outlined option's text.
    void setOutlinedText(const QString &text);
    [[nodiscard]] QString subtitle() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_outlined;
    material::IconView *m_icon;
    material::CircularProgressIndicator *m_ring;
    material::TextLabel *m_title;
    material::TextLabel *m_subtitle;
};

/// Leads an account without anything to connect to to a first working
/// connection: the free trial, the plan's nodes or the starter pack.
class MelvoraOnboardingSheet final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraOnboardingSheet)

public:
    explicit MelvoraOnboardingSheet(MelvoraOnboardingServices services, QWidget *parent = nullptr);

    [[nodiscard]] MelvoraOnboardingFlow &flow() const { return *m_flow; }
    [[nodiscard]] QString header() const;
    [[nodiscard]] MelvoraOnboardingOption *primaryOption() const { return m_primary; }
    [[nodiscard]] MelvoraOnboardingOption *secondaryOption() const { return m_secondary; }

Q_SIGNALS:
    /// The sheet asks to be closed.
    void closeRequested();

private:
    void render();
    void runPrimary();
    void runSecondary();
    void openShop();

    MelvoraOnboardingServices m_services;
    MelvoraOnboardingFlow *m_flow;
    material::TextLabel *m_header;
    QStackedWidget *m_stack;
    MelvoraOnboardingOption *m_primary;
    MelvoraOnboardingOption *m_secondary;
    material::TextLabel *m_error;
};

/// Opens the onboarding sheet over `context`; completes when it closes.
QCoro::Task<> showMelvoraOnboarding(QWidget *context, MelvoraOnboardingServices services);
