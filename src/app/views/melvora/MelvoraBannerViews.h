#pragma once

#include <QWidget>

#include <QCoroTask>

struct MelvoraSupportKit;
class QHBoxLayout;

namespace material
{
    class Button;
    class IconView;
    class TextLabel;
}

/// The banner the service pushes in its remote configuration, until the user
/// dismisses it or it expires; nothing (zero size) otherwise.
class MelvoraRemoteBanner final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraRemoteBanner)

public:
    explicit MelvoraRemoteBanner(MelvoraSupportKit &kit, QWidget *parent = nullptr);

    /// Shows or hides the card for the banner active now.
    void rebuild();
    /// The banner's id while shown; empty while hidden.
    [[nodiscard]] QString shownId() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> updateSubscription();

    MelvoraSupportKit &m_kit;
    QWidget *m_surface;
    material::IconView *m_icon;
    material::TextLabel *m_text;
    material::Button *m_gotIt;
    material::Button *m_action;
    QString m_id;
    QString m_level;
    QString m_actionName;
};

/// Announces a newer version found by the silent update check, until "Later"
/// puts it off for this run.
class MelvoraUpdateBanner final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraUpdateBanner)

public:
    explicit MelvoraUpdateBanner(MelvoraSupportKit &kit, QWidget *parent = nullptr);

    void rebuild();
    /// The tag announced; empty while hidden.
    [[nodiscard]] QString shownTag() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MelvoraSupportKit &m_kit;
    QWidget *m_surface;
    material::TextLabel *m_text;
    QString m_tag;
};
