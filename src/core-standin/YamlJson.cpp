#include "YamlJson.h"

#include <QRegularExpression>

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace YamlJson
{
    namespace
    {
        constexpr int kMaxYamlDepth = 256;
        // Aliases can expand a small text into a huge tree: a document may
        // grow to a few times its own size, never to what a reply cannot carry.
        constexpr std::size_t kMaxNodes = 4'000'000;
        constexpr std::size_t kExpansionFactor = 4;
        constexpr std::size_t kExpansionAllowance = 1024 * 1024;

        struct Budget
        {
            std::size_t nodes = 0;
            std::size_t bytes = 0; // scalar and key text, plus one per node
            std::size_t maxBytes = 0;

            void spend(std::size_t textBytes)
            {
                bytes += textBytes + 1;
                if (bytes > maxBytes)
                    throw YAML::Exception(YAML::Mark::null_mark(),
                        "document expands to more than " + std::to_string(maxBytes)
                            + " bytes (aliases repeat too much)");
            }
        };

        Json scalar(const YAML::Node &node)
        {
            const std::string &text = node.Scalar();
            // Quoted or explicitly tagged scalars keep their text.
            if (node.Tag() != "?")
                return Json(text);

            static const QRegularExpression nullPattern(QStringLiteral("^(~|null|Null|NULL|)$"));
            static const QRegularExpression truePattern(QStringLiteral("^(true|True|TRUE)$"));
            static const QRegularExpression falsePattern(QStringLiteral("^(false|False|FALSE)$"));
            static const QRegularExpression intPattern(QStringLiteral("^[-+]?[0-9]+$"));
            static const QRegularExpression hexPattern(QStringLiteral("^0x[0-9a-fA-F]+$"));
            static const QRegularExpression octPattern(QStringLiteral("^0o[0-7]+$"));
            static const QRegularExpression floatPattern(
                QStringLiteral("^[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?$"));
            static const QRegularExpression infPattern(QStringLiteral("^[-+]?\\.(inf|Inf|INF)$"));
            static const QRegularExpression nanPattern(QStringLiteral("^\\.(nan|NaN|NAN)$"));

            // Only these can start a null, boolean or number; most scalars of
            // a profile (names, servers) are plain text and skip the patterns.
            if (!text.empty() && std::string_view("~nNtTfF+-.0123456789").find(text.front()) == std::string_view::npos)
                return Json(text);
            const QString q = QString::fromStdString(text);
            if (nullPattern.match(q).hasMatch())
                return Json();
            if (truePattern.match(q).hasMatch())
                return Json(true);
            if (falsePattern.match(q).hasMatch())
                return Json(false);
            bool ok = false;
            if (intPattern.match(q).hasMatch()) {
                const qlonglong value = q.toLongLong(&ok);
                if (ok)
                    return Json(static_cast<std::int64_t>(value));
                const qulonglong unsignedValue = q.toULongLong(&ok);
                if (ok)
                    return Json(static_cast<std::uint64_t>(unsignedValue));
                return Json(text);
            }
            if (hexPattern.match(q).hasMatch()) {
                const qlonglong value = q.mid(2).toLongLong(&ok, 16);
                return ok ? Json(static_cast<std::int64_t>(value)) : Json(text);
            }
            if (octPattern.match(q).hasMatch()) {
                const qlonglong value = q.mid(2).toLongLong(&ok, 8);
                return ok ? Json(static_cast<std::int64_t>(value)) : Json(text);
            }
            if (floatPattern.match(q).hasMatch()) {
                const double value = q.toDouble(&ok);
                return ok ? Json(value) : Json(text);
            }
            // JSON has no infinities or NaN; keep their text.
            if (infPattern.match(q).hasMatch() || nanPattern.match(q).hasMatch())
                return Json(text);
            return Json(text);
        }

        Json convert(const YAML::Node &node, int depth, Budget &budget);

        /// A mapping built in document order; a repeated key keeps its first
        /// place. Keys are looked up in a hash, not by scanning the members.
        class MappingBuilder
        {
        public:
            void put(std::string key, Json value, bool replace)
            {
                auto &members = m_out.get_ref<Json::object_t &>();
                const auto [it, added] = m_positions.try_emplace(key, members.size());
                if (added)
                    members.Json::object_t::Container::emplace_back(std::move(key), std::move(value));
                else if (replace)
                    members.Json::object_t::Container::operator[](it->second).second = std::move(value);
            }

            Json take() { return std::move(m_out); }

        private:
            Json m_out = Json::object();
            std::unordered_map<std::string, std::size_t> m_positions;
        };

        Json mapping(const YAML::Node &node, int depth, Budget &budget)
        {
            MappingBuilder out;
            std::vector<Json> mergeSources;
            for (const auto &entry : node) {
                const std::string key = entry.first.IsScalar() ? entry.first.Scalar() : YAML::Dump(entry.first);
                if (key == "<<" && entry.first.Tag() == "?") {
                    Json source = convert(entry.second, depth + 1, budget);
                    if (source.is_array()) {
                        for (Json &item : source)
                            mergeSources.push_back(std::move(item));
                    } else {
                        mergeSources.push_back(std::move(source));
                    }
                    continue;
                }
                budget.spend(key.size());
                out.put(key, convert(entry.second, depth + 1, budget), true);
            }
            // Explicit keys win over merged ones wherever they appear; among
            // merged mappings the first to name a key wins.
            for (const Json &source : mergeSources) {
                if (!source.is_object())
                    continue;
                for (const auto &[key, value] : source.items()) {
                    budget.spend(key.size());
                    out.put(key, value, false);
                }
            }
            return out.take();
        }

        Json convert(const YAML::Node &node, int depth, Budget &budget)
        {
            if (depth > kMaxYamlDepth)
                throw YAML::Exception(YAML::Mark::null_mark(), "document is nested too deeply");
            if (++budget.nodes > kMaxNodes)
                throw YAML::Exception(YAML::Mark::null_mark(), "document expands to too many nodes");
            switch (node.Type()) {
            case YAML::NodeType::Undefined:
            case YAML::NodeType::Null:
                return Json();
            case YAML::NodeType::Scalar:
                budget.spend(node.Scalar().size());
                return scalar(node);
            case YAML::NodeType::Sequence: {
                Json out = Json::array();
                for (const auto &item : node)
                    out.push_back(convert(item, depth + 1, budget));
                return out;
            }
            case YAML::NodeType::Map:
                return mapping(node, depth, budget);
            }
            return Json();
        }
    }

    tl::expected<Json, QString> parse(const QByteArray &text)
    {
        try {
            const YAML::Node root = YAML::Load(text.toStdString());
            Budget budget;
            budget.maxBytes = kExpansionFactor * static_cast<std::size_t>(text.size()) + kExpansionAllowance;
            return convert(root, 0, budget);
        } catch (const YAML::Exception &error) {
            return tl::unexpected(QString::fromStdString(error.what()));
        } catch (const std::exception &error) {
            return tl::unexpected(QString::fromStdString(error.what()));
        }
    }
}
