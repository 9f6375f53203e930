#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

#include "widgets/Ancestors.h"

/// Holds the back action that a scaffold below it uses for its leading button.
class CommonScaffoldBackActionProvider final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonScaffoldBackActionProvider)

public:
    explicit CommonScaffoldBackActionProvider(std::function<void()> backAction, QWidget *parent = nullptr);

    /// Takes `child` into the provider; it fills the provider.
    void setChild(QWidget *child);
    [[nodiscard]] const std::function<void()> &backAction() const { return m_backAction; }

    /// The nearest provider around `widget`, or nullptr.
    [[nodiscard]] static CommonScaffoldBackActionProvider *of(const QWidget *widget);

private:
    std::function<void()> m_backAction;
};

/// Carries whether the floating action button of a scaffold is extended.
class CommonScaffoldFabExtendedProvider final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonScaffoldFabExtendedProvider)

public:
    explicit CommonScaffoldFabExtendedProvider(QWidget *parent = nullptr);

    void setChild(QWidget *child);
    [[nodiscard]] bool fabExtended() const { return m_extended; }
    void setFabExtended(bool extended);

    [[nodiscard]] static CommonScaffoldFabExtendedProvider *of(const QWidget *widget);

Q_SIGNALS:
    void fabExtendedChanged(bool extended);

private:
    bool m_extended = true;
};

/// Follows the extended flag of the nearest CommonScaffoldFabExtendedProvider
/// above a widget (true when there is none), also after the widget moves.
class FloatingActionButtonExtendedBuilder final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FloatingActionButtonExtendedBuilder)

public:
    /// `builder` runs once now and again on every change of the flag.
    FloatingActionButtonExtendedBuilder(QWidget *widget, std::function<void(bool extended)> builder);

    [[nodiscard]] bool extended() const { return m_extended; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attach();
    void apply(bool extended);

    QWidget *m_widget;
    std::function<void(bool)> m_builder;
    QPointer<CommonScaffoldFabExtendedProvider> m_provider;
    QMetaObject::Connection m_connection;
    bool m_extended = true;
    bool m_built = false;
};

/// Counts the back blocks on screen for one back-block flag: the flag goes on
/// with the first holder and off only when the last one lets go, so a block
/// that goes away never clears the flag another one still needs.
class BackBlockCounter final
{
    Q_DISABLE_COPY_MOVE(BackBlockCounter)

public:
    using Setter = std::function<void(bool blocked)>;

    explicit BackBlockCounter(Setter setBlocked);

    void hold();
    void release();
    [[nodiscard]] int holders() const { return m_holders; }

private:
    Setter m_setBlocked;
    int m_holders = 0;
};

/// While shown, holds the back-block flag of `counter` (the state catalogue's
/// back-block flag, which suspends the application's back-or-exit action):
/// taken after the frame that shows it, let go after the frame that hides or
/// removes it.
class SystemBackBlock final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SystemBackBlock)

public:
    /// Without a counter the block holds nothing.
    explicit SystemBackBlock(std::shared_ptr<BackBlockCounter> counter, QWidget *parent = nullptr);
    ~SystemBackBlock() override;

    void setChild(QWidget *child);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void post(bool blocked);

    std::shared_ptr<BackBlockCounter> m_counter;
    bool m_blocked = false;
};

/// Lets the page around it decide whether a back navigation may leave it:
/// `onPop` is asked, and the page goes only when it answers true.
class CommonPopScope final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommonPopScope)

public:
    using OnPop = std::function<QCoro::Task<bool>()>;

    explicit CommonPopScope(OnPop onPop, QWidget *parent = nullptr);
    ~CommonPopScope() override;

    void setChild(QWidget *child);
    [[nodiscard]] const OnPop &onPop() const { return m_onPop; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void install();

    OnPop m_onPop;
    QPointer<QWidget> m_page;
};
