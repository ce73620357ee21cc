// The generated protocol holds exactly the daemon's messages, fields (number,
// JSON name, type, list, oneof), reserved numbers, enums and the 15 bidirectional
// methods; unknown enum numbers read as the first value; the JSON form is proto3's and
// the log writes it as map text; timestamps stand for a point in time only within range.

#include "generated/protocol.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/unknown_field_set.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace kestrovan;
using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;

namespace {

// Checks the generated protocol against tables written out by hand, first through the descriptors
// and then through real messages. The field table is compared in both directions: each row must be
// found in the descriptors, and each message must have as many fields as it has rows, so a change
// to the protocol needs the same change here. The later tests cover the helpers on top of the
// generated code: reading enums, converting timestamps, parsing replies with closed enums, and
// writing messages as JSON or as map text.
struct FieldRow {
    const char* message;  // protocol name without the package, nested with a dot
    int number;
    // The lowerCamelCase name that the JSON form and the log use, so the field num_cores stands
    // here as "numCores".
    const char* jsonName;
    const char* type;  // scalar name, "message:<full name>", "enum:<full name>" or "map"
    // A map field counts as repeated in the descriptor, so the sshInfo row says true beside its
    // type "map".
    bool repeated = false;
    // Null states that the field is in no oneof, and this is checked as well.
    const char* oneof = nullptr;
};

// The protocol's fields, message by message.
const std::vector<FieldRow> kFields = {
    {"UpdateInfo", 1, "version", "string"},
    {"UpdateInfo", 2, "url", "string"},
    {"UpdateInfo", 3, "title", "string"},
    {"UpdateInfo", 4, "description", "string"},
    {"InstanceNames", 1, "instanceName", "string", true},
    {"InstanceSnapshotPair", 1, "instanceName", "string"},
    {"InstanceSnapshotPair", 2, "snapshotName", "string"},
    {"TargetPathInfo", 1, "instanceName", "string"},
    {"TargetPathInfo", 2, "targetPath", "string"},
    {"IdMap", 1, "hostId", "int32"},
    {"IdMap", 2, "instanceId", "int32"},
    {"MountMaps", 1, "uidMappings", "message:kestrovan.IdMap", true},
    {"MountMaps", 2, "gidMappings", "message:kestrovan.IdMap", true},

    {"LaunchRequest", 1, "instanceName", "string"},
    {"LaunchRequest", 2, "image", "string"},
    {"LaunchRequest", 3, "kernelName", "string"},
    {"LaunchRequest", 4, "numCores", "int32"},
    {"LaunchRequest", 5, "memSize", "string"},
    {"LaunchRequest", 6, "diskSpace", "string"},
    {"LaunchRequest", 7, "timeZone", "string"},
    {"LaunchRequest", 8, "cloudInitUserData", "string"},
    {"LaunchRequest", 9, "remoteName", "string"},
    {"LaunchRequest", 11, "verbosityLevel", "int32"},
    {"LaunchRequest", 12, "networkOptions", "message:kestrovan.LaunchRequest.NetworkOptions", true},
    {"LaunchRequest", 13, "permissionToBridge", "bool"},
    {"LaunchRequest", 14, "timeout", "int32"},
    {"LaunchRequest", 15, "password", "string"},
    {"LaunchRequest.NetworkOptions", 1, "id", "string"},
    {"LaunchRequest.NetworkOptions", 2, "mode", "enum:kestrovan.LaunchRequest.NetworkOptions.Mode"},
    {"LaunchRequest.NetworkOptions", 3, "macAddress", "string"},
    {"LaunchReply", 1, "vmInstanceName", "string", false, "create_oneof"},
    {"LaunchReply", 2, "launchProgress", "message:kestrovan.LaunchProgress", false, "create_oneof"},
    {"LaunchReply", 3, "createMessage", "string", false, "create_oneof"},
    {"LaunchReply", 6, "logLine", "string"},
    {"LaunchReply", 7, "updateInfo", "message:kestrovan.UpdateInfo"},
    {"LaunchReply", 8, "replyMessage", "string"},
    {"LaunchReply", 9, "netsNeedBridging", "string", true},
    {"LaunchReply", 10, "aliasesToBeCreated", "message:kestrovan.LaunchReply.Alias", true},
    {"LaunchReply", 11, "workspacesToBeCreated", "string", true},
    {"LaunchReply", 12, "passwordRequested", "bool"},
    {"LaunchReply.Alias", 1, "name", "string"},
    {"LaunchReply.Alias", 2, "instance", "string"},
    {"LaunchReply.Alias", 3, "command", "string"},
    {"LaunchReply.Alias", 4, "workingDirectory", "string"},
    {"LaunchProgress", 1, "type", "enum:kestrovan.LaunchProgress.ProgressTypes"},
    {"LaunchProgress", 2, "percentComplete", "string"},

    {"InfoRequest", 1, "instanceSnapshotPairs", "message:kestrovan.InstanceSnapshotPair", true},
    {"InfoRequest", 3, "verbosityLevel", "int32"},
    {"InfoRequest", 4, "noRuntimeInformation", "bool"},
    {"InfoRequest", 5, "snapshots", "bool"},
    {"InfoReply", 1, "details", "message:kestrovan.DetailedInfoItem", true},
    {"InfoReply", 2, "snapshots", "bool"},
    {"InfoReply", 3, "logLine", "string"},
    {"InfoReply", 4, "updateInfo", "message:kestrovan.UpdateInfo"},
    {"DetailedInfoItem", 1, "name", "string"},
    {"DetailedInfoItem", 2, "instanceStatus", "message:kestrovan.InstanceStatus"},
    {"DetailedInfoItem", 3, "memoryTotal", "string"},
    {"DetailedInfoItem", 4, "diskTotal", "string"},
    {"DetailedInfoItem", 5, "cpuCount", "string"},
    {"DetailedInfoItem", 6, "mountInfo", "message:kestrovan.MountInfo"},
    {"DetailedInfoItem", 7, "instanceInfo", "message:kestrovan.InstanceDetails", false,
     "extra_info"},
    {"DetailedInfoItem", 8, "snapshotInfo", "message:kestrovan.SnapshotDetails", false,
     "extra_info"},
    {"InstanceStatus", 1, "status", "enum:kestrovan.InstanceStatus.Status"},
    {"InstanceDetails", 1, "imageRelease", "string"},
    {"InstanceDetails", 2, "currentRelease", "string"},
    {"InstanceDetails", 3, "id", "string"},
    {"InstanceDetails", 4, "load", "string"},
    {"InstanceDetails", 5, "memoryUsage", "string"},
    {"InstanceDetails", 6, "diskUsage", "string"},
    {"InstanceDetails", 7, "ipv4", "string", true},
    {"InstanceDetails", 8, "ipv6", "string", true},
    {"InstanceDetails", 9, "numSnapshots", "int32"},
    {"InstanceDetails", 10, "cpuTimes", "string"},
    {"InstanceDetails", 11, "uptime", "string"},
    {"InstanceDetails", 12, "creationTimestamp", "message:google.protobuf.Timestamp"},
    {"MountInfo", 1, "longestPathLen", "uint32"},
    {"MountInfo", 2, "mountPaths", "message:kestrovan.MountInfo.MountPaths", true},
    {"MountInfo.MountPaths", 1, "sourcePath", "string"},
    {"MountInfo.MountPaths", 2, "targetPath", "string"},
    {"MountInfo.MountPaths", 3, "mountMaps", "message:kestrovan.MountMaps"},
    {"SnapshotDetails", 1, "fundamentals", "message:kestrovan.SnapshotFundamentals"},
    {"SnapshotDetails", 2, "size", "string"},
    {"SnapshotDetails", 4, "children", "string", true},
    {"SnapshotFundamentals", 1, "snapshotName", "string"},
    {"SnapshotFundamentals", 2, "parent", "string"},
    {"SnapshotFundamentals", 3, "comment", "string"},
    {"SnapshotFundamentals", 4, "creationTimestamp", "message:google.protobuf.Timestamp"},

    {"FindRequest", 1, "searchString", "string"},
    {"FindRequest", 2, "remoteName", "string"},
    {"FindRequest", 3, "verbosityLevel", "int32"},
    {"FindRequest", 4, "allowUnsupported", "bool"},
    {"FindRequest", 5, "showImages", "bool"},
    {"FindRequest", 6, "showBlueprints", "bool"},
    {"FindRequest", 7, "forceManifestNetworkDownload", "bool"},
    {"FindReply", 1, "showImages", "bool"},
    {"FindReply", 2, "showBlueprints", "bool"},
    {"FindReply", 3, "imagesInfo", "message:kestrovan.FindReply.ImageInfo", true},
    {"FindReply", 4, "blueprintsInfo", "message:kestrovan.FindReply.ImageInfo", true},
    {"FindReply", 5, "logLine", "string"},
    {"FindReply.ImageInfo", 1, "os", "string"},
    {"FindReply.ImageInfo", 2, "release", "string"},
    {"FindReply.ImageInfo", 3, "version", "string"},
    {"FindReply.ImageInfo", 4, "aliasesInfo", "message:kestrovan.FindReply.AliasInfo", true},
    {"FindReply.ImageInfo", 5, "codename", "string"},
    {"FindReply.AliasInfo", 1, "remoteName", "string"},
    {"FindReply.AliasInfo", 2, "alias", "string"},

    {"NetworksRequest", 1, "verbosityLevel", "int32"},
    {"NetworksReply", 1, "interfaces", "message:kestrovan.NetInterface", true},
    {"NetworksReply", 2, "logLine", "string"},
    {"NetworksReply", 3, "updateInfo", "message:kestrovan.UpdateInfo"},
    {"NetInterface", 1, "name", "string"},
    {"NetInterface", 2, "type", "string"},
    {"NetInterface", 3, "description", "string"},

    {"MountRequest", 1, "sourcePath", "string"},
    {"MountRequest", 2, "targetPaths", "message:kestrovan.TargetPathInfo", true},
    {"MountRequest", 3, "mountMaps", "message:kestrovan.MountMaps"},
    {"MountRequest", 4, "verbosityLevel", "int32"},
    {"MountRequest", 5, "mountType", "enum:kestrovan.MountRequest.MountType"},
    {"MountRequest", 6, "password", "string"},
    {"MountReply", 1, "logLine", "string"},
    {"MountReply", 2, "replyMessage", "string"},
    {"MountReply", 3, "passwordRequested", "bool"},
    {"UmountRequest", 1, "targetPaths", "message:kestrovan.TargetPathInfo", true},
    {"UmountRequest", 2, "verbosityLevel", "int32"},
    {"UmountReply", 1, "logLine", "string"},

    {"SSHInfoRequest", 1, "instanceName", "string", true},
    {"SSHInfoRequest", 2, "verbosityLevel", "int32"},
    {"SSHInfoReply", 1, "sshInfo", "map", true},
    {"SSHInfoReply", 2, "logLine", "string"},
    {"SSHInfoReply.SshInfoEntry", 1, "key", "string"},
    {"SSHInfoReply.SshInfoEntry", 2, "value", "message:kestrovan.SSHInfo"},
    {"SSHInfo", 1, "port", "int32"},
    {"SSHInfo", 2, "privKeyBase64", "string"},
    {"SSHInfo", 3, "host", "string"},
    {"SSHInfo", 4, "username", "string"},

    {"StartRequest", 1, "instanceNames", "message:kestrovan.InstanceNames"},
    {"StartRequest", 2, "verbosityLevel", "int32"},
    {"StartRequest", 3, "timeout", "int32"},
    {"StartRequest", 4, "password", "string"},
    {"StartReply", 1, "logLine", "string"},
    {"StartReply", 2, "replyMessage", "string"},
    {"StartReply", 3, "updateInfo", "message:kestrovan.UpdateInfo"},
    {"StartReply", 4, "passwordRequested", "bool"},
    {"StopRequest", 1, "instanceNames", "message:kestrovan.InstanceNames"},
    {"StopRequest", 2, "timeMinutes", "int32"},
    {"StopRequest", 3, "cancelShutdown", "bool"},
    {"StopRequest", 4, "verbosityLevel", "int32"},
    {"StopRequest", 5, "forceStop", "bool"},
    {"StopReply", 1, "logLine", "string"},
    {"SuspendRequest", 1, "instanceNames", "message:kestrovan.InstanceNames"},
    {"SuspendRequest", 2, "verbosityLevel", "int32"},
    {"SuspendReply", 1, "logLine", "string"},
    {"DeleteRequest", 1, "instanceSnapshotPairs", "message:kestrovan.InstanceSnapshotPair", true},
    {"DeleteRequest", 2, "purge", "bool"},
    {"DeleteRequest", 3, "verbosityLevel", "int32"},
    {"DeleteRequest", 4, "purgeSnapshots", "bool"},
    {"DeleteReply", 1, "logLine", "string"},
    {"DeleteReply", 2, "purgedInstances", "string", true},
    {"DeleteReply", 3, "confirmSnapshotPurging", "bool"},

    {"VersionRequest", 1, "verbosityLevel", "int32"},
    {"VersionReply", 1, "version", "string"},
    {"VersionReply", 2, "logLine", "string"},
    {"VersionReply", 3, "updateInfo", "message:kestrovan.UpdateInfo"},
    {"GetRequest", 1, "key", "string"},
    {"GetRequest", 2, "verbosityLevel", "int32"},
    {"GetReply", 1, "value", "string"},
    {"GetReply", 2, "logLine", "string"},
    {"SetRequest", 1, "key", "string"},
    {"SetRequest", 2, "val", "string"},
    {"SetRequest", 3, "verbosityLevel", "int32"},
    {"SetRequest", 4, "authorized", "bool"},
    {"SetReply", 1, "logLine", "string"},
    {"SetReply", 2, "replyMessage", "string"},
    {"SetReply", 3, "needsAuthorization", "bool"},
    {"DaemonInfoRequest", 1, "verbosityLevel", "int32"},
    {"DaemonInfoReply", 1, "logLine", "string"},
    {"DaemonInfoReply", 2, "availableSpace", "uint64"},
    {"DaemonInfoReply", 3, "cpus", "uint32"},
    {"DaemonInfoReply", 4, "memory", "uint64"},
};

// Looks in the pool of the message types linked into the program. A nested name works with its
// dot, so "LaunchReply.Alias" is sought as "kestrovan.LaunchReply.Alias". An unknown name gives
// null, which callers must check before use.
const Descriptor* messageNamed(const std::string& name) {
    return DescriptorPool::generated_pool()->FindMessageTypeByName("kestrovan." + name);
}

// Gives a field's type in the form of the table's type column.
std::string typeOf(const FieldDescriptor* field) {
    // Must come first: a map field is stored as a repeated message of its entry type, so the next
    // test would name it "message:kestrovan.SSHInfoReply.SshInfoEntry".
    if (field->is_map()) return "map";
    // The full name keeps the package, which tells the protocol's own types from borrowed ones
    // such as google.protobuf.Timestamp.
    if (field->type() == FieldDescriptor::TYPE_MESSAGE)
        return "message:" + field->message_type()->full_name();
    if (field->type() == FieldDescriptor::TYPE_ENUM)
        return "enum:" + field->enum_type()->full_name();
    // What is left are scalars, named as in the protocol source. int32 and sint32 stay apart this
    // way, though both are the same type in C++.
    return field->type_name();
}

// Adds a message and, through recursion, the messages nested in it at any depth. The entry type
// that protobuf makes for a map field is a nested message too, so it is collected as well.
void collect(const Descriptor* descriptor, std::set<std::string>& names) {
    names.insert(descriptor->full_name());
    for (int i = 0; i < descriptor->nested_type_count(); ++i)
        collect(descriptor->nested_type(i), names);
}

// Goes from the table to the descriptors. The null checks are ASSERTs because the lines after them
// use the pointer, and the trace names the row, such as "IdMap 2", when a check fails.
TEST(Protocol, EveryFieldWithItsNumberNameAndType) {
    for (const FieldRow& row : kFields) {
        SCOPED_TRACE(std::string(row.message) + " " + std::to_string(row.number));
        const Descriptor* message = messageNamed(row.message);
        ASSERT_NE(message, nullptr);
        const FieldDescriptor* field = message->FindFieldByNumber(row.number);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->json_name(), row.jsonName);
        EXPECT_EQ(typeOf(field), row.type);
        EXPECT_EQ(field->is_repeated(), row.repeated);
        // The "real" form leaves out the one-field oneofs that protobuf makes by itself for proto3
        // optional fields.
        if (row.oneof) {
            ASSERT_NE(field->real_containing_oneof(), nullptr);
            EXPECT_EQ(field->real_containing_oneof()->name(), row.oneof);
        } else {
            EXPECT_EQ(field->real_containing_oneof(), nullptr);
        }
    }
}

