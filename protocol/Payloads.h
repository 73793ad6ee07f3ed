/*
 * Declares the records that messages carry and the enums whose values travel as text. Each enum
 * has an enumTable overload pairing its values with their wire strings, and each record converts
 * itself with toJson and fromJson. The records are aggregates without constructors, and the
 * readers in Payloads.cpp build several of them with braces, so the order of fields matters to
 * code as well as to readers. The defaulted comparisons cover every field. Message type and id
 * live in the surrounding WireMessage, not in the record.
 */
#pragma once

#include "protocol/DeckTile.h"
#include "protocol/StringEnum.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace keyloom {

enum class PairingMethod { qr, pin };
// The parameter has no name because only its type counts: it selects the overload for the enum. A
// new enumerator needs a row here and a higher count in the template argument.
constexpr auto enumTable(PairingMethod)
{
    return EnumTable<PairingMethod, 2>{{{PairingMethod::qr, "qr"}, {PairingMethod::pin, "pin"}}};
}

// Sent in "pair.fail"; also thrown by the pairing service as its failure value.
enum class PairingFailureReason { invalidPIN, invalidCode, lockout, alreadyPaired, unauthorized };
// The texts are the protocol, the C++ names are not: renaming invalidPIN changes nothing on the
// wire, editing "invalid_pin" does. PairingEngine has its own invalidPIN and lockout kinds, a
// separate type that does not convert to this one.
constexpr auto enumTable(PairingFailureReason)
{
    return EnumTable<PairingFailureReason, 5>{{
        {PairingFailureReason::invalidPIN, "invalid_pin"},
        {PairingFailureReason::invalidCode, "invalid_code"},
        {PairingFailureReason::lockout, "lockout"},
        {PairingFailureReason::alreadyPaired, "already_paired"},
        {PairingFailureReason::unauthorized, "unauthorized"},
    }};
}

enum class AppErrorCode { notFound, launchFailed, focusFailed, unauthorized };
// These codes belong to app.error alone; "not_found" also stands in the shortcut table, where it
// maps to a different enum.
constexpr auto enumTable(AppErrorCode)
{
    return EnumTable<AppErrorCode, 4>{{
        {AppErrorCode::notFound, "not_found"},
        {AppErrorCode::launchFailed, "launch_failed"},
        {AppErrorCode::focusFailed, "focus_failed"},
        {AppErrorCode::unauthorized, "unauthorized"},
    }};
}

enum class ActionErrorCode { unknown, failed, unauthorized };
constexpr auto enumTable(ActionErrorCode)
{
    // `unknown` is a code with its own wire text, and also the value a fresh ActionErrorPayload
    // starts with.
    return EnumTable<ActionErrorCode, 3>{{
        {ActionErrorCode::unknown, "unknown"},
        {ActionErrorCode::failed, "failed"},
        {ActionErrorCode::unauthorized, "unauthorized"},
    }};
}

enum class ShortcutErrorCode { notFound, runFailed, cancelled, timedOut, unauthorized };
// "unauthorized" occurs in four of the tables, so the text can be turned into a value only once
// the message type has settled which enum applies.
constexpr auto enumTable(ShortcutErrorCode)
{
    return EnumTable<ShortcutErrorCode, 5>{{
        {ShortcutErrorCode::notFound, "not_found"},
        {ShortcutErrorCode::runFailed, "run_failed"},
        {ShortcutErrorCode::cancelled, "cancelled"},
        {ShortcutErrorCode::timedOut, "timed_out"},
        {ShortcutErrorCode::unauthorized, "unauthorized"},
    }};
}

// Every payload: fields in wire order, `toJson` (may throw EncodingError) and
// `fromJson` (throws DecodingError). Optional fields are left out when they hold nothing.

struct PairRequestPayload {
    // The default matters only for records built in code; a received request must name its method.
    PairingMethod method = PairingMethod::pin;
    QString secret;
    QString deviceName;
    // Starts as the null UUID, and toJson has no check of its own for that, so set it before
    // writing.
    QUuid deviceId;

    QJsonObject toJson() const;
    static PairRequestPayload fromJson(const QJsonValue &value);
    bool operator==(const PairRequestPayload &) const = default;
};

struct PairOKPayload {
    QString token;

    QJsonObject toJson() const;
    static PairOKPayload fromJson(const QJsonValue &value);
    bool operator==(const PairOKPayload &) const = default;
};

struct PairFailPayload {
    // A record sent without setting this reports "unauthorized"; reading always replaces it, since
    // the key is required.
    PairingFailureReason reason = PairingFailureReason::unauthorized;
    std::optional<QString> message;

    QJsonObject toJson() const;
    static PairFailPayload fromJson(const QJsonValue &value);
    bool operator==(const PairFailPayload &) const = default;
};

// "deck.sync": written as {}, and whatever stands under `payload` is accepted.
struct EmptyPayload {
    QJsonObject toJson() const { return {}; }
    static EmptyPayload fromJson(const QJsonValue &) { return {}; }
    bool operator==(const EmptyPayload &) const = default;
};

