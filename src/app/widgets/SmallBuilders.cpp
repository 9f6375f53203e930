/*
 * Small wrapper widgets: some carry a value that is looked up through the ancestors, one swaps its
 * content on a timer, and the theme scopes restyle buttons. A theme scope runs its function over
 * the buttons below it when made and at each show, so a button added while it is visible stays as
 * it is until apply runs again.
 */
#include "widgets/SmallBuilders.h"

#include <QLayout>
#include <QTimer>

#include <cmath>

#include "common/NumExt.h"
#include "controls/Button.h"
#include "controls/IconButton.h"
#include "widgets/FillWith.h"
#include "widgets/Scopes.h"

KeepScope::KeepScope(bool keep, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_keep(keep)
    , m_child(child)
{
    fillWith(this, child);
}

bool KeepScope::keepsAlive(const QWidget *widget)
{
    // A scope passed in directly answers with its own flag, whatever an outer scope says.
    if (const auto *scope = qobject_cast<const KeepScope *>(widget))
        return scope->keep();
    const KeepScope *scope = nearestAncestor<KeepScope>(widget);
    return scope && scope->keep();
}

TickBuilder::TickBuilder(std::chrono::milliseconds duration, Builder builder, QWidget *parent)
    : QWidget(parent)
    , m_duration(duration)
    , m_builder(std::move(builder))
    , m_timer(new QTimer(this))
{
    // Must come before rebuild, which works on layout().
    fillWith(this);
    m_timer->setInterval(m_duration);
    connect(m_timer, &QTimer::timeout, this, [this] {
        ++m_tick;
        rebuild();
    });
    m_timer->start();
    // Builds tick 0 at once instead of after a full period; the first timeout passes 1.
    rebuild();
}

void TickBuilder::rebuild()
{
    QWidget *next = m_builder ? m_builder(this, m_tick) : nullptr;
    // A builder may return the same widget again to keep it in place.
    if (next == m_content)
        return;
    if (m_content) {
        layout()->removeWidget(m_content);
        // Deferred, so the old content stays valid until control is back in the event loop.
        m_content->deleteLater();
    }
    m_content = next;
    if (next)
        layout()->addWidget(next);
}

ProfileIdProvider::ProfileIdProvider(ProfileId profileId, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_profileId(profileId)
{
    fillWith(this, child);
}

void ProfileIdProvider::setProfileId(ProfileId profileId)
{
    if (m_profileId == profileId)
        return;
    m_profileId = profileId;
    Q_EMIT profileIdChanged(profileId);
}

ProfileIdProvider *ProfileIdProvider::of(const QWidget *widget)
{
    return nearestAncestor<ProfileIdProvider>(widget);
}

ButtonThemeScope::ButtonThemeScope(QWidget *child, std::function<void(QWidget *scope)> theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(std::move(theme))
{
    // The child goes in first, because the theme searches this widget's descendants.
    fillWith(this, child);
    apply();
}

void ButtonThemeScope::apply()
{
    m_theme(this);
}

void ButtonThemeScope::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    apply();
}

CommonMinFilledButtonTheme::CommonMinFilledButtonTheme(QWidget *child, QWidget *parent)
    : ButtonThemeScope(
        child,
        [](QWidget *scope) {
            for (auto *button : scope->findChildren<material::Button *>()) {
                if (button->variant() != material::ButtonVariant::filled)
                    continue;
                button->setHorizontalPadding(8);
                button->setDensity(-2);
            }
        },
        parent)
{
}

CommonMinIconButtonTheme::CommonMinIconButtonTheme(QWidget *child, QWidget *parent)
    : ButtonThemeScope(
        child,
        [](QWidget *scope) {
            // Worked out on each apply, so a later show uses the value of that moment.
            const int glyph = static_cast<int>(std::lround(NumExt::ap(20)));
            for (auto *button : scope->findChildren<material::IconButton *>()) {
                button->setDensity(-2);
                button->setGlyphSize(glyph);
            }
        },
        parent)
{
}
