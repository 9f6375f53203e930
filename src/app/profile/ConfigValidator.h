#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

/// Asks the core whether a configuration file is acceptable.
class ConfigValidator
{
public:
    virtual ~ConfigValidator() = default;

    /// The empty text when the core accepts the file, else the core's
    /// message; nothing when the core gave no answer (not validated).
    virtual QCoro::Task<std::optional<QString>> validateConfig(QString path) = 0;
};
