#include "generated/protocol.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/json_util.h>

namespace kestrovan {

std::string typeName(const google::protobuf::Message& message)
{
    const google::protobuf::Descriptor* descriptor = message.GetDescriptor();
    std::string name = descriptor->name();
    for (const google::protobuf::Descriptor* outer = descriptor->containing_type(); outer != nullptr;
         outer = outer->containing_type())
        name = outer->name() + '_' + name;
    return name;
}

std::string toJson(const google::protobuf::Message& message)
{
    std::string json;
    google::protobuf::util::JsonPrintOptions options;
    options.add_whitespace = false;
    options.always_print_primitive_fields = false;
    options.preserve_proto_field_names = false;
    if (!google::protobuf::util::MessageToJsonString(message, &json, options).ok())
        return "{}";
    return json;
}

}  // namespace kestrovan