// Goes the other way, from the descriptors to the table, so that a field added to the protocol
// without a row here is noticed.
TEST(Protocol, NoFieldBeyondTheProtocol) {
    std::map<std::string, int> counted;
    // Counts the rows of each message; IdMap has two rows and so must have two fields.
    for (const FieldRow& row : kFields) ++counted[row.message];
    // Any message of the protocol would do here, as it just leads to the file that declares them
    // all.
    const google::protobuf::FileDescriptor* file = InfoRequest::descriptor()->file();
    std::set<std::string> names;
    for (int i = 0; i < file->message_type_count(); ++i) collect(file->message_type(i), names);
    // 50 messages and the map entry of `sshInfo`.
    EXPECT_EQ(names.size(), 51u);
    // The names already carry the package, so they are looked up as they are and lose the prefix
    // only as a key: "kestrovan.IdMap" becomes "IdMap". A message without rows counts as 0 and
    // fails as soon as it has a field.
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Descriptor* message = DescriptorPool::generated_pool()->FindMessageTypeByName(name);
        EXPECT_EQ(message->field_count(), counted[name.substr(std::string("kestrovan.").size())]);
    }
}

TEST(Protocol, SkippedNumbersAreReserved) {
    // These are the gaps in the field table; LaunchRequest, for one, goes from 9 straight to 11.
    const std::vector<std::pair<const Descriptor*, std::vector<int>>> skipped = {
        {LaunchRequest::descriptor(), {10}},
        {LaunchReply::descriptor(), {4, 5}},
        {InfoRequest::descriptor(), {2}},
        {SnapshotDetails::descriptor(), {3}},
    };
    for (const auto& [message, numbers] : skipped)
        for (int number : numbers) {
            SCOPED_TRACE(message->name() + " " + std::to_string(number));
            // An unused number and a reserved one are different things. The first check says that
            // no field has the number, the second that the protocol compiler will refuse a field
            // that tries to take it.
            EXPECT_EQ(message->FindFieldByNumber(number), nullptr);
            EXPECT_TRUE(message->IsReservedNumber(number));
        }
}

