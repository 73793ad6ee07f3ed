/*
 * Pins the JSON of paired devices and their tokens, byte for byte when writing and by value when
 * reading, in the two date forms that DateForm selects. Most rows go through device(), which fixes
 * id, name and token so that only the date varies, and kHead holds the output text that matches
 * those fixed fields. Byte comparison works because QJsonObject keeps its keys sorted, which puts
 * "pairedAt" and "token" after the head. Input that does not fit must end in DecodingError, and a
 * device whose date is invalid in EncodingError. The last test takes whole lists through text and
 * back.
 */
#include "protocol/JsonCoding.h"
#include "protocol/PairedDevice.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSet>

#include <ostream>

using namespace keyloom;
using DateForm = PairedDevice::DateForm;

// gtest finds PrintTo by argument-dependent lookup. QString lives in the global namespace, so this
// overload has to stand there and not in the unnamed namespace below.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace keyloom {
// Has to sit in keyloom, the namespace of PairedDevice, for gtest to find it. The date is shown in
// UTC with milliseconds, so two devices that differ by a fraction of a second do not look alike in
// a failure message.
void PrintTo(const PairedDevice &device, std::ostream *os)
{
    *os << "{" << UuidText::format(device.id).toStdString() << " \"" << device.name.toStdString() << "\" token=\""
        << device.token.value.toStdString() << "\" "
        << device.pairedAt.toUTC().toString(Qt::ISODateWithMs).toStdString() << "}";
}
} // namespace keyloom

