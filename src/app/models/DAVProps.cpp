#include "models/DAVProps.h"

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

tl::expected<DAVProps, QString> DAVProps::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        DAVProps props;
        props.uri = fields.requiredText("uri");
        props.user = fields.requiredText("user");
        props.password = fields.text("password", QString());
        props.fileName = fields.text("fileName", props.fileName);
        return props;
    });
}

Json DAVProps::toJson() const
{
    return Json { { "uri", uri }, { "user", user }, { "fileName", fileName } };
}

QString DAVProps::toString() const
{
    return RecordText(u"DAVProps"_s).field(u"uri", uri).field(u"user", user).field(u"fileName", fileName).str();
}

size_t qHash(const DAVProps &props, size_t seed)
{
    return recordHash(seed, props.uri, props.user, props.password, props.fileName);
}
