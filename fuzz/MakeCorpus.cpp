// Writes the seed corpus of the fuzz targets: valid messages of every operation and event the
// protocol has, and a few broken ones. Run once; its output is committed in fuzz/corpus/.
//   racer_fuzz_corpus <repo>/fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/net/Protocol.h"

using namespace net;

namespace {
// Binary mode keeps newline bytes from being translated on platforms that do so, which would alter
// the seed. The temporary stream closes at the end of the statement, and an existing file of the
// same name is replaced.
void Write(const std::filesystem::path& dir, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
}
}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means wrong usage; 1, further down, means a sample message did not encode.
    if (argc != 2) {
        std::fprintf(stderr, "usage: racer_fuzz_corpus <corpus folder>\n");
        return 2;
    }
    std::filesystem::path root = argv[1];
    // These two tables serve several seeds: room properties, the expected properties of a random
    // join, the room list event and the mixed value below.
    Table props;
    props.Set("rc", "Player 12");
    props.Set("tn", "Forest");
    Table rr;
    rr.Set("rr", true);
    // The first member of a pair is both the seed's file name and its label in the error output.
    // Names must differ within a folder, or a later seed overwrites an earlier one.
    const std::pair<const char*, Message> messages[] = {
        {"hello", MakeOperation(OpCode::Hello, {{Param::AppVersion, "1.0"}, {Param::NickName, "Player 12"}})},
        {"create", MakeOperation(OpCode::CreateRoom, {{Param::RoomName, "5f0c2d7e-1b8a-4f51-9c3e-2a7d4b6e8f10"},
                                                     {Param::IsVisible, true}, {Param::IsOpen, true},
                                                     {Param::MaxPlayers, 4}, {Param::Properties, props},
                                                     {Param::LobbyProperties, Value(ValueArray{"rc", "tn"})},
                                                     {Param::PlayerTtl, 0}})},
        {"random", MakeOperation(OpCode::JoinRandomRoom, {{Param::ExpectedProperties, rr}, {Param::ExpectedMaxPlayers, 0}})},
        {"setprops", MakeOperation(OpCode::SetProperties, {{Param::Target, 2}, {Param::Properties, props}})},
        {"event", MakeOperation(OpCode::RaiseEvent, {{Param::Code, 1}, {Param::Content, 2001}, {Param::Receivers, 1}})},
        {"rpc", MakeOperation(OpCode::Rpc, {{Param::ViewId, 2001}, {Param::MethodName, "UpdateTotalScore"},
                                            {Param::Arguments, Value(ValueArray{1234.5f})}})},
        {"instantiate", MakeOperation(OpCode::Instantiate, {{Param::ViewId, 1002}, {Param::TemplateName, "Sprinter"},
                                                            {Param::Position, ::Vector3{1, 0, 5}},
                                                            {Param::Rotation, ::Quaternion{0, 0, 0, 1}}, {Param::Group, 0},
                                                            {Param::Data, Value(ValueArray{true, 2, "Bot", "Sprinter"})}})},
        {"state", MakeOperation(OpCode::SendState, {{Param::ViewId, 1001}, {Param::ServerTime, 123456},
                                                    {Param::State, Value(ValueArray{::Vector3{1, 2, 3}, ::Quaternion{0, 0, 0, 1},
                                                                                    ::Vector3{0, 0, 20}, 0.5f, 1.0f, false})}})},
        {"response", MakeResponse(OpCode::JoinRandomRoom, ReturnCode::NoMatchFound, "No match found")},
        {"roomlist", MakeEvent(EventCode::RoomList, {{Param::Rooms, Value(ValueArray{Value(props), Value(rr)})}})},
        {"bytes", MakeEvent(EventCode::Custom, {{Param::Content, Bytes{0, 1, 2, 250}}})},
    };
    for (auto& [name, m] : messages) {
        std::string bytes;
        // Samples are encoded under the client's limits, including the responses and events. The
        // first one that does not fit ends the run, leaving the seeds before it on disk and the
        // batches and values unwritten.
        if (!EncodeMessage(m, bytes, kClientLimits)) {
            std::fprintf(stderr, "%s does not encode\n", name);
            return 1;
        }
        Write(root / "message", name, bytes);
        // Dropping the last three bytes gives an input whose beginning matches a valid message but
        // which ends too early, so mutation can start close to the decoder's end-of-data checks.
        if (std::string(name) == "state") Write(root / "message", "state-truncated", bytes.substr(0, bytes.size() - 3));
    }
    // State batches: a client's send of two views, a server's batch of three, and broken ones.
    {
        std::string items, bench;
        EncodeStateItems(ValueArray{::Vector3{1, 2, 3}, ::Quaternion{0, 0, 0, 1}, ::Vector3{0, 0, 20}, 0.5f, 1.0f, 0.0f, false}, items);
        // A second state of another shape, a 45-byte array and an integer, so that the relayed
        // batch mixes entries of different lengths.
        EncodeStateItems(ValueArray{Value(Bytes(45, 0x5a)), 17}, bench);
        // The span points into the string without copying it, so the string must stay alive and
        // unchanged for as long as the span is used.
        auto span = [](const std::string& s) { return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
        StateBatchWriter own, relayed;
        own.Add(1001, 123456, span(items));
        own.Add(1002, 123456, span(items));
        // Unlike the first batch, this one has a different time for each entry, and the times are
        // not in ascending order: 98000, 97990, 98012.
        relayed.Add(2001, 98000, span(items));
        relayed.Add(3001, 97990, span(bench));
        // This view id lies just below the largest 32-bit signed value, 2147483647, so the corpus
        // also holds an id that needs nearly the full range.
        relayed.Add(2147482001, 98012, span(items));
        Write(root / "message", "batch-own", own.Bytes());
        Write(root / "message", "batch-relayed", relayed.Bytes());
        // Five bytes are cut from the end, so the two earlier entries stay whole and the damage
        // falls in the last one.
        Write(root / "message", "batch-truncated", relayed.Bytes().substr(0, relayed.Size() - 5));
        // The explicit length is needed because the literal contains zero bytes; without it the
        // string would end at the first of them. Change the count together with the literal.
        Write(root / "message", "batch-overlong-view", std::string("\x01\x04\x01\x00\x00\x00\x00\xe9\x87\x00\x00\x00", 12));
    }
    Write(root / "message", "garbage", std::string("\x01\x01\x0e\x05\x1b\x09\xff\x7f", 8));
    Write(root / "message", "deep", std::string("\x01\x01\x0e\x01\x1b") + std::string(40, '\x08').replace(1, 0, ""));
    std::string v;
    EncodeValue(Value(ValueArray{Value(props), Value(Bytes{9, 9}), ::Quaternion{0, 1, 0, 0}}), v);
    // Bare values go to their own folder because these bytes have no message around them.
    Write(root / "value", "mixed", v);
    EncodeValue(Value(-7), v);
    Write(root / "value", "int", v);
    // Again the length is given so that the zero bytes inside the literal are kept.
    Write(root / "value", "bad-float", std::string("\x03\x00\x00\xc0\x7f", 5));
    return 0;
}
