#pragma once

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class SetupAction;
class Snowflake;
class StateContainer;

namespace MelvoraQuickSettings
{
    /// What the sheet reads and calls.
    struct Dependencies
    {
        StateContainer *container = nullptr;
        SetupAction *setup = nullptr;
        /// Draws the ids of new rules.
        Snowflake *ids = nullptr;
    };
}

/// The sheet's body: the connection mode switches and the extra rules.
class MelvoraQuickSettingsBody final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraQuickSettingsBody)

public:
    explicit MelvoraQuickSettingsBody(MelvoraQuickSettings::Dependencies dependencies, QWidget *parent = nullptr);
    ~MelvoraQuickSettingsBody() override;

    /// Opens the add-rule dialog.
    void addRule();

private:
    void renderModes();
    void renderRules();

    MelvoraQuickSettings::Dependencies m_deps;
    QWidget *m_modes;
    QWidget *m_rules;
    std::vector<std::function<void()>> m_unsubscribe;
};

/// The add-rule dialog's content: type, content, target and the error line.
class MelvoraQuickRuleForm final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraQuickRuleForm)

public:
    /// The dialog's content is this wide.
    static constexpr int contentWidth = 360;

    MelvoraQuickRuleForm(QStringList targets, QWidget *parent = nullptr);

    /// Checks the form; true when a rule may be saved (then content() and
    /// target() hold it), else the error shows.
    bool submit();
    [[nodiscard]] QString content() const { return m_content; }
    [[nodiscard]] QString target() const { return m_target; }
    [[nodiscard]] int typeIndex() const;

Q_SIGNALS:
    /// Enter was pressed in the content field.
    void saveRequested();

private:
    QComboBox *m_type;
    QLineEdit *m_text;
    QComboBox *m_targets;
    QLabel *m_error;
    QString m_content;
    QString m_target;
};

/// Opens the connection settings sheet over `context`.
void showMelvoraQuickSettings(QWidget *context, const MelvoraQuickSettings::Dependencies &dependencies);