// Optional input becomes plain empty containers here, so code using a deck needs no test for
// missing fields.
struct DeckSnapshotPayload {
    QString deckId;
    QString name;
    QList<DeckTile> tiles;
    QStringList runningBundleIds;             // absent reads as empty; always written
    QMap<QString, QString> iconRevisions;     // icon key -> revision; absent reads as empty; always written

    QJsonObject toJson() const;
    static DeckSnapshotPayload fromJson(const QJsonValue &value);
    bool operator==(const DeckSnapshotPayload &) const = default;
};

struct DecksSnapshotPayload {
    QList<DeckSnapshotPayload> decks;

    QJsonObject toJson() const;
    static DecksSnapshotPayload fromJson(const QJsonValue &value);
    bool operator==(const DecksSnapshotPayload &) const = default;
};

struct AppIconRequestPayload {
    // Must be present when read, even if empty.
    QStringList bundleIds;

    QJsonObject toJson() const;
    static AppIconRequestPayload fromJson(const QJsonValue &value);
    bool operator==(const AppIconRequestPayload &) const = default;
};

struct AppIconPayload {
    QString bundleId;
    // Text, like the values of DeckSnapshotPayload::iconRevisions.
    QString revision;
    // The encoded text as it travels; whoever needs the image decodes it and deals with a failure.
    QString pngBase64;

    QJsonObject toJson() const;
    static AppIconPayload fromJson(const QJsonValue &value);
    bool operator==(const AppIconPayload &) const = default;
};

// "app.launch" and "app.focus".
struct AppActionPayload {
    QString bundleId;

    QJsonObject toJson() const;
    static AppActionPayload fromJson(const QJsonValue &value);
    bool operator==(const AppActionPayload &) const = default;
};

// Has the same JSON shape as AppActionPayload but is a type of its own, so a request and its reply
// cannot be mixed up in C++.
struct AppOKPayload {
    QString bundleId;

    QJsonObject toJson() const;
    static AppOKPayload fromJson(const QJsonValue &value);
    bool operator==(const AppOKPayload &) const = default;
};

struct AppErrorPayload {
    QString bundleId;
    // A starting value only; app.error must carry a code to be read.
    AppErrorCode code = AppErrorCode::notFound;
    std::optional<QString> message;

    QJsonObject toJson() const;
    static AppErrorPayload fromJson(const QJsonValue &value);
    bool operator==(const AppErrorPayload &) const = default;
};

struct PingPayload {
    // Invalid until set, and toJson then throws. Comparison goes by the moment, so a local time
    // equals the same moment in UTC.
    QDateTime ts;

    QJsonObject toJson() const;
    static PingPayload fromJson(const QJsonValue &value);
    bool operator==(const PingPayload &) const = default;
};

struct PongPayload {
    QDateTime ts;
    // A NaN here also makes the record unequal to itself under the defaulted comparison.
    std::optional<double> rtt;                 // must be finite to be written
    // Unset means the key is left out; a deck, by contrast, holds a plain list and cannot express
    // that.
    std::optional<QStringList> runningBundleIds;

    QJsonObject toJson() const;
    static PongPayload fromJson(const QJsonValue &value);
    bool operator==(const PongPayload &) const = default;
};

struct ActionRunPayload {
    QString actionId;

    QJsonObject toJson() const;
    static ActionRunPayload fromJson(const QJsonValue &value);
    bool operator==(const ActionRunPayload &) const = default;
};

// The same single field as ActionRunPayload, kept as a separate type for the reply.
struct ActionOKPayload {
    QString actionId;

    QJsonObject toJson() const;
    static ActionOKPayload fromJson(const QJsonValue &value);
    bool operator==(const ActionOKPayload &) const = default;
};

struct ActionErrorPayload {
    QString actionId;
    ActionErrorCode code = ActionErrorCode::unknown;
    std::optional<QString> message;

    QJsonObject toJson() const;
    static ActionErrorPayload fromJson(const QJsonValue &value);
    bool operator==(const ActionErrorPayload &) const = default;
};

struct ShortcutRunPayload {
    QString shortcutIdentifier;
    // May be left unset, and then no key is written.
    std::optional<QString> label;

    QJsonObject toJson() const;
    static ShortcutRunPayload fromJson(const QJsonValue &value);
    bool operator==(const ShortcutRunPayload &) const = default;
};

struct ShortcutOKPayload {
    QString shortcutIdentifier;

    QJsonObject toJson() const;
    static ShortcutOKPayload fromJson(const QJsonValue &value);
    bool operator==(const ShortcutOKPayload &) const = default;
};

struct ShortcutErrorPayload {
    QString shortcutIdentifier;
    // The default differs from AppErrorPayload, which starts at notFound, so set the code
    // explicitly when building an error.
    ShortcutErrorCode code = ShortcutErrorCode::runFailed;
    std::optional<QString> message;

    QJsonObject toJson() const;
    static ShortcutErrorPayload fromJson(const QJsonValue &value);
    bool operator==(const ShortcutErrorPayload &) const = default;
};

} // namespace keyloom
