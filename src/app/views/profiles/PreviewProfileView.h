#pragma once

#include <QCoroTask>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "models/Profile.h"

class EditorPage;
class GlobalState;

/// What the preview works with.
struct PreviewProfileServices
{
    /// The YAML the client would load for the profile, built from what is
    /// stored now; an empty text (after telling the user why) on failure.
    std::function<QCoro::Task<QString>(ProfileId)> buildConfig;
    /// The state the editor follows (view mode, text scale); none in tests.
    GlobalState *global = nullptr;
};

/// The final configuration of one profile, read-only in the code editor.
/// Built once, when the page opens.
class PreviewProfileView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreviewProfileView)

public:
    PreviewProfileView(Profile profile, PreviewProfileServices services, QWidget *parent = nullptr);
    ~PreviewProfileView() override;

    [[nodiscard]] EditorPage *editor() const { return m_editor; }
    /// The built text; absent until it has arrived.
    [[nodiscard]] const std::optional<QString> &text() const { return m_text; }

Q_SIGNALS:
    void textLoaded();

private:
    QCoro::Task<> load();

    Profile m_profile;
    PreviewProfileServices m_services;
    EditorPage *m_editor;
    std::optional<QString> m_text;
};
