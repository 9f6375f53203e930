#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

#include "models/Ids.h"

class QTimer;

/// Tells the page view or list that holds it whether its subtree stays alive
/// while it is out of view; shows its child unchanged.
class KeepScope final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeepScope)

public:
    KeepScope(bool keep, QWidget *child, QWidget *parent = nullptr);

    [[nodiscard]] bool keep() const { return m_keep; }
    [[nodiscard]] QWidget *child() const { return m_child; }
    /// Whether `widget` may be dropped when out of view: only when a
    /// KeepScope at or around it says so.
    [[nodiscard]] static bool keepsAlive(const QWidget *widget);

private:
    bool m_keep;
    QPointer<QWidget> m_child;
};

/// Rebuilds its content on a fixed period, passing the number of ticks so far.
class TickBuilder final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TickBuilder)

public:
    /// Builds the content under `parent` for a tick count (0 first).
    using Builder = std::function<QWidget *(QWidget *parent, qint64 tick)>;

    TickBuilder(std::chrono::milliseconds duration, Builder builder, QWidget *parent = nullptr);

    [[nodiscard]] qint64 tick() const { return m_tick; }
    [[nodiscard]] QWidget *content() const { return m_content; }
    /// Takes effect with the next build only; the running period stays.
    void setDuration(std::chrono::milliseconds duration) { m_duration = duration; }
    [[nodiscard]] std::chrono::milliseconds duration() const { return m_duration; }

private:
    void rebuild();

    std::chrono::milliseconds m_duration;
    Builder m_builder;
    QTimer *m_timer;
    QPointer<QWidget> m_content;
    qint64 m_tick = 0;
};

/// Carries the profile whose override the editors below it work on.
class ProfileIdProvider final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProfileIdProvider)

public:
    ProfileIdProvider(ProfileId profileId, QWidget *child, QWidget *parent = nullptr);

    [[nodiscard]] ProfileId profileId() const { return m_profileId; }
    void setProfileId(ProfileId profileId);

    /// The nearest provider around `widget`, or nullptr.
    [[nodiscard]] static ProfileIdProvider *of(const QWidget *widget);

Q_SIGNALS:
    void profileIdChanged(ProfileId profileId);

private:
    ProfileId m_profileId;
};

/// Gives the widgets below it a look: applied when made and again each time it is shown.
class ButtonThemeScope : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ButtonThemeScope)

public:
    /// Applies the theme to the buttons below it now (also done when it is shown).
    void apply();

protected:
    ButtonThemeScope(QWidget *child, std::function<void(QWidget *scope)> theme, QWidget *parent);
    void showEvent(QShowEvent *event) override;

private:
    std::function<void(QWidget *scope)> m_theme;
};

/// Makes the filled buttons below it compact: 8 px side padding and the
/// smallest tap target.
class CommonMinFilledButtonTheme final : public ButtonThemeScope
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonMinFilledButtonTheme)

public:
    explicit CommonMinFilledButtonTheme(QWidget *child, QWidget *parent = nullptr);
};

/// Makes the icon buttons below it compact: the smallest density and a
/// 20 px glyph that follows the text scale.
class CommonMinIconButtonTheme final : public ButtonThemeScope
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonMinIconButtonTheme)

public:
    explicit CommonMinIconButtonTheme(QWidget *child, QWidget *parent = nullptr);
};