TEST(Protocol, EnumsInDeclarationOrder) {
    // Gives the name and number of each value in the order of declaration. The lists are compared
    // as vectors, so a swapped pair fails even when its numbers are right.
    auto names = [](const google::protobuf::EnumDescriptor* e) {
        std::vector<std::pair<std::string, int>> values;
        for (int i = 0; i < e->value_count(); ++i)
            values.emplace_back(e->value(i)->name(), e->value(i)->number());
        return values;
    };
    using Values = std::vector<std::pair<std::string, int>>;
    // Each of the four enums begins with its value 0. That is the value an absent field reads as,
    // and the one the GUI falls back to for a number it does not know.
    EXPECT_EQ(names(LaunchRequest_NetworkOptions_Mode_descriptor()),
              (Values{{"AUTO", 0}, {"MANUAL", 1}}));
    EXPECT_EQ(names(LaunchProgress_ProgressTypes_descriptor()),
              (Values{{"IMAGE", 0}, {"EXTRACT", 1}, {"VERIFY", 2}, {"WAITING", 3}}));
    EXPECT_EQ(names(InstanceStatus_Status_descriptor()), (Values{{"UNKNOWN", 0},
                                                                 {"RUNNING", 1},
                                                                 {"STARTING", 2},
                                                                 {"RESTARTING", 3},
                                                                 {"STOPPED", 4},
                                                                 {"DELETED", 5},
                                                                 {"DELAYED_SHUTDOWN", 6},
                                                                 {"SUSPENDING", 7},
                                                                 {"SUSPENDED", 8}}));
    EXPECT_EQ(names(MountRequest_MountType_descriptor()), (Values{{"CLASSIC", 0}, {"NATIVE", 1}}));
}

