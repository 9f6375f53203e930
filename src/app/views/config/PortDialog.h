#pragma once

#include <QCoroTask>

#include <array>
#include <optional>

#include "widgets/CommonDialog.h"

class QAbstractButton;
class StateContainer;

namespace material
{
    class IconButton;
    class TextField;
}

/// The five listening ports of the core in one form: the mixed port, and
/// behind "more" the HTTP, SOCKS, redirect and transparent-proxy ports.
/// Submit writes all five in one update of the patch configuration.
class PortDialog final : public CommonDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PortDialog)

public:
    enum Field
    {
        mixedPort,
        port,
        socksPort,
        redirPort,
        tproxyPort,
        fieldCount,
    };
    using Texts = std::array<QString, fieldCount>;

    /// The fields start from one read of the patch configuration.
    explicit PortDialog(StateContainer &container, QWidget *parent = nullptr);

    /// The field's label ("Mixed Port").
    [[nodiscard]] static QString label(Field field);
    /// The message under `field` for these texts, or nothing when it is valid.
    /// Ports are compared as numbers, so "07890" and "7890" conflict.
    [[nodiscard]] static std::optional<QString> validate(const Texts &texts, Field field);

    [[nodiscard]] material::TextField *field(Field field) const { return m_fields[field]; }
    [[nodiscard]] bool isMore() const { return m_more; }
    [[nodiscard]] QAbstractButton *moreButton() const;
    [[nodiscard]] QAbstractButton *resetButton() const { return m_reset; }
    [[nodiscard]] QAbstractButton *submitButton() const { return m_submit; }

    void toggleMore();
    /// Validates all five fields; writes and closes when they pass. A failing
    /// hidden field shows the extra fields, so its message is seen.
    void submit();
    /// Asks, then writes the default ports and closes.
    QCoro::Task<> reset();

private:
    [[nodiscard]] Texts texts() const;
    void showErrors(bool all);

    StateContainer &m_container;
    std::array<material::TextField *, fieldCount> m_fields {};
    std::array<bool, fieldCount> m_touched {};
    material::IconButton *m_moreButton;
    QAbstractButton *m_reset;
    QAbstractButton *m_submit;
    bool m_more = false;
};
