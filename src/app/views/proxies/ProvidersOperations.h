#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <functional>
#include <optional>

#include "models/ExternalProvider.h"
#include "models/UpdatingMessage.h"

/// What the providers view does, apart from drawing: refresh providers
/// through the core and replace a provider's content by a local file.
class ProvidersOperations final
{
public:
    struct Dependencies
    {
        /// The core's refusal (empty on success); the error when the core
        /// could not be reached.
        std::function<QCoro::Task<tl::expected<QString, QString>>(ExternalProvider)> updateProvider;
        /// Sends side-loaded content; the core's refusal, empty on success.
        std::function<QCoro::Task<QString>(QString name, QString content)> sideLoad;
        /// Re-reads one provider from the core and stores the record.
        std::function<QCoro::Task<tl::expected<void, QString>>(QString name)> refreshProvider;
        std::function<void()> updateGroupsDebounce;
        /// Shows the failures of an update-all in one dialog.
        std::function<QCoro::Task<>(QList<UpdatingMessage>)> showMessages;
        /// The bytes of a file the user picks; nothing when cancelled.
        std::function<QCoro::Task<std::optional<QByteArray>>()> pickFile;
        /// Where the core keeps provider files; side-loads write only here.
        QString providerArea;
        /// Relative provider paths are taken from here.
        QString homeDir;
    };

    explicit ProvidersOperations(Dependencies dependencies);

    /// Updates all providers at once; the failures, in the order the
    /// updates ended, shown together. The groups refresh afterwards.
    QCoro::Task<QList<UpdatingMessage>> updateAll(QList<ExternalProvider> providers);
    /// Updates one HTTP provider; the core's message is the error.
    QCoro::Task<tl::expected<void, QString>> updateOne(ExternalProvider provider);
    /// Replaces a provider's content by a picked file: the core must accept
    /// it first; only then is the provider's file replaced (side file and
    /// rename), and only inside the provider area.
    QCoro::Task<tl::expected<void, QString>> sideLoad(ExternalProvider provider);

    /// The provider's file as an absolute path inside the area; the error
    /// when it lies elsewhere.
    [[nodiscard]] tl::expected<QString, QString> providerFile(const ExternalProvider &provider) const;

private:
    QCoro::Task<tl::expected<void, QString>> sideLoadPicked(ExternalProvider provider);

    Dependencies m_deps;
};