TEST(Protocol, FifteenBidirectionalMethods) {
    const google::protobuf::ServiceDescriptor* service =
        DescriptorPool::generated_pool()->FindServiceByName("kestrovan.Rpc");
    ASSERT_NE(service, nullptr);
    // The rows follow the order of declaration in the service, since the loop below pairs them
    // with the methods by index.
    const std::vector<std::tuple<std::string, std::string, std::string>> methods = {
        {"launch", "LaunchRequest", "LaunchReply"},
        {"mount", "MountRequest", "MountReply"},
        {"umount", "UmountRequest", "UmountReply"},
        {"info", "InfoRequest", "InfoReply"},
        {"ssh_info", "SSHInfoRequest", "SSHInfoReply"},
        {"stop", "StopRequest", "StopReply"},
        {"start", "StartRequest", "StartReply"},
        {"suspend", "SuspendRequest", "SuspendReply"},
        {"delet", "DeleteRequest", "DeleteReply"},
        {"find", "FindRequest", "FindReply"},
        {"networks", "NetworksRequest", "NetworksReply"},
        {"version", "VersionRequest", "VersionReply"},
        {"get", "GetRequest", "GetReply"},
        {"set", "SetRequest", "SetReply"},
        {"daemon_info", "DaemonInfoRequest", "DaemonInfoReply"},
    };
    // An ASSERT, because with more than 15 methods the loop would read past the end of the table.
    ASSERT_EQ(service->method_count(), 15);
    for (int i = 0; i < service->method_count(); ++i) {
        const auto* method = service->method(i);
        const auto& [name, request, reply] = methods[static_cast<std::size_t>(i)];
        SCOPED_TRACE(name);
        EXPECT_EQ(method->name(), name);
        // gRPC sends this path with each call and the daemon finds the method by it, so names such
        // as "delet" and "ssh_info" must match letter by letter.
        EXPECT_EQ("/" + service->full_name() + "/" + method->name(), "/kestrovan.Rpc/" + name);
        EXPECT_EQ(method->input_type()->name(), request);
        EXPECT_EQ(method->output_type()->name(), reply);
        // Streaming both ways is part of the contract, even for calls such as version, where one
        // request and one reply would do.
        EXPECT_TRUE(method->client_streaming());
        EXPECT_TRUE(method->server_streaming());
    }
}

