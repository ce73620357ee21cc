/*
 * Turns wire bytes into protobuf messages and protobuf messages into text, working through
 * descriptors and reflection so that one set of functions serves every message type. On the way
 * in, both `readMessage` overloads parse and then walk the message tree with `closeEnums`, so
 * unknown enum numbers are dealt with before a caller sees the message. On the way out, `mapText`
 * recurses through `appendMessage`, `appendValue` and `appendMap`, which append to one shared
 * string, while `toJson` leaves the work to protobuf's own JSON printer. `timestampMicros` is both
 * a conversion for callers and the range check that decides how a timestamp is printed. No state
 * is kept between calls.
 */
#include "generated/protocol.h"

#include <QByteArray>
#include <QString>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/time_util.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

// On Windows the gRPC headers bring in windows.h, whose GetMessage macro (GetMessageA) would
// rename the reflection call below.
#ifdef GetMessage
#undef GetMessage
#endif

namespace kestrovan {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::util::TimeUtil;

// Whether messages of this type hold an enum field, themselves or in a nested message.
bool holdsEnums(const Descriptor* descriptor, std::set<const Descriptor*>& seen) {
    // Message types may contain themselves, directly or in a ring, so a type met before ends the
    // descent here. Answering false loses nothing: the first visit to that type reports any enum
    // it holds.
    if (!seen.insert(descriptor).second) return false;
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const FieldDescriptor* field = descriptor->field(i);
        if (field->type() == FieldDescriptor::TYPE_ENUM) return true;
        // Map fields pass this test too, as their entries are message types; a map with enum
        // values is therefore found through its entry type.
        if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE &&
            holdsEnums(field->message_type(), seen))
            return true;
    }
    return false;
}

// Starts each query with an empty set, because types left over from another query would wrongly
// answer false.
bool holdsEnums(const Descriptor* descriptor) {
    std::set<const Descriptor*> seen;
    return holdsEnums(descriptor, seen);
}

// Moves every enum number that its enum lacks into the unknown fields and sets the
// field to value 0, as a closed enum reads it.
void closeEnums(Message& message) {
    const Reflection* reflection = message.GetReflection();
    // The list is taken before anything changes and names only fields that are set, so the
    // `MutableMessage` call below never brings an absent submessage into being.
    std::vector<const FieldDescriptor*> fields;
    reflection->ListFields(message, &fields);
    for (const FieldDescriptor* field : fields) {
        if (field->type() == FieldDescriptor::TYPE_ENUM) {
            const EnumDescriptor* type = field->enum_type();
            auto keepUnknown = [&](int number) {
                // Widening through the signed 64-bit type extends the sign, which is how protobuf
                // encodes negative enum numbers: -1 becomes a varint with all 64 bits set, not
                // just the low 32.
                reflection->MutableUnknownFields(&message)->AddVarint(
                    field->number(), static_cast<std::uint64_t>(static_cast<std::int64_t>(number)));
            };
            if (field->is_repeated()) {
                for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
                    const int number = reflection->GetRepeatedEnumValue(message, field, i);
                    if (type->FindValueByNumber(number) == nullptr) {
                        keepUnknown(number);
                        // The element is overwritten rather than removed, so the others keep their
                        // positions: with 9 unknown, [1, 9, 2] becomes [1, 0, 2] and 9 goes to the
                        // unknown fields.
                        reflection->SetRepeatedEnumValue(&message, field, i, 0);
                    }
                }
            } else if (const int number = reflection->GetEnumValue(message, field);
                       type->FindValueByNumber(number) == nullptr) {
                keepUnknown(number);
                reflection->SetEnumValue(&message, field, 0);
            }
        } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE &&
                   holdsEnums(field->message_type())) {
            // A map field counts as repeated, so its entries are visited in this branch as
            // messages.
            if (field->is_repeated()) {
                for (int i = 0; i < reflection->FieldSize(message, field); ++i)
                    closeEnums(*reflection->MutableRepeatedMessage(&message, field, i));
            } else {
                closeEnums(*reflection->MutableMessage(&message, field));
            }
        }
    }
}

// ---- map text ----

