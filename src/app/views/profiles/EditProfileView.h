#pragma once

#include <QCoroTask>
#include <tl/expected.hpp>

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

#include "models/FileInfo.h"
#include "models/Profile.h"
#include "views/pages/EditorPage.h"

class Clock;
class CommonChip;
class GlobalState;
class QLabel;
class QVBoxLayout;

namespace material
{
    class Switch;
    class TextField;
}

/// What the edit-profile sheet works with.
struct EditProfileServices
{
    GlobalState *global = nullptr;
    Clock *clock = nullptr;
    /// The profile's stored file; none when it does not exist.
    std::function<std::optional<QString>(const Profile &)> existingFile;
    /// The core's objection to a configuration text; none when it is valid.
    std::function<QCoro::Task<tl::expected<std::optional<QString>, QString>>(QString text)> validate;
    /// Checks and stores the content as the profile's file.
    std::function<QCoro::Task<tl::expected<Profile, QString>>(Profile, QByteArray)> saveFile;
    std::function<void(const Profile &)> putProfile;
    /// Stores the record, then downloads from its URL.
    std::function<QCoro::Task<tl::expected<void, QString>>(Profile)> updateProfile;
    /// Applies the current profile again after the frame.
    std::function<void()> autoApplyProfile;
    /// Lets the user pick a file; its bytes, or nothing when cancelled.
    std::function<QCoro::Task<tl::expected<std::optional<QByteArray>, QString>>()> pickFile;
    /// Opens the editor page; completes with what the page was popped with.
    std::function<QCoro::Task<QVariant>(QWidget *context, EditorPage *page)> pushEditor;
    std::chrono::milliseconds urlChangeDelay { 300 };
};

/// The body of a profile's "Edit" sheet: name, URL, automatic update and
/// its interval, and the file (edit it, or replace it with another one).
/// Nothing is stored before Save; when the sheet goes, the current profile
/// is applied again.
class EditProfileView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditProfileView)

public:
    EditProfileView(Profile profile, EditProfileServices services, QWidget *parent = nullptr);
    ~EditProfileView() override;

    [[nodiscard]] const Profile &profile() const { return m_profile; }
    [[nodiscard]] bool hasPendingContent() const { return m_pending.has_value(); }
    [[nodiscard]] std::optional<FileInfo> fileInfo() const { return m_fileInfo; }
    [[nodiscard]] material::TextField *nameField() const { return m_name; }
    [[nodiscard]] material::TextField *urlField() const { return m_url; }
    [[nodiscard]] material::TextField *intervalField() const { return m_interval; }
    [[nodiscard]] material::Switch *autoUpdateSwitch() const { return m_autoUpdate; }
    /// The file row; nullptr while the file is unknown.
    [[nodiscard]] QWidget *fileRow() const { return m_fileRow; }
    /// The editor page while it is open.
    [[nodiscard]] EditorPage *editor() const { return m_editor; }

    /// Validates, stores and closes the sheet; false when nothing was stored.
    QCoro::Task<bool> save();
    /// Opens the file in the editor; the accepted text becomes pending content.
    QCoro::Task<> editFile();
    /// Replaces the pending content with a picked file.
    QCoro::Task<> uploadFile();
    /// The sheet is asked to close; true when it may.
    QCoro::Task<bool> requestClose();

Q_SIGNALS:
    void saved();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void rebuildFileRow();
    [[nodiscard]] bool validateForm();
    void closeSheet();
    void guardSheet();
    QCoro::Task<> runEditorSave(QPointer<QWidget> page, QString text);

    Profile m_profile;
    EditProfileServices m_services;
    QVBoxLayout *m_list = nullptr;
    material::TextField *m_name = nullptr;
    material::TextField *m_url = nullptr;
    QWidget *m_autoUpdateRow = nullptr;
    material::Switch *m_autoUpdate = nullptr;
    material::TextField *m_interval = nullptr;
    QWidget *m_fileRow = nullptr;
    QLabel *m_fileDesc = nullptr;
    std::optional<QString> m_editedText;
    std::optional<QByteArray> m_pending;
    std::optional<FileInfo> m_fileInfo;
    QPointer<EditorPage> m_editor;
    QPointer<QWidget> m_guardedOverlay;
    QPointer<QWidget> m_guardedClose;
    bool m_closing = false;
    bool m_asking = false;
};
