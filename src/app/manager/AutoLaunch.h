#pragma once

#include <QString>

#include <tl/expected.hpp>

/// Launching the client at login through an XDG autostart entry.
class AutoLaunch final
{
public:
    /// `autostartDirectory` is the desktop's autostart folder
    /// ($XDG_CONFIG_HOME/autostart); `executable` the program to start.
    AutoLaunch(QString autostartDirectory, QString executable);

    /// The desktop's autostart folder of this user.
    [[nodiscard]] static QString defaultAutostartDirectory();

    [[nodiscard]] bool isEnable() const;
    /// Writes the autostart entry.
    [[nodiscard]] tl::expected<void, QString> enable();
    /// Removes the autostart entry.
    [[nodiscard]] tl::expected<void, QString> disable();
    /// Enables or disables when the current state differs from `wanted`.
    [[nodiscard]] tl::expected<void, QString> updateStatus(bool wanted);

    [[nodiscard]] QString entryPath() const;
    /// The autostart entry's text.
    [[nodiscard]] QString entryText() const;

private:
    QString m_directory;
    QString m_executable;
};

namespace DesktopEntries
{
    /// The file name of the client's desktop entries.
    inline constexpr char16_t fileName[] = u"com.melvora.app.desktop";

    /// `path` quoted for the Exec key of a desktop entry.
    [[nodiscard]] QString quoteExec(const QString &path);

    /// The entry that registers the client for `morvix:` links.
    [[nodiscard]] QString schemeHandlerText(const QString &executable);

    /// Writes `text` to `path` unless it already holds it; the folder is made first.
    [[nodiscard]] tl::expected<void, QString> writeIfChanged(const QString &path, const QString &text);
}
