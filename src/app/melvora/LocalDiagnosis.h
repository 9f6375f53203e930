#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "enum/EnumTraits.h"

/// Severity of a local finding.
MELVORA_ENUM(DiagLevel, ok, warn, bad, info)

/// One finding of the local diagnosis.
struct DiagItem
{
    QString title;
    QString value;
    std::optional<QString> detail;
    DiagLevel level = DiagLevel::info;

    bool operator==(const DiagItem &) const = default;
};

/// The findings of the local diagnosis and its verdict.
struct LocalDiagnosis
{
    QList<DiagItem> items;
    QString verdict;
    DiagLevel level = DiagLevel::info;
    /// Another application holds the system proxy.
    bool systemProxyTaken = false;

    bool operator==(const LocalDiagnosis &) const = default;
};