template <typename Number>
void appendNumber(std::string& out, Number number) {
    // `std::to_chars` would spell these values "nan" and "inf"; the JSON mapping's spellings are
    // written instead. Integers skip the block at compile time.
    if constexpr (std::is_floating_point_v<Number>) {
        if (std::isnan(number)) {
            out += "NaN";
            return;
        }
        if (std::isinf(number)) {
            out += number > 0 ? "Infinity" : "-Infinity";
            return;
        }
    }
    // Without a precision argument `std::to_chars` writes the shortest text that reads back as the
    // same value, at most a few dozen characters, so the buffer cannot run out. The type matters:
    // 0.1 held as a float prints as 0.1, but widened to double first it would print as
    // 0.10000000149011612.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, result.ptr);
}

// Declared ahead because `appendValue` and `appendMessage` call each other for nested messages.
void appendMessage(std::string& out, const Message& message);

// One value of a field: the element `index` of a repeated field, or the singular value.
void appendValue(std::string& out, const Message& message, const FieldDescriptor* field,
                 int index) {
    const Reflection* r = message.GetReflection();
    // `index` is read only when this is true; callers pass -1 for singular fields. The reflection
    // getters must match the field's kind, hence the paired calls in each case.
    const bool repeated = field->is_repeated();
    switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
            appendNumber(out, repeated ? r->GetRepeatedInt32(message, field, index)
                                       : r->GetInt32(message, field));
            return;
        case FieldDescriptor::CPPTYPE_INT64:
            appendNumber(out, repeated ? r->GetRepeatedInt64(message, field, index)
                                       : r->GetInt64(message, field));
            return;
        case FieldDescriptor::CPPTYPE_UINT32:
            appendNumber(out, repeated ? r->GetRepeatedUInt32(message, field, index)
                                       : r->GetUInt32(message, field));
            return;
        case FieldDescriptor::CPPTYPE_UINT64:
            appendNumber(out, repeated ? r->GetRepeatedUInt64(message, field, index)
                                       : r->GetUInt64(message, field));
            return;
        case FieldDescriptor::CPPTYPE_DOUBLE:
            appendNumber(out, repeated ? r->GetRepeatedDouble(message, field, index)
                                       : r->GetDouble(message, field));
            return;
        case FieldDescriptor::CPPTYPE_FLOAT:
            appendNumber(out, repeated ? r->GetRepeatedFloat(message, field, index)
                                       : r->GetFloat(message, field));
            return;
        case FieldDescriptor::CPPTYPE_BOOL:
            out +=
                (repeated ? r->GetRepeatedBool(message, field, index) : r->GetBool(message, field))
                    ? "true"
                    : "false";
            return;
        case FieldDescriptor::CPPTYPE_ENUM: {
            const int number = repeated ? r->GetRepeatedEnumValue(message, field, index)
                                        : r->GetEnumValue(message, field);
            // A message that did not come through `readMessage` can still carry a number its enum
            // lacks, and that number is then printed as it is.
            if (const auto* value = field->enum_type()->FindValueByNumber(number))
                out += value->name();
            else
                appendNumber(out, number);
            return;
        }
        case FieldDescriptor::CPPTYPE_STRING: {
            const std::string text = repeated ? r->GetRepeatedString(message, field, index)
                                              : r->GetString(message, field);
            // Text and bytes fields share one C++ type, so only the declared type tells them
            // apart. Bytes become padded Base64: the two bytes of "hi" give "aGk=".
            if (field->type() == FieldDescriptor::TYPE_BYTES)
                out += QByteArray::fromStdString(text).toBase64().toStdString();
            else
                out += text;
            return;
        }
        case FieldDescriptor::CPPTYPE_MESSAGE:
            appendMessage(out, repeated ? r->GetRepeatedMessage(message, field, index)
                                        : r->GetMessage(message, field));
            return;
    }
}

// A map field as nested map text, its entries in the order of their keys.
void appendMap(std::string& out, const Message& message, const FieldDescriptor* field) {
    const Reflection* reflection = message.GetReflection();
    const FieldDescriptor* keyField = field->message_type()->map_key();
    const FieldDescriptor* valueField = field->message_type()->map_value();
    std::vector<std::pair<std::string, const Message*>> entries;
    for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
        const Message& entry = reflection->GetRepeatedMessage(message, field, i);
        std::string key;
        appendValue(key, entry, keyField, -1);
        // Only the address is stored, so `message` must stay unchanged until the values have been
        // written below.
        entries.emplace_back(std::move(key), &entry);
    }
    // Protobuf promises no iteration order for maps, so sorting keeps the text repeatable. Keys
    // are compared as text: the integer keys 2 and 10 come out as 10, 2.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    out += '{';
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ", ";
        out += entries[i].first;
        out += ": ";
        // Presence is not checked, so an entry whose value is 0 or empty is still written, unlike
        // a plain field at its default.
        appendValue(out, *entries[i].second, valueField, -1);
    }
    out += '}';
}

