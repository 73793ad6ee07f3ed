/*
 * Drives the action handlers with a mock volume controller and compares their replies byte for
 * byte. A Fixture chains the mock, the runner, the message handler and the wire handler, so a call
 * made at either handler ends in the mock's counters. Each row of the reply table goes through
 * both handlers, which must answer with the same bytes. The other tests check which operation is
 * run, which frames get no answer, and which frames throw before the volume is raised.
 */
#include "KeyloomAgentCore/ActionMessageHandler.h"
#include "KeyloomAgentCore/ActionWireHandler.h"
#include "KeyloomAgentCore/MockVolumeController.h"
#include "protocol/JsonCoding.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace keyloom {
namespace {

const QUuid requestId = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));
// The digits of requestId without braces. The two must change together, or the expected replies no
// longer carry the id that was passed in.
const QByteArray upperId = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
// Taken from the exception itself, so rewording its text does not break the table. It must stay
// above replyCases, which reads it while the file's globals are initialised from top to bottom.
const QByteArray simulated = MockVolumeError().what();

// Members are initialised in the order declared, and each one is built from the one before it, so
// they must not be reordered.
struct Fixture {
    std::shared_ptr<MockVolumeController> mock = std::make_shared<MockVolumeController>();
    ActionMessageHandler handler{SystemActionRunner(mock)};
    ActionWireHandler wire{handler};
};

struct ReplyCase {
    const char *actionId;
    bool shouldThrow;
    QByteArray reply; // exact bytes; {ID} stands for the request id in upper case
};

// Works on its own copy, so the table row keeps {ID} and can be used again.
QByteArray withId(QByteArray text)
{
    return text.replace("{ID}", upperId);
}

// The comparison is on bytes, so key order and spacing count as well as values.
// "system.volume.Down" differs from a known id only in one capital and is answered as unknown. The
// last row pastes the exception text in without escaping, so that text must not need any in JSON.
const ReplyCase replyCases[] = {
    {"system.volume.up", false,
     R"({"id":"{ID}","payload":{"actionId":"system.volume.up"},"type":"action.ok"})"},
    {"system.volume.mute", false,
     R"({"id":"{ID}","payload":{"actionId":"system.volume.mute"},"type":"action.ok"})"},
    {"system.volume.Down", false,
     R"({"id":"{ID}","payload":{"actionId":"system.volume.Down","code":"unknown","message":"Unknown action"},"type":"action.error"})"},
    {"", false, R"({"id":"{ID}","payload":{"actionId":"","code":"unknown","message":"Unknown action"},"type":"action.error"})"},
    {"system.volume.down", true,
     R"({"id":"{ID}","payload":{"actionId":"system.volume.down","code":"failed","message":")" + simulated
         + R"("},"type":"action.error"})"},
};

// googletest finds this by argument-dependent lookup and uses it to name the row in its output;
// the empty id would otherwise be invisible there.
void PrintTo(const ReplyCase &c, std::ostream *out)
{
    *out << (*c.actionId ? c.actionId : "<empty>") << (c.shouldThrow ? " throwing" : "");
}

class ActionMessageHandlerReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ActionMessageHandlerReplies, MessageAndWireHandlersWriteTheSameReply)
{
    const ReplyCase &c = GetParam();
    const QByteArray expected = withId(c.reply);
    {
        Fixture f;
        f.mock->shouldThrow = c.shouldThrow;
        const ActionMessageResponse response = f.handler.handle(QString::fromUtf8(c.actionId), requestId);
        // The expected outcome is read from the reply itself: a row whose text contains
        // "action.ok" in quotes must report success, any other row an error.
        EXPECT_EQ(response.isOk(), expected.contains("\"action.ok\""));
        EXPECT_EQ(response.encoded(), expected);
    }
    {
        Fixture f;
        f.mock->shouldThrow = c.shouldThrow;
        // The id arrives in lower case and is answered in upper case; unknown keys are ignored.
        const QByteArray frame = R"({"type":"action.run","id":")" + upperId.toLower() + R"(","extra":1,"payload":{"actionId":")"
            + QByteArray(c.actionId) + R"(","other":true}})";
        const std::optional<QByteArray> reply = f.wire.handle(frame);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(*reply, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ActionMessageHandlerReplies, ::testing::ValuesIn(replyCases));

TEST(ActionMessageHandler, RunsTheOperationNamed)
{
    Fixture f;
    const ActionMessageResponse response = f.handler.handle(QStringLiteral("system.volume.down"), requestId);
    // Fatal on failure, because the next lines dereference the pointer.
    ASSERT_NE(response.ok(), nullptr);
    EXPECT_EQ(response.ok()->type, QStringLiteral("action.ok"));
    EXPECT_EQ(response.ok()->id, requestId);
    EXPECT_EQ(f.mock->volumeDownCount, 1);
    EXPECT_EQ(f.mock->volumeUpCount + f.mock->toggleMuteCount, 0);
}

TEST(ActionWireHandler, IgnoresOtherTypesWithoutReadingTheirPayload)
{
    // The first payload is a string, so reading it would fail; getting no reply instead of an
    // exception shows that the type is checked first. "Action.Run" shows that types are compared
    // with their letter case.
    for (const QByteArray &frame : {
             QByteArray(R"({"type":"app.launch","id":")" + upperId + R"(","payload":"not an object"})"),
             QByteArray(R"({"type":"action.ok","id":")" + upperId + R"(","payload":{"actionId":"system.volume.up"}})"),
             QByteArray(R"({"type":"Action.Run","id":")" + upperId + R"(","payload":{"actionId":"system.volume.up"}})"),
         }) {
        Fixture f;
        EXPECT_EQ(f.wire.handle(frame), std::nullopt) << frame.constData();
        EXPECT_EQ(f.mock->volumeUpCount, 0);
    }
}

TEST(ActionWireHandler, ThrowsForFramesItCannotRead)
{
    const QByteArray id = upperId;
    // In turn: text that is not JSON, a top level that is not an object, an id that is absent,
    // malformed or null, no type, no payload, no actionId, and an actionId that is a number. Where
    // an action is named it is volume.up, so the counter below would show it being run too early.
    for (const QByteArray &frame : {
             QByteArray("not json"),
             QByteArray(R"(["action.run"])"),
             QByteArray(R"({"type":"action.run","payload":{"actionId":"system.volume.up"}})"),
             QByteArray(R"({"type":"action.run","id":"not-a-uuid","payload":{"actionId":"system.volume.up"}})"),
             QByteArray(R"({"type":"action.run","id":null,"payload":{"actionId":"system.volume.up"}})"),
             QByteArray(R"({"id":")" + id + R"(","payload":{"actionId":"system.volume.up"}})"),
             QByteArray(R"({"type":"action.run","id":")" + id + R"("})"),
             QByteArray(R"({"type":"action.run","id":")" + id + R"(","payload":{}})"),
             QByteArray(R"({"type":"action.run","id":")" + id + R"(","payload":{"actionId":7}})"),
         }) {
        Fixture f;
        EXPECT_THROW(f.wire.handle(frame), DecodingError) << frame.constData();
        EXPECT_EQ(f.mock->volumeUpCount, 0);
    }
}

} // namespace
} // namespace keyloom
