#pragma once

#include "StandinJson.h"

#include <QByteArray>
#include <QString>

#include <tl/expected.hpp>

namespace YamlJson
{
    /// Parses one YAML document into JSON, keeping mapping order. Plain
    /// scalars become null, booleans, integers or floats where YAML 1.2 reads
    /// them so; quoted scalars stay text. Merge keys ("<<") are expanded. A
    /// document that aliases expand to several times its own size is refused.
    [[nodiscard]] tl::expected<Json, QString> parse(const QByteArray &text);
}