// A timestamp in its JSON form (RFC 3339 in UTC) when it stands for a point in time.
bool appendTimestamp(std::string& out, const Message& message) {
    if (message.GetDescriptor() != google::protobuf::Timestamp::descriptor()) return false;
    google::protobuf::Timestamp timestamp;
    timestamp.CopyFrom(message);
    // An out-of-range timestamp is refused before anything is appended, so `appendMessage` can go
    // on to print its seconds and nanos as ordinary fields.
    if (!timestampMicros(timestamp)) return false;
    out += TimeUtil::ToString(timestamp);
    return true;
}

void appendMessage(std::string& out, const Message& message) {
    if (appendTimestamp(out, message)) return;
    const Reflection* reflection = message.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    // Set fields come in the order of their field numbers. With none set the result is "{}".
    reflection->ListFields(message, &fields);
    out += '{';
    bool first = true;
    for (const FieldDescriptor* field : fields) {
        if (!first) out += ", ";
        first = false;
        out += field->json_name();
        out += ": ";
        // Has to be tested before `is_repeated`, which is true for maps as well; otherwise a map
        // would print as a list of key and value messages.
        if (field->is_map()) {
            appendMap(out, message, field);
        } else if (field->is_repeated()) {
            out += '[';
            for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
                if (i > 0) out += ", ";
                appendValue(out, message, field, i);
            }
            out += ']';
        } else {
            appendValue(out, message, field, -1);
        }
    }
    out += '}';
}

}  // namespace

Result<std::int64_t> timestampMicros(const google::protobuf::Timestamp& timestamp) {
    // The bounds also keep the multiplication below within 64 bits: the largest allowed seconds
    // value gives about 2.5e17 microseconds.
    if (timestamp.seconds() < TimeUtil::kTimestampMinSeconds ||
        timestamp.seconds() > TimeUtil::kTimestampMaxSeconds || timestamp.nanos() < 0 ||
        timestamp.nanos() > 999'999'999)
        return fail(QStringLiteral("the timestamp of %1 s and %2 ns is out of range")
                        .arg(timestamp.seconds())
                        .arg(timestamp.nanos()));
    // Nanos count forward even before the epoch: -1 s with 500,000,000 ns gives -1,000,000 +
    // 500,000 = -500,000.
    return timestamp.seconds() * 1'000'000 + timestamp.nanos() / 1000;
}

bool readMessage(google::protobuf::io::ZeroCopyInputStream& input,
                 google::protobuf::Message& message) {
    message.Clear();
    // On failure the enums are left unclosed and `message` may be partly filled, so its content
    // must not be used.
    if (!message.ParseFromZeroCopyStream(&input)) return false;
    closeEnums(message);
    return true;
}

bool readMessage(std::string_view bytes, google::protobuf::Message& message) {
    message.Clear();
    // Zero bytes are a valid proto3 message with every field at its default, so an empty view
    // succeeds.
    if (!message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return false;
    closeEnums(message);
    return true;
}

std::string typeName(const google::protobuf::Message& message) {
    const google::protobuf::Descriptor* descriptor = message.GetDescriptor();
    std::string name = descriptor->name();
    // Walks outwards, putting each enclosing type in front: "NetworkOptions" becomes
    // "LaunchRequest_NetworkOptions". The package is not part of the name.
    for (const google::protobuf::Descriptor* outer = descriptor->containing_type();
         outer != nullptr; outer = outer->containing_type())
        name = outer->name() + '_' + name;
    return name;
}

std::string toJson(const google::protobuf::Message& message) {
    std::string json;
    google::protobuf::util::JsonPrintOptions options;
    options.add_whitespace = false;
    options.always_print_primitive_fields = false;
    options.preserve_proto_field_names = false;
    // A failed conversion, such as one caused by an out-of-range timestamp, looks the same to the
    // caller as a message with no fields set.
    if (!google::protobuf::util::MessageToJsonString(message, &json, options).ok()) return "{}";
    return json;
}

std::string mapText(const google::protobuf::Message& message) {
    std::string text;
    // When `message` is itself a valid timestamp, the result is the bare time without braces.
    appendMessage(text, message);
    return text;
}

}  // namespace kestrovan