TEST(Protocol, UnknownEnumNumberReadsAsTheFirstValue) {
    // A status of 42 on the wire: field 1, varint 42.
    InstanceStatus status;
    // The first byte is the field's tag: number 1 shifted left by three bits, plus wire type 0 for
    // a varint, gives 0x08. The second byte, 0x2a, is 42.
    ASSERT_TRUE(status.ParseFromString(std::string("\x08\x2a", 2)));
    EXPECT_EQ(status.status(), 42);                        // proto3 keeps the number ...
    EXPECT_EQ(statusOf(status), InstanceStatus::UNKNOWN);  // ... and the GUI reads UNKNOWN
    // valueOf tells an unknown number apart by giving nothing, while readEnum puts the first value
    // in its place. 8 is the highest status and still has a name; 9 lies beyond the progress
    // types, which end at 3.
    EXPECT_EQ(valueOf<InstanceStatus_Status>(42), std::nullopt);
    EXPECT_EQ(valueOf<InstanceStatus_Status>(8), InstanceStatus::SUSPENDED);
    EXPECT_EQ(readEnum<LaunchProgress_ProgressTypes>(9), LaunchProgress::IMAGE);
    EXPECT_EQ(readEnum<MountRequest_MountType>(1), MountRequest::NATIVE);

    DetailedInfoItem item;
    // The status message itself is absent here, one level above an unknown number, and the reading
    // is the same.
    EXPECT_EQ(statusOf(item), InstanceStatus::UNKNOWN);  // no status at all
    item.mutable_instance_status()->set_status(InstanceStatus::RUNNING);
    EXPECT_EQ(statusOf(item), InstanceStatus::RUNNING);
}

TEST(Protocol, DefaultsOfAnEmptyReply) {
    DetailedInfoItem item;
    // Reading an absent message gives its default instance and does not create it, so callers can
    // read through it without a null check and must ask has_instance_info() when presence matters.
    EXPECT_FALSE(item.has_instance_info());
    EXPECT_EQ(item.instance_info().current_release(), "");
    EXPECT_EQ(item.instance_info().ipv4_size(), 0);
    LaunchRequest_NetworkOptions options;
    // The readers give the value 0 for a field that was never set, so an unset field and an
    // explicit first value look the same to the caller.
    EXPECT_EQ(modeOf(options), LaunchRequest_NetworkOptions::AUTO);
    LaunchProgress progress;
    EXPECT_EQ(progressTypeOf(progress), LaunchProgress::IMAGE);
    MountRequest mount;
    EXPECT_EQ(mountTypeOf(mount), MountRequest::CLASSIC);
}

TEST(Protocol, CreateOneofSelector) {
    LaunchReply reply;
    EXPECT_EQ(reply.create_oneof_case(), LaunchReply::CREATE_ONEOF_NOT_SET);
    // The log line lies outside the oneof, so a reply can carry it alone and the selector stays
    // unset. Code that switches on the case must expect that.
    reply.set_log_line("only a log line");
    EXPECT_EQ(reply.create_oneof_case(), LaunchReply::CREATE_ONEOF_NOT_SET);
    reply.set_vm_instance_name("a");
    EXPECT_EQ(reply.create_oneof_case(), LaunchReply::kVmInstanceName);
    // Asking for the mutable message is what switches the oneof; the percentage is then set inside
    // it.
    reply.mutable_launch_progress()->set_percent_complete("5");
    EXPECT_EQ(reply.create_oneof_case(), LaunchReply::kLaunchProgress);
    EXPECT_EQ(reply.vm_instance_name(), "");  // setting one clears the others
    reply.set_create_message("Creating a");
    EXPECT_EQ(reply.create_oneof_case(), LaunchReply::kCreateMessage);
    // The check runs in the other direction too: a text member set after a message member removes
    // the message.
    EXPECT_FALSE(reply.has_launch_progress());
}

