#include "models/Metadata.h"

#include "models/EnumChoice.h"
#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

namespace
{
    SharedTextList textList(const JsonFields &fields, std::string_view key)
    {
        const Json *value = fields.find(key);
        if (!value)
            return {};
        return JsonValue::textList(*value, key);
    }
}

tl::expected<Metadata, QString> Metadata::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        const QString empty;
        Metadata metadata;
        metadata.uid = fields.integer("uid", 0);
        metadata.network = fields.text("network", empty);
        metadata.sourceIP = fields.text("sourceIP", empty);
        metadata.sourcePort = fields.text("sourcePort", empty);
        metadata.destinationIP = fields.text("destinationIP", empty);
        metadata.destinationPort = fields.text("destinationPort", empty);
        metadata.host = fields.text("host", empty);
        if (fields.find("dnsMode"))
            metadata.dnsMode = requiredEnumChoice<DnsMode>(fields, "dnsMode");
        metadata.process = fields.text("process", empty);
        metadata.processPath = fields.text("processPath", empty);
        metadata.remoteDestination = fields.text("remoteDestination", empty);
        metadata.sourceGeoIP = textList(fields, "sourceGeoIP");
        metadata.destinationGeoIP = textList(fields, "destinationGeoIP");
        metadata.destinationIPASN = fields.text("destinationIPASN", empty);
        metadata.sourceIPASN = fields.text("sourceIPASN", empty);
        metadata.specialRules = fields.text("specialRules", empty);
        metadata.specialProxy = fields.text("specialProxy", empty);
        return metadata;
    });
}

Json Metadata::toJson() const
{
    return Json {
        { "uid", uid },
        { "network", network },
        { "sourceIP", sourceIP },
        { "sourcePort", sourcePort },
        { "destinationIP", destinationIP },
        { "destinationPort", destinationPort },
        { "host", host },
        { "dnsMode", dnsMode ? Json(*dnsMode) : Json(nullptr) },
        { "process", process },
        { "processPath", processPath },
        { "remoteDestination", remoteDestination },
        { "sourceGeoIP", *sourceGeoIP },
        { "destinationGeoIP", *destinationGeoIP },
        { "destinationIPASN", destinationIPASN },
        { "sourceIPASN", sourceIPASN },
        { "specialRules", specialRules },
        { "specialProxy", specialProxy },
    };
}

QString Metadata::toString() const
{
    return RecordText(u"Metadata"_s)
        .field(u"uid", uid)
        .field(u"network", network)
        .field(u"sourceIP", sourceIP)
        .field(u"sourcePort", sourcePort)
        .field(u"destinationIP", destinationIP)
        .field(u"destinationPort", destinationPort)
        .field(u"host", host)
        .field(u"dnsMode", dnsMode)
        .field(u"process", process)
        .field(u"processPath", processPath)
        .field(u"remoteDestination", remoteDestination)
        .field(u"sourceGeoIP", sourceGeoIP)
        .field(u"destinationGeoIP", destinationGeoIP)
        .field(u"destinationIPASN", destinationIPASN)
        .field(u"sourceIPASN", sourceIPASN)
        .field(u"specialRules", specialRules)
        .field(u"specialProxy", specialProxy)
        .str();
}

size_t qHash(const Metadata &m, size_t seed)
{
    return recordHash(seed, m.uid, m.network, m.sourceIP, m.sourcePort, m.destinationIP, m.destinationPort, m.host,
        m.dnsMode, m.process, m.processPath, m.remoteDestination, m.sourceGeoIP, m.destinationGeoIP, m.destinationIPASN,
        m.sourceIPASN, m.specialRules, m.specialProxy);
}
