#pragma once

// The daemon protocol messages, generated at build time from
// `kestrovan.proto` (units `kestrovan.pb` and `kestrovan.grpc.pb`), and the few
// class-side conveniences that the generated code lacks.
//
// The message class operations the GUI uses, on the generated C++ classes:
//   create / named constructor    value construction and setters
//   fromBuffer / writeToBuffer    ParseFromString / SerializeAsString
//   fromBuffer of a reply         `readMessage` below
//   toProto3Json                  `toJson` below (google::protobuf::util); its text form
//                                 for the log is `mapText`
//   getter / setter / has / clear `name()`, `set_name()`, `has_name()`, `clear_name()`
//   LaunchReply.whichCreateOneof  `create_oneof_case()`; its values kVmInstanceName,
//                                 kLaunchProgress, kCreateMessage, CREATE_ONEOF_NOT_SET
//   Enum.valueOf / name / number  `valueOf<E>` below, `E_Name()`, the value itself
//
// The generated enums are proto3 open enums, which keep a number they do not know.
// `readMessage` closes them: such a number moves to the message's unknown fields and
// the field reads as the enum's value 0 (`UNKNOWN` for a status), so every getter of
// a parsed reply gives a known value. `readEnum` does the same for a single number.

#include "common/result.h"
#include "generated/kestrovan.grpc.pb.h"
#include "generated/kestrovan.pb.h"

#include <google/protobuf/generated_enum_reflection.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message.h>
#include <google/protobuf/timestamp.pb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrovan {

// `valueOf`: the value of a number, or nothing when the enum lacks it.
template <typename E>
std::optional<E> valueOf(int number) {
    const google::protobuf::EnumDescriptor* descriptor = google::protobuf::GetEnumDescriptor<E>();
    if (descriptor->FindValueByNumber(number) == nullptr) return std::nullopt;
    return static_cast<E>(number);
}

// The value of a number as a field reads it: an unknown number reads as value 0.
template <typename E>
E readEnum(int number) {
    return valueOf<E>(number).value_or(static_cast<E>(0));
}

inline InstanceStatus_Status statusOf(const InstanceStatus& status) {
    return readEnum<InstanceStatus_Status>(status.status());
}
inline InstanceStatus_Status statusOf(const DetailedInfoItem& item) {
    return statusOf(item.instance_status());
}
inline LaunchProgress_ProgressTypes progressTypeOf(const LaunchProgress& progress) {
    return readEnum<LaunchProgress_ProgressTypes>(progress.type());
}
inline LaunchRequest_NetworkOptions_Mode modeOf(const LaunchRequest_NetworkOptions& options) {
    return readEnum<LaunchRequest_NetworkOptions_Mode>(options.mode());
}
inline MountRequest_MountType mountTypeOf(const MountRequest& request) {
    return readEnum<MountRequest_MountType>(request.mount_type());
}

// The point in time a timestamp stands for, in microseconds since the Unix epoch
// (UTC): seconds times one million plus nanos divided by 1000, cut towards zero. A
// timestamp outside the protocol's range (years 1 to 9999, nanos 0 to 999,999,999)
// stands for no point in time and is a failure.
Result<std::int64_t> timestampMicros(const google::protobuf::Timestamp& timestamp);

// Parses the binary form into `message` (cleared first) and closes its enums (above).
// False when the bytes are not a message of that type.
bool readMessage(google::protobuf::io::ZeroCopyInputStream& input,
                 google::protobuf::Message& message);
bool readMessage(std::string_view bytes, google::protobuf::Message& message);

// The message's type name as the log shows it: the class name, a nested message's
// outer and inner names joined by an underscore (`LaunchRequest_NetworkOptions`).
std::string typeName(const google::protobuf::Message& message);

// The text form of the message's proto3 JSON mapping (fields at their default are
// left out, names in lower camel case, enums by name, timestamps as RFC 3339 text).
std::string toJson(const google::protobuf::Message& message);

// The proto3 JSON mapping written as map text, for the log: "{", then each field that
// is set as its JSON name, ": " and its value, the pairs joined by ", ", then "}".
// Texts stand without quotes, lists in "[...]" joined by ", ", nested messages and maps
// as nested map text (map keys in order), enums by name, 64-bit numbers and bools as
// their JSON text, timestamps as RFC 3339 text:
//   GetRequest{key: local.driver}
//   StopRequest{instanceNames: {instanceName: [primary, builder]}}
std::string mapText(const google::protobuf::Message& message);

}  // namespace kestrovan
