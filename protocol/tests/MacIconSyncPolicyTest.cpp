/*
 * Checks the rules that decide which icons to ask the Mac for and how the requests are cut up. A
 * tile gives a raw key, which is passed to the caller's tests, and a request key, which may take
 * its spelling from the revision map. The selection combines both keys with the revision lookup
 * and two caller-supplied tests, and the resulting keys can then be sorted and split into batches.
 * Shortcut identifiers are UUIDs whose letter case may vary, so much of the work here is about
 * matching spellings without altering bundle ids.
 */
#include "protocol/MacIconSyncPolicy.h"

#include <gtest/gtest.h>

#include <limits>

using namespace keyloom;
using MacIconSyncPolicy::RevisionMap;

namespace {

// Three spellings of one identifier. The lower-case one is computed from the first, so it has to
// stay below it: constants at this level are initialised in the order they are written.
const QString kUpper = QStringLiteral("0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D");
const QString kLower = kUpper.toLower();
const QString kMixed = QStringLiteral("0a1B2c3D-4e5F-6a7B-8c9D-0e1F2a3B4c5D");

DeckTile app(const QString &bundleId)
{
    return DeckTile::appTile(1, QStringLiteral("A"), bundleId);
}

// Calls the constructor directly so that a test can pass no identifier at all, as distinct from an
// empty one.
DeckTile shortcut(std::optional<QString> identifier)
{
    return DeckTile(1, QStringLiteral("S"), QString(), DeckTileKind::shortcut, std::nullopt, std::move(identifier));
}

// Used where a test fixes which keys are returned but not their order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

TEST(MacIconSyncPolicyTest, KeysOfTiles)
{
    // With no revisions there is no spelling to follow, so the request key shows what the tile
    // alone produces.
    const RevisionMap empty;
    struct Row {
        const char *name;
        DeckTile tile;
        std::optional<QString> raw;
        std::optional<QString> request;
    };
    // For a shortcut the raw key is the lower-cased identifier while the request key keeps the
    // tile's spelling. An empty identifier still has a raw key, the empty string, but no request
    // key; an app with an empty bundle id has neither. Actions have no key even when they carry a
    // bundle id.
    const Row rows[] = {
        {"app", app(QStringLiteral("com.apple.Music")), QStringLiteral("com.apple.Music"),
         QStringLiteral("com.apple.Music")},
        {"app without bundle id", app(QString()), std::nullopt, std::nullopt},
        {"action", DeckTile::actionTile(1, BuiltinAction::volumeUp), std::nullopt, std::nullopt},
        {"action with a bundle id",
         DeckTile(1, QStringLiteral("A"), QStringLiteral("b"), DeckTileKind::action, QStringLiteral("x")), std::nullopt,
         std::nullopt},
        {"shortcut", shortcut(kUpper), kLower, kUpper},
        {"shortcut without identifier", shortcut(std::nullopt), std::nullopt, std::nullopt},
        {"shortcut with empty identifier", shortcut(QString()), QString(), std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MacIconSyncPolicy::rawIconKey(row.tile), row.raw);
        EXPECT_EQ(MacIconSyncPolicy::iconKey(row.tile, empty), row.request);
    }
}

TEST(MacIconSyncPolicyTest, RequestKeyFollowsTheMapsSpelling)
{
    const DeckTile upper = shortcut(kUpper);
    // Map in lower case: the tile's own spelling is named.
    const RevisionMap lowerMap{{kLower, QStringLiteral("r1")}};
    // A fully lower-case entry in the map does not replace the tile's own spelling, although it
    // matches the identifier.
    EXPECT_EQ(MacIconSyncPolicy::iconKey(upper, lowerMap), kUpper);
    // Map in mixed case: the map's spelling.
    const RevisionMap mixedMap{{kMixed, QStringLiteral("r2")}};
    EXPECT_EQ(MacIconSyncPolicy::iconKey(upper, mixedMap), kMixed);
    // The first matching key in map order decides, even when a later one is the lower-case form.
    const RevisionMap both{{kMixed, QStringLiteral("r2")}, {kLower, QStringLiteral("r1")}};
    // The map is ordered by key and "B" (0x42) sorts before "b" (0x62), so "0a1B..." comes before
    // "0a1b...". The next check depends on this order, hence the fatal assertion.
    ASSERT_EQ(both.firstKey(), kMixed);
    EXPECT_EQ(MacIconSyncPolicy::iconKey(upper, both), kMixed);
    // A bundle id is never respelled.
    EXPECT_EQ(MacIconSyncPolicy::iconKey(app(QStringLiteral("com.apple.Music")),
                                         RevisionMap{{QStringLiteral("com.apple.music"), QStringLiteral("r")}}),
              QStringLiteral("com.apple.Music"));
}

TEST(MacIconSyncPolicyTest, RevisionLookupOrder)
{
    struct Row {
        const char *name;
        QString key;
        RevisionMap map;
        std::optional<QString> expected;
    };
    // The lookup tries the key as given, then its lower-cased form, then any key that matches when
    // case is ignored. In the second row the mixed spelling sorts first in the map, yet the
    // lower-case entry wins, which shows that the scan comes last. Unlike the request key, this
    // lookup ignores case for bundle ids too.
    const Row rows[] = {
        {"exact", kUpper, {{kUpper, QStringLiteral("exact")}, {kLower, QStringLiteral("lower")}},
         QStringLiteral("exact")},
        {"lower-cased key", kUpper, {{kLower, QStringLiteral("lower")}, {kMixed, QStringLiteral("mixed")}},
         QStringLiteral("lower")},
        {"lower-cased key found directly", kLower, {{kLower, QStringLiteral("lower")}}, QStringLiteral("lower")},
        {"case-insensitive match", kLower, {{kMixed, QStringLiteral("mixed")}}, QStringLiteral("mixed")},
        {"bundle id ignoring case", QStringLiteral("com.apple.Music"),
         {{QStringLiteral("COM.APPLE.MUSIC"), QStringLiteral("r")}}, QStringLiteral("r")},
        {"none", kLower, {{QStringLiteral("other"), QStringLiteral("r")}}, std::nullopt},
        {"empty map", kLower, {}, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MacIconSyncPolicy::revision(row.key, row.map), row.expected);
    }
}

TEST(MacIconSyncPolicyTest, KeysNeedingIcons)
{
    const QString music = QStringLiteral("com.apple.Music");
    const QString finder = QStringLiteral("com.apple.finder");
    const QString steam = QStringLiteral("com.valvesoftware.steam");
    // The repeated app shows what happens to duplicates, and the last two tiles have no key at
    // all, so they must cause neither a call nor a request.
    const QList<DeckTile> tiles{
        app(music),
        app(music),
        app(finder),
        app(steam),
        shortcut(kUpper),
        DeckTile::actionTile(2, BuiltinAction::volumeMute),
        app(QString()),
    };
    const RevisionMap map{{music, QStringLiteral("m2")}, {kMixed, QStringLiteral("s2")}};

    // Both callbacks record their arguments, so the test fixes how often, in what order and with
    // which spelling they are called, as well as the result.
    QStringList heldAsked;
    QList<QPair<QString, QString>> replaceAsked;
    // The set holds the lower-case identifier because the callbacks receive raw keys. Holding the
    // mixed spelling here would make the shortcut look missing.
    const QSet<QString> held{music, finder, kLower};
    const QStringList keys = MacIconSyncPolicy::keysNeedingIcons(
        tiles, map,
        [&](const QString &key) {
            heldAsked.append(key);
            return held.contains(key);
        },
        [&](const QString &key, const QString &revision) {
            replaceAsked.append({key, revision});
            return key == kLower;
        });

    // steam is not held; the Shortcut is held but stale and is named as the map spells it;
    // music is held and current; finder is held and the Mac names no revision for it.
    EXPECT_EQ(sorted(keys), sorted({steam, kMixed}));
    // The caller's tests see the raw keys: the Shortcut's lower-cased identifier.
    EXPECT_EQ(heldAsked, (QStringList{music, music, finder, steam, kLower}));
    // The second callback runs only for a key that is held and has a revision. The steam key is
    // requested without it, and finder has no revision to compare. Music is asked about twice
    // because duplicates are not removed before the callbacks run.
    EXPECT_EQ(replaceAsked, (QList<QPair<QString, QString>>{{music, QStringLiteral("m2")},
                                                             {music, QStringLiteral("m2")},
                                                             {kLower, QStringLiteral("s2")}}));
}

TEST(MacIconSyncPolicyTest, KeysNeedingIconsWithoutHeldIcons)
{
    const QList<DeckTile> tiles{app(QStringLiteral("b")), app(QStringLiteral("a")), app(QStringLiteral("b")),
                                shortcut(QString())};
    // With nothing held, every tile that has a raw key is requested, and the repeated "b" comes
    // back once.
    const QStringList keys = MacIconSyncPolicy::keysNeedingIcons(
        tiles, {}, [](const QString &) { return false; }, [](const QString &, const QString &) { return false; });
    // The empty Shortcut key falls back to its raw key, the empty string.
    EXPECT_EQ(sorted(keys), (QStringList{QString(), QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(MacIconSyncPolicyTest, Batches)
{
    EXPECT_EQ(MacIconSyncPolicy::requestBatchSize, 12);

    QStringList keys;
    // Keys are added from k24 down to k00 so that sorted output cannot be an accident. The zero
    // padding makes text order equal number order, and 25 keys in batches of 12 give 12, 12 and 1.
    for (int i = 24; i >= 0; --i)
        keys.append(QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0')));
    const QList<QStringList> cut = MacIconSyncPolicy::batches(keys, MacIconSyncPolicy::requestBatchSize);
    ASSERT_EQ(cut.size(), 3);
    EXPECT_EQ(cut.at(0).size(), 12);
    EXPECT_EQ(cut.at(1).size(), 12);
    EXPECT_EQ(cut.at(2), QStringList{QStringLiteral("k24")});
    EXPECT_EQ(cut.at(0).first(), QStringLiteral("k00"));
    EXPECT_EQ(cut.at(1).first(), QStringLiteral("k12"));

    const QStringList ba{QStringLiteral("b"), QStringLiteral("a")};
    // A size of zero or less means no splitting and no sorting: the keys come back as one batch in
    // the order given, "b" before "a".
    for (const qsizetype size : {qsizetype(0), qsizetype(-3)})
        EXPECT_EQ(MacIconSyncPolicy::batches(ba, size), QList<QStringList>{ba}) << size;
    // An empty list gives no batches, rather than one empty batch, whatever the size.
    for (const qsizetype size : {qsizetype(-1), qsizetype(0), qsizetype(1), qsizetype(12)})
        EXPECT_TRUE(MacIconSyncPolicy::batches({}, size).isEmpty()) << size;

    // A huge size is one sorted batch.
    EXPECT_EQ(MacIconSyncPolicy::batches(ba, std::numeric_limits<qsizetype>::max()),
              (QList<QStringList>{{QStringLiteral("a"), QStringLiteral("b")}}));
    // Duplicates stay.
    EXPECT_EQ(MacIconSyncPolicy::batches({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")}, 2),
              (QList<QStringList>{{QStringLiteral("a"), QStringLiteral("a")}, {QStringLiteral("b")}}));
}

TEST(MacIconSyncPolicyTest, BatchOrderIsByScalarsOfTheComposedForm)
{
    // The composed form is U+00E9, which sorts after "f" (U+0066); compared as it is written, the
    // leading "e" (U+0065) would come before it. Composition serves the comparison only, as the
    // expected batch still holds the decomposed string.
    const QString decomposedE = QStringLiteral("e\u0301"); // e + combining acute
    // In UTF-16 this is a surrogate pair starting with 0xD83D, which is below 0xFFFD. A plain
    // QString comparison would therefore place it before the replacement character.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const QString replacement = QStringLiteral("\uFFFD");
    const QStringList keys{QStringLiteral("a"), emoji, QStringLiteral("f"), replacement, decomposedE,
                           QStringLiteral("Z")};
    // Decomposed é sorts as é (after f); U+FFFD before U+1F600 although its UTF-16 unit is larger.
    EXPECT_EQ(MacIconSyncPolicy::batches(keys, 100),
              (QList<QStringList>{{QStringLiteral("Z"), QStringLiteral("a"), QStringLiteral("f"), decomposedE,
                                   replacement, emoji}}));
}

TEST(MacIconSyncPolicyTest, UuidShape)
{
    struct Row {
        QString text;
        bool shaped;
    };
    QString fullWidth = kUpper;
    // Shifts each ASCII character to its full-width twin, for example "0" from U+0030 to U+FF10
    // and "A" from U+0041 to U+FF21. The hyphens stay ASCII because a full-width hyphen breaks the
    // shape.
    for (QChar &c : fullWidth) {
        if (c != u'-')
            c = QChar(c.unicode() - u'!' + u'\uFF01');
    }
    // Being a decimal digit in Unicode is not enough: this zero is neither an ASCII nor a
    // full-width hex digit.
    QString arabicDigit = kUpper;
    arabicDigit[0] = QChar(u'\u0660');
    QString fullWidthHyphen = kUpper;
    fullWidthHyphen[8] = QChar(u'\uFF0D');
    // Position 1 held a full-width "A"; a full-width "G" lies just past the hex letters and must
    // be refused.
    QString fullWidthG = fullWidth;
    fullWidthG[1] = QChar(u'\uFF27');

    // The shape is 36 characters with hyphens at indexes 8, 13, 18 and 23 and hex digits
    // everywhere else. The rows with a shifted hyphen keep the length at 36, so they fail on
    // position alone. A combining mark is refused both as an extra character and as the 36th.
    const Row rows[] = {
        {kUpper, true},
        {kLower, true},
        {kMixed, true},
        {fullWidth, true},
        {fullWidth.toLower(), true},
        {QStringLiteral("0A1B2C3G-4E5F-6A7B-8C9D-0E1F2A3B4C5D"), false},
        {fullWidthG, false},
        {kUpper.left(35), false},
        {kUpper + QLatin1Char('0'), false},
        {QStringLiteral("0A1B2C3-D4E5F-6A7B-8C9D-0E1F2A3B4C5D"), false},
        {QStringLiteral("0A1B2C3D4-E5F-6A7B-8C9D-0E1F2A3B4C5D"), false},
        {QStringLiteral("0A1B2C3D-4E5F-6A7B-8C9D0-E1F2A3B4C5D"), false},
        {QStringLiteral("0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5-"), false},
        {QStringLiteral("0A1B2C3D04E5F06A7B08C9D00E1F2A3B4C5D"), false},
        {QStringLiteral("------------------------------------"), false},
        {arabicDigit, false},
        {fullWidthHyphen, false},
        // 36 user-perceived characters, one of them a digit with a combining mark.
        {QStringLiteral("0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5") + QStringLiteral("D\u0301"), false},
        {QStringLiteral("0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5\u0301"), false},
        {QString(), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(MacIconSyncPolicy::isUUIDShaped(row.text), row.shaped);
    }
}

// Only text with the UUID shape is lower-cased. One extra character, as in the last case, makes it
// an ordinary key that is returned unchanged, as a bundle id is.
TEST(MacIconSyncPolicyTest, NormalizedKey)
{
    EXPECT_EQ(MacIconSyncPolicy::normalizedKey(kUpper), kLower);
    EXPECT_EQ(MacIconSyncPolicy::normalizedKey(kMixed), kLower);
    EXPECT_EQ(MacIconSyncPolicy::normalizedKey(QStringLiteral("com.apple.Music")), QStringLiteral("com.apple.Music"));
    EXPECT_EQ(MacIconSyncPolicy::normalizedKey(QStringLiteral("0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5DX")),
              QStringLiteral("0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5DX"));
}