namespace {

// Upper case, as the writer puts it out. ReadsBothForms feeds the same id in lower case and
// expects an equal device.
const QString kId = QStringLiteral("0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D");
// The keys before "pairedAt" of the fixture device, as written.
const QByteArray kHead = R"({"id":"0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D","name":"Ana’s Phone",)";

// Keeps whatever offset the text carries: "2024-05-01T14:00:00.750+02:00" stays two hours ahead,
// which the wire-form rows rely on.
QDateTime utc(const char *iso)
{
    QDateTime date = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    // ASSERT_TRUE cannot be used here, since it returns without a value and this function has a
    // result.
    EXPECT_TRUE(date.isValid()) << iso;
    return date;
}

PairedDevice device(const QDateTime &pairedAt)
{
    return PairedDevice{QUuid::fromString(kId), QStringLiteral("Ana\u2019s Phone"), DeviceToken{QStringLiteral("tok")},
                        pairedAt};
}

QByteArray compact(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

TEST(PairedDeviceTest, DeviceTokenIsAnObject)
{
    EXPECT_EQ(Json::compact(DeviceToken{QStringLiteral("s3cr3t")}.toJson()), QByteArray(R"({"value":"s3cr3t"})"));
    EXPECT_EQ(DeviceToken::fromJson(Json::parseObject(R"({"value":""})")), DeviceToken{});

    const char *invalid[] = {R"("s3cr3t")", R"({})", R"({"value":null})", R"({"value":7})", R"(["s3cr3t"])"};
    for (const char *json : invalid) {
        SCOPED_TRACE(json);
        // Qt's parser has long taken only an object or array at the top level, so each sample is
        // wrapped in brackets and taken out again as element 0. That way a bare string reaches
        // fromJson as a string value.
        const QJsonValue value = QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
        EXPECT_THROW(DeviceToken::fromJson(value), DecodingError);
    }
}

TEST(PairedDeviceTest, DeviceTokenHashesByValue)
{
    // Three entries, two of them equal, must collapse to two. That needs equality and hash to
    // agree on the text.
    const QSet<DeviceToken> tokens{DeviceToken{QStringLiteral("a")}, DeviceToken{QStringLiteral("a")},
                                   DeviceToken{QStringLiteral("b")}};
    EXPECT_EQ(tokens.size(), 2);
    EXPECT_TRUE(tokens.contains(DeviceToken{QStringLiteral("b")}));
    // With the same seed the token's hash must equal that of its string, so the seed has to be
    // passed on and nothing else mixed in.
    EXPECT_EQ(qHash(DeviceToken{QStringLiteral("a")}, 7), qHash(QStringLiteral("a"), 7));
}

TEST(PairedDeviceTest, WritesBothForms)
{
    struct Row {
        const char *name;
        QDateTime pairedAt;
        DateForm form;
        QByteArray json;
    };
    // The long number can be checked by hand: from 2001-01-01 to 2024-05-01 are 23 years with 5
    // leap days, 8400 days, plus 121 days. 8521 times 86,400 is 736,214,400, and noon adds 43,200,
    // giving 736,257,600; the 250 ms become .25. In the last row 14:00:00.750+02:00 becomes
    // 12:00:00Z, so the fraction is cut; rounding would give 12:00:01Z.
    const Row rows[] = {
        {"store form at the reference date", utc("2001-01-01T00:00:00Z"), DateForm::secondsSince2001,
         kHead + R"("pairedAt":0,"token":{"value":"tok"}})"},
        {"store form keeps milliseconds", utc("2024-05-01T12:00:00.250Z"), DateForm::secondsSince2001,
         kHead + R"("pairedAt":736257600.25,"token":{"value":"tok"}})"},
        {"store form before the reference date", utc("2000-12-31T23:59:59Z"), DateForm::secondsSince2001,
         kHead + R"("pairedAt":-1,"token":{"value":"tok"}})"},
        {"wire form", utc("2001-01-01T00:00:00Z"), DateForm::iso8601,
         kHead + R"("pairedAt":"2001-01-01T00:00:00Z","token":{"value":"tok"}})"},
        {"wire form in UTC with whole seconds", utc("2024-05-01T14:00:00.750+02:00"), DateForm::iso8601,
         kHead + R"("pairedAt":"2024-05-01T12:00:00Z","token":{"value":"tok"}})"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Json::compact(device(row.pairedAt).toJson(row.form)), row.json);
    }
    // An invalid date has no text or number in either form, so writing must throw and not produce
    // a null or a zero.
    EXPECT_THROW(device(QDateTime()).toJson(DateForm::secondsSince2001), EncodingError);
    EXPECT_THROW(device(QDateTime()).toJson(DateForm::iso8601), EncodingError);
}

TEST(PairedDeviceTest, ReadsBothForms)
{
    struct Row {
        const char *name;
        const char *pairedAt;
        DateForm form;
        QDateTime expected;
    };
    // The pairedAt column is raw JSON, so the ISO row carries its own quotes. "1e3" is 1000
    // seconds, that is 16 minutes 40 seconds after the reference date.
    const Row rows[] = {
        {"reference date", "0", DateForm::secondsSince2001, utc("2001-01-01T00:00:00Z")},
        {"fraction", "0.5", DateForm::secondsSince2001, utc("2001-01-01T00:00:00.500Z")},
        {"negative", "-1", DateForm::secondsSince2001, utc("2000-12-31T23:59:59Z")},
        {"milliseconds", "736257600.25", DateForm::secondsSince2001, utc("2024-05-01T12:00:00.250Z")},
        {"exponent", "1e3", DateForm::secondsSince2001, utc("2001-01-01T00:16:40Z")},
        {"ISO date", R"("2024-05-01T12:00:00Z")", DateForm::iso8601, utc("2024-05-01T12:00:00Z")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Differs on purpose from what the writer produces: the id is in lower case and the token
        // comes before the date. Neither may matter to the reader.
        const QByteArray json = QByteArray(R"({"id":"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d","name":"Ana’s Phone",)")
            + R"("token":{"value":"tok"},"pairedAt":)" + row.pairedAt + "}";
        EXPECT_EQ(PairedDevice::fromJson(Json::parseObject(json), row.form), device(row.expected));
    }
}

TEST(PairedDeviceTest, RefusesMalformedRecords)
{
    const char *id = R"("id":"0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D")";
    const char *rest = R"("name":"P","token":{"value":"t"})";
    struct Row {
        const char *name;
        QByteArray json;
        DateForm form;
    };
    const auto with = [&](const char *fields) { return QByteArray("{") + fields + "}"; };
    // Lacks nothing but the date, so the rows built on it test the date alone.
    const QByteArray base = QByteArray(id) + "," + rest;
    // The date has to match the form asked for; the reader does not guess from the JSON type.
    // 1e300 seconds is a valid JSON number but lies far beyond a 64-bit count of milliseconds,
    // about 9.2e18, so it must be refused before any such conversion.
    const Row rows[] = {
        {"missing pairedAt", with(base), DateForm::secondsSince2001},
        {"missing id", with(QByteArray(rest) + R"(,"pairedAt":0)"), DateForm::secondsSince2001},
        {"missing name", with(QByteArray(id) + R"(,"token":{"value":"t"},"pairedAt":0)"), DateForm::secondsSince2001},
        {"missing token", with(QByteArray(id) + R"(,"name":"P","pairedAt":0)"), DateForm::secondsSince2001},
        {"id not a UUID", with(QByteArray(R"("id":"phone",)") + rest + R"(,"pairedAt":0)"), DateForm::secondsSince2001},
        {"token as a bare string", with(QByteArray(id) + R"(,"name":"P","token":"t","pairedAt":0)"),
         DateForm::secondsSince2001},
        {"name not a string", with(QByteArray(id) + R"(,"name":1,"token":{"value":"t"},"pairedAt":0)"),
         DateForm::secondsSince2001},
        {"ISO date in the store form", with(base + R"(,"pairedAt":"2001-01-01T00:00:00Z")"),
         DateForm::secondsSince2001},
        {"number in the wire form", with(base + R"(,"pairedAt":0)"), DateForm::iso8601},
        {"date beyond any calendar", with(base + R"(,"pairedAt":1e300)"), DateForm::secondsSince2001},
        {"boolean date", with(base + R"(,"pairedAt":true)"), DateForm::secondsSince2001},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // parseObject runs inside EXPECT_THROW as well. Keep new rows well-formed JSON objects, or
        // the error may not come from the device decoder.
        EXPECT_THROW(PairedDevice::fromJson(Json::parseObject(row.json), row.form), DecodingError);
    }
    EXPECT_THROW(PairedDevice::fromJson(QJsonValue(QStringLiteral("x")), DateForm::iso8601), DecodingError);
}

TEST(PairedDeviceTest, StoreListRoundTrip)
{
    // 789 ms has no exact binary fraction, so this date shows that milliseconds survive the trip
    // through a floating-point number of seconds.
    PairedDevice second = device(utc("2025-02-03T04:05:06.789Z"));
    second.id = QUuid::fromString(QStringLiteral("FFFFFFFF-0000-4000-8000-000000000001"));
    second.token.value = QStringLiteral("other");
    const QList<PairedDevice> devices{device(utc("2001-01-01T00:00:00Z")), second};

    const QJsonArray array = PairedDevice::toJsonArray(devices);
    // Goes through the serialised bytes and not straight from array to list, so that the printed
    // precision of the numbers is tested too.
    EXPECT_EQ(PairedDevice::fromJsonArray(QJsonDocument::fromJson(compact(array)).array()), devices);
    EXPECT_EQ(compact(PairedDevice::toJsonArray({devices.first()})),
              "[" + kHead + R"("pairedAt":0,"token":{"value":"tok"}}])");
    EXPECT_EQ(PairedDevice::fromJsonArray(QJsonArray()), QList<PairedDevice>());

    // A lone device object is not taken for a list of one.
    EXPECT_THROW(PairedDevice::fromJsonArray(devices.first().toJson(DateForm::secondsSince2001)), DecodingError);
    // One bad element fails the whole list. The two good devices before it are not handed back as
    // a partial result.
    QJsonArray withBadElement = array;
    withBadElement.append(QStringLiteral("junk"));
    EXPECT_THROW(PairedDevice::fromJsonArray(withBadElement), DecodingError);
}
