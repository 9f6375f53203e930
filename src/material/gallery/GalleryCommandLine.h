#pragma once

#include "theme/Theme.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>

class QCoreApplication;

namespace material
{
    /// The command line of a gallery program: help, "--dark" and the gallery's own options.
    class GalleryCommandLine final
    {
        Q_DISABLE_COPY_MOVE(GalleryCommandLine)

    public:
        GalleryCommandLine(const QString &description, const QList<QCommandLineOption> &options);

        /// Reads the application's arguments; exits on --help or an unknown option.
        void process(const QCoreApplication &app);

        bool isSet(const QCommandLineOption &option) const { return m_parser.isSet(option); }
        QString value(const QCommandLineOption &option) const { return m_parser.value(option); }

        /// The default theme, dark with --dark.
        ThemeSettings themeSettings() const;
        /// Gives the application the theme.
        static void startTheme(const ThemeSettings &settings);

    private:
        QCommandLineParser m_parser;
        QCommandLineOption m_dark;
    };
}