TEST(Protocol, SixtyFourBitSizesArriveWhole) {
    DaemonInfoReply reply;
    // Both sizes need more than 32 bits. 34,359,738,368 is 2 to the power of 35, that is 32 GiB,
    // and cut to 32 bits it would read as 0.
    reply.set_available_space(5'000'000'000'000ull);
    reply.set_memory(34'359'738'368ull);
    reply.set_cpus(16);
    DaemonInfoReply parsed;
    // The values go through the wire form and back, so the field type on both ways is tested and
    // not just the setter.
    ASSERT_TRUE(parsed.ParseFromString(reply.SerializeAsString()));
    EXPECT_EQ(parsed.available_space(), 5'000'000'000'000ull);
    EXPECT_EQ(parsed.memory(), 34'359'738'368ull);
}

TEST(Protocol, TimestampAsMicrosecondsAndRfc3339) {
    google::protobuf::Timestamp timestamp;
    timestamp.set_seconds(1'700'000'000);
    timestamp.set_nanos(123'456'789);
    // 1,700,000,000 seconds give 1,700,000,000,000,000 microseconds; the nanos add 123,456 and the
    // last 789 are dropped. A failed conversion would show as 0 and not match.
    EXPECT_EQ(timestampMicros(timestamp).value_or(0), 1'700'000'000'123'456);
    google::protobuf::Timestamp before;
    before.set_seconds(-1);
    before.set_nanos(999);  // cut towards zero
    // The 999 nanos are less than one microsecond and add nothing, so the result is exactly minus
    // one second.
    EXPECT_EQ(timestampMicros(before).value_or(0), -1'000'000);

    InstanceDetails details;
    *details.mutable_creation_timestamp() = timestamp;
    // The text form keeps all nine digits of the fraction, where the microseconds above lose the
    // last three.
    EXPECT_EQ(toJson(details), R"({"creationTimestamp":"2023-11-14T22:13:20.123456789Z"})");
}

// A timestamp stands for a point in time only within the protocol's range (years 1 to
// 9999, nanos below a second); outside it there is no point, and no overflow.
struct TimestampRow {
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    std::int64_t seconds;
    std::int32_t nanos;
    // Empty for a timestamp that must be refused.
    std::optional<std::int64_t> micros;
};

// GoogleTest finds this function by the type of its argument and prints a row by its name; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const TimestampRow& row, std::ostream* out) { *out << row.name; }

class TimestampRange : public ::testing::TestWithParam<TimestampRow> {};

// Runs once for each row of the table below. The row itself says which outcome is due, a number or
// an error.
TEST_P(TimestampRange, MicrosecondsOrAFailure) {
    google::protobuf::Timestamp timestamp;
    timestamp.set_seconds(GetParam().seconds);
    timestamp.set_nanos(GetParam().nanos);
    const Result<std::int64_t> micros = timestampMicros(timestamp);
    // Returns early, since there is no expected value to read from such a row. The error must also
    // say something, as an empty message would leave the user without a reason.
    if (!GetParam().micros) {
        ASSERT_FALSE(micros.has_value());
        EXPECT_FALSE(micros.error().message.isEmpty());
        return;
    }
    ASSERT_TRUE(micros.has_value()) << micros.error().message.toStdString();
    EXPECT_EQ(*micros, *GetParam().micros);
}

// The limits come in pairs, the last value allowed and the first one refused: 253,402,300,799 and
// 253,402,300,800 seconds at the upper end. The largest and smallest seconds would overflow 64
// bits when multiplied by a million, so the range has to be checked before the multiplication.
INSTANTIATE_TEST_SUITE_P(
    Table, TimestampRange,
    ::testing::Values(
        TimestampRow{"epoch", 0, 0, 0},
        TimestampRow{"firstSecondOfYear1", -62'135'596'800, 0, -62'135'596'800'000'000},
        TimestampRow{"lastNanoOfYear9999", 253'402'300'799, 999'999'999, 253'402'300'799'999'999},
        TimestampRow{"afterYear9999", 253'402'300'800, 0, std::nullopt},
        TimestampRow{"beforeYear1", -62'135'596'801, 0, std::nullopt},
        TimestampRow{"negativeNanos", 10, -1, std::nullopt},
        TimestampRow{"aWholeSecondOfNanos", 10, 1'000'000'000, std::nullopt},
        TimestampRow{"largestSeconds", std::numeric_limits<std::int64_t>::max(), 0, std::nullopt},
        TimestampRow{"smallestSeconds", std::numeric_limits<std::int64_t>::min(), 0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Every reply is read closed: an enum number the protocol lacks moves to the unknown
// fields, and the field reads as the enum's value 0, at any depth.
TEST(Protocol, ReadMessageClosesEveryEnum) {
    // Three items side by side: a known status, a number above the enum and a negative one.
    // Closing the second and third must leave the first alone.
    InfoReply info;
    info.add_details()->mutable_instance_status()->set_status(InstanceStatus::RUNNING);
    info.add_details()->mutable_instance_status()->set_status(
        static_cast<InstanceStatus_Status>(42));
    info.add_details()->mutable_instance_status()->set_status(
        static_cast<InstanceStatus_Status>(-3));
    InfoReply readInfo;
    // The message goes through its bytes, since readMessage works on what arrives on the wire.
    ASSERT_TRUE(readMessage(info.SerializeAsString(), readInfo));
    EXPECT_EQ(readInfo.details(0).instance_status().status(), InstanceStatus::RUNNING);
    EXPECT_EQ(readInfo.details(1).instance_status().status(), InstanceStatus::UNKNOWN);
    EXPECT_EQ(readInfo.details(2).instance_status().status(), InstanceStatus::UNKNOWN);
    // Reflection is the way to the fields set aside. There must be exactly one, under the status
    // field's number 1 and with the value it came with.
    const auto& unknown = readInfo.details(1).instance_status().GetReflection()->GetUnknownFields(
        readInfo.details(1).instance_status());
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 1);
    EXPECT_EQ(unknown.field(0).varint(), 42u);
    // Written again, the reply still carries the number it came with.
    InstanceStatus again;
    // Parsed here with protobuf's own method, which keeps unknown enum numbers in the field. That
    // is how the -3 shows up again after it was moved aside and written back.
    ASSERT_TRUE(again.ParseFromString(readInfo.details(2).instance_status().SerializeAsString()));
    EXPECT_EQ(again.status(), -3);

    LaunchReply launch;
    // 9 has no name among the progress types. The percentage beside it must come through
    // untouched, so that one unknown number does not cost the rest of the reply.
    launch.mutable_launch_progress()->set_type(static_cast<LaunchProgress_ProgressTypes>(9));
    launch.mutable_launch_progress()->set_percent_complete("5");
    LaunchReply readLaunch;
    ASSERT_TRUE(readMessage(launch.SerializeAsString(), readLaunch));
    EXPECT_EQ(readLaunch.launch_progress().type(), LaunchProgress::IMAGE);
    EXPECT_EQ(readLaunch.launch_progress().percent_complete(), "5");

    // The same for an enum in an item of a list. The id beside the unknown mode stays, and the
    // mode reads as AUTO.
    LaunchRequest request;
    LaunchRequest_NetworkOptions* options = request.add_network_options();
    options->set_id("bridged");
    options->set_mode(static_cast<LaunchRequest_NetworkOptions_Mode>(7));
    LaunchRequest readRequest;
    ASSERT_TRUE(readMessage(request.SerializeAsString(), readRequest));
    EXPECT_EQ(readRequest.network_options(0).mode(), LaunchRequest_NetworkOptions::AUTO);
    EXPECT_EQ(readRequest.network_options(0).id(), "bridged");
}

TEST(Protocol, ReadMessageRefusesBytesThatAreNoMessage) {
    GetReply reply;
    reply.set_value("hyperv");
    // These are eight bytes: a tag, the length 6 and the six letters of the value. The whole is
    // read first, to show that the failures below come from the changes made to it.
    const std::string bytes = reply.SerializeAsString();
    GetReply read;
    EXPECT_TRUE(readMessage(bytes, read));
    // The length still promises six letters, but five are left.
    EXPECT_FALSE(readMessage(bytes.substr(0, bytes.size() - 1), read));   // cut short
    // The length 2 is passed to the string because the bytes are zeros and would otherwise end it
    // at once. Field numbers start at 1, so a tag of 0 is an error.
    EXPECT_FALSE(readMessage(bytes + std::string("\x00\x00", 2), read));  // a field of number 0
    // The tag and the length are in order here, and just the two bytes of text are wrong: 0xff and
    // 0xfe occur nowhere in UTF-8. A proto3 string field must hold valid UTF-8.
    EXPECT_FALSE(
        readMessage(std::string("\x0a\x02\xff\xfe", 4), read));  // a text that is not UTF-8
}

// The map text of the proto3 JSON mapping, as the log writes requests and replies.
struct MapTextRow {
    // Used as the test's name, so it follows the same rules as in the timestamp table.
    const char* name;
    // A function that makes the message, so each test gets one of its own, and the common base
    // type lets one table hold messages of many types.
    std::function<std::unique_ptr<google::protobuf::Message>()> make;
    // The type name and the map text joined, as the log writes them.
    const char* text;
};

// Turns a function that fills an M into one that makes an M, fills it and hands it over as the
// base type. M has to be named by the caller while F is deduced. The filler is copied into the
// result, so a temporary lambda can be passed.
template <class M, class F>
std::function<std::unique_ptr<google::protobuf::Message>()> build(F fill) {
    return [fill] {
        auto message = std::make_unique<M>();
        fill(*message);
        return std::unique_ptr<google::protobuf::Message>(std::move(message));
    };
}

// The table is built on the first call and kept. The test suite asks for its size when the tests
// are registered, and a function makes sure that it exists by then, whatever the order in which
// global objects are set up.
const std::vector<MapTextRow>& mapTextRows() {
    static const std::vector<MapTextRow> rows = {
        {"empty", build<InfoRequest>([](InfoRequest&) {}), "InfoRequest{}"},
        {"text", build<GetRequest>([](GetRequest& m) { m.set_key("local.driver"); }),
         "GetRequest{key: local.driver}"},
        {"presentEmptyMessage",
         build<StopRequest>([](StopRequest& m) { m.mutable_instance_names(); }),
         "StopRequest{instanceNames: {}}"},
        {"listInMessage", build<StopRequest>([](StopRequest& m) {
             // A list is written in square brackets with its texts unquoted, and a message inside
             // a message has no type name of its own.
             m.mutable_instance_names()->add_instance_name("primary");
             m.mutable_instance_names()->add_instance_name("builder");
         }),
         "StopRequest{instanceNames: {instanceName: [primary, builder]}}"},
        {"listOfMessagesAndBool", build<DeleteRequest>([](DeleteRequest& m) {
             // Messages in a list each get their braces, and the fields follow in the order of
             // their numbers.
             m.add_instance_snapshot_pairs()->set_instance_name("a");
             m.add_instance_snapshot_pairs()->set_instance_name("b");
             m.set_purge(true);
         }),
         "DeleteRequest{instanceSnapshotPairs: [{instanceName: a}, {instanceName: b}], purge: "
         "true}"},
        {"numbers", build<DaemonInfoReply>([](DaemonInfoReply& m) {
             // 64-bit numbers stand here without quotes, while the JSON form in the last test
             // writes them as text.
             m.set_available_space(500'000'000'000ull);
             m.set_cpus(8);
             m.set_memory(34'359'738'368ull);
         }),
         "DaemonInfoReply{availableSpace: 500000000000, cpus: 8, memory: 34359738368}"},
        {"negativeNumber", build<IdMap>([](IdMap& m) { m.set_host_id(-1); }), "IdMap{hostId: -1}"},
        {"enumByName", build<InstanceStatus>([](InstanceStatus& m) {
             m.set_status(InstanceStatus::DELAYED_SHUTDOWN);
         }),
         "InstanceStatus{status: DELAYED_SHUTDOWN}"},
        {"oneofMessage", build<LaunchReply>([](LaunchReply& m) {
             // A member of a oneof is written like any other field; the oneof's own name does not
             // appear.
             m.mutable_launch_progress()->set_type(LaunchProgress::VERIFY);
             m.mutable_launch_progress()->set_percent_complete("-1");
         }),
         "LaunchReply{launchProgress: {type: VERIFY, percentComplete: -1}}"},
        {"mapInKeyOrder", build<SSHInfoReply>([](SSHInfoReply& m) {
             (*m.mutable_ssh_info())["zeta"].set_port(23);
             (*m.mutable_ssh_info())["alpha"].set_port(22);
             (*m.mutable_ssh_info())["alpha"].set_username("ubuntu");
         }),
         "SSHInfoReply{sshInfo: {alpha: {port: 22, username: ubuntu}, zeta: {port: 23}}}"},
        {"timestamp", build<InstanceDetails>([](InstanceDetails& m) {
             // A valid timestamp is written as one RFC 3339 text and not as a message with two
             // fields.
             m.mutable_creation_timestamp()->set_seconds(1'700'000'000);
             m.mutable_creation_timestamp()->set_nanos(123'456'789);
         }),
         "InstanceDetails{creationTimestamp: 2023-11-14T22:13:20.123456789Z}"},
        {"timestampOutOfRange", build<InstanceDetails>([](InstanceDetails& m) {
             // One second past the year 9999 has no such text, so the timestamp is written as a
             // plain message. Its nanos are 0 and therefore left out.
             m.mutable_creation_timestamp()->set_seconds(253'402'300'800);
         }),
         "InstanceDetails{creationTimestamp: {seconds: 253402300800}}"},
        {"nestedTypeName", build<LaunchRequest_NetworkOptions>([](LaunchRequest_NetworkOptions& m) {
             // The type name of a nested message is its C++ name, with an underscore where the
             // protocol has a dot.
             m.set_id("bridged");
         }),
         "LaunchRequest_NetworkOptions{id: bridged}"},
    };
    return rows;
}

// The parameter is an index into the table and not the row, which holds a function that could not
// be printed in a useful way.
class MapText : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MapText, TypeNameAndMapText) {
    const MapTextRow& row = mapTextRows().at(GetParam());
    const auto message = row.make();
    // For a message without fields this joins "InfoRequest" and "{}".
    EXPECT_EQ(typeName(*message) + mapText(*message), row.text);
}

// The end of the range is excluded, so the indexes run from 0 to one less than the number of rows,
// and a new row is picked up without a change here.
INSTANTIATE_TEST_SUITE_P(Table, MapText, ::testing::Range<std::size_t>(0, mapTextRows().size()),
                         [](const auto& info) {
                             // Names each test after its row, so that a failure reads as
                             // "mapInKeyOrder" and not as a number.
                             return std::string(mapTextRows().at(info.param).name);
                         });

TEST(Protocol, JsonFormAndTypeName) {
    StopRequest stop;
    // The call alone makes the inner message present, and present but empty is written as {}. The
    // untouched InfoRequest below shows nothing between its braces.
    stop.mutable_instance_names();
    EXPECT_EQ(typeName(stop) + toJson(stop), R"(StopRequest{"instanceNames":{}})");
    EXPECT_EQ(typeName(InfoRequest()) + toJson(InfoRequest()), "InfoRequest{}");
    EXPECT_EQ(typeName(LaunchRequest_NetworkOptions()), "LaunchRequest_NetworkOptions");

    SSHInfoReply ssh;
    // The index operator adds the entry when the key is new. The reference is used while no other
    // key is added or removed.
    SSHInfo& info = (*ssh.mutable_ssh_info())["primary"];
    info.set_port(22);
    info.set_priv_key_base64("KEY");
    EXPECT_EQ(toJson(ssh), R"({"sshInfo":{"primary":{"port":22,"privKeyBase64":"KEY"}}})");

    InstanceStatus status;
    status.set_status(InstanceStatus::DELAYED_SHUTDOWN);
    // An enum is written by its name, in quotes here, where the map text leaves them out.
    EXPECT_EQ(toJson(status), R"({"status":"DELAYED_SHUTDOWN"})");

    DaemonInfoReply daemon;
    daemon.set_memory(34'359'738'368ull);
    EXPECT_EQ(toJson(daemon), R"({"memory":"34359738368"})");  // proto3 JSON: 64-bit as text
}

}  // namespace
