/*
 * Checks how ShortcutsCatalog turns the listing tool's text into entries, and its failures into
 * errors. The pure functions parseList, isShortcutIdentifier and findVoiceShortcut are fed
 * literals. list() is awaited over a ScriptedProcessRunner, which gives a preset answer or throws,
 * and records the calls it receives. The tool path must still name an executable file, because
 * list() refuses a missing one before it turns to the runner, so /bin/true stands in.
 */
#include "KeyloomAgentCore/ShortcutsCatalog.h"
#include "KeyloomAgentCore/linux/ProcessLaunchError.h"
#include "support/ShortcutTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

namespace keyloom {

namespace {

using testing::await;
using testing::ScriptedProcessRunner;

// One identifier is in upper case and the other in lower case, so a parser that changed the case
// of either would fail the comparisons below.
const QString idA = QStringLiteral("6F1C2B1E-0C7A-4B8E-9D3F-2A5B7C9E1D40");
const QString idB = QStringLiteral("a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d");

struct ParseCase {
    const char *what;
    QString output;
    QList<CatalogShortcut> expected;
};

TEST(ShortcutsCatalog, ReadsOneEntryPerReadableLine)
{
    const QString lineA = QStringLiteral("Open Terminal (") + idA + u')';
    // The identifier is taken from the last pair of parentheses, so "Mail (work) (idB)" keeps
    // "Mail (work)" as its name. That pair must end the line apart from spaces: "Trailing (idA) x"
    // is dropped, and so is a line with no name before the parentheses. In the line-break case
    // "\r\n\n\v" separates two entries and leaves only empty lines between them, which gives five
    // entries in all.
    const ParseCase cases[] = {
        {"one line", lineA + u'\n', {{"Open Terminal", idA}}},
        {"spaces around the name and inside the parentheses", QStringLiteral("  Open Terminal   (  ") + idA + QStringLiteral(" )  "),
         {{"Open Terminal", idA}}},
        {"a name with its own parentheses", QStringLiteral("Mail (work) (") + idB + u')', {{"Mail (work)", idB}}},
        {"lower case stays lower case", QStringLiteral("x (") + idB + u')', {{"x", idB}}},
        {"every line break, empty lines dropped",
         lineA + QStringLiteral("\r\n\n\v") + lineA + QChar(0x2028) + lineA + QChar(0x85) + lineA + QChar(0x2029) + u'\f' + lineA + u'\r',
         QList<CatalogShortcut>(5, {"Open Terminal", idA})},
        {"unreadable lines are skipped, order kept",
         QStringLiteral("no parentheses\nName (not-a-uuid)\n(") + idA + QStringLiteral(")\n   (") + idA
             + QStringLiteral(")\nTrailing (") + idA + QStringLiteral(") x\nB (") + idB + QStringLiteral(")\n") + lineA,
         {{"B", idB}, {"Open Terminal", idA}}},
        {"a hyphen-free or short identifier is no identifier",
         QStringLiteral("A (6F1C2B1E0C7A4B8E9D3F2A5B7C9E1D40)\nB (6F1C2B1E-0C7A-4B8E-9D3F-2A5B7C9E1D4)"), {}},
        {"nothing", {}, {}},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ShortcutsCatalog::parseList(c.output), c.expected);
    }
}

TEST(ShortcutsCatalog, TellsShortcutIdentifiersFromOtherStrings)
{
    const struct {
        QString text;
        bool expected;
    } cases[] = {
        {idA, true},
        {idA.toLower(), true},
        {QStringLiteral("\uFF16F1C2B1E-0C7A-4B8E-9D3F-2A5B7C9E1D4\uFF41"), true}, // full-width digits
        {QStringLiteral("com.apple.Safari"), false},
        {QStringLiteral("6F1C2B1E0C7A4B8E9D3F2A5B7C9E1D40"), false},
        {idA.chopped(1), false},
        {idA + u'0', false},
        {QStringLiteral("6F1C2B1E-0C7A-4B8E-9D3F2-A5B7C9E1D40"), false}, // groups of the wrong lengths
        {QStringLiteral("6F1C2B1E-0C7A-4B8E-9D3F-2A5B7C9E1D4G"), false},
        {QStringLiteral("6F1C2B1E-0C7A-4B8E-9D3F-2A5B7C9E1D4\u00e9"), false},
        {QStringLiteral("6F1C2B1E--C7A-4B8E-9D3F-2A5B7C9E1D40"), false},
        {QStringLiteral("{6F1C2B1E-0C7A-4B8E-9D3F-2A5B7C9E1D4}"), false},
        {QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ShortcutsCatalog::isShortcutIdentifier(c.text), c.expected);
    }
}

TEST(ShortcutsCatalog, FindsTheVoiceShortcut)
{
    // The loose name comes first in the list below and still loses to the exact one, so the exact
    // name is looked for over the whole list before any loose match counts. A loose match needs
    // both "voice" and "cursor", in either order and any case; "Voice memo" has only one of them.
    const CatalogShortcut loose {QStringLiteral("my voice helper for Cursor"), idA};
    const CatalogShortcut exact {ShortcutsCatalog::voiceShortcutName, idB};
    const CatalogShortcut otherOrder {QStringLiteral("CURSOR dictation: VOICE"), idB};
    EXPECT_EQ(ShortcutsCatalog::findVoiceShortcut({loose, exact}), exact);
    EXPECT_EQ(ShortcutsCatalog::findVoiceShortcut({{QStringLiteral("Voice memo"), idA}, otherOrder}), otherOrder);
    EXPECT_EQ(ShortcutsCatalog::findVoiceShortcut({{QStringLiteral("Voice memo"), idA}}), std::nullopt);
    // Pins the literal text: the exact entry above is built from the constant itself, so it would
    // go on matching if the constant changed.
    EXPECT_EQ(ShortcutsCatalog::voiceShortcutName, QStringLiteral("Keyloom \u2014 Voice in Cursor"));
}

TEST(ShortcutsCatalog, ListsWhatTheToolPrints)
{
    auto process = std::make_shared<ScriptedProcessRunner>();
    // The fields are exit code, stdout, stderr and the time-out flag. A note on stderr does not
    // spoil a listing that ended with exit 0.
    process->answer = {0, QStringLiteral("A (") + idA + QStringLiteral(")\nA (") + idA + QStringLiteral(")\n"),
                       QStringLiteral("keyloom-shortcuts: skipped x.json"), false};
    const ShortcutsCatalog catalog(QStringLiteral("/bin/true"), process);
    // The parentheses around the braced list are needed because the preprocessor would otherwise
    // split the macro's arguments at its commas.
    EXPECT_EQ(await(catalog.list()), (QList<CatalogShortcut> {{"A", idA}, {"A", idA}})) << "duplicates are kept";
    // ASSERT rather than EXPECT, so that the test stops here instead of indexing an empty list
    // below.
    ASSERT_EQ(process->calls.size(), 1);
    EXPECT_EQ(process->calls[0].executable, QStringLiteral("/bin/true"));
    EXPECT_EQ(process->calls[0].arguments, (QStringList {QStringLiteral("list"), QStringLiteral("--show-identifiers")}));
    EXPECT_EQ(process->calls[0].timeout, 15.0);
}

TEST(ShortcutsCatalog, FailedListingsThrowWithTheirTexts)
{
    // The first answer has a readable entry on stdout, yet exit 1 makes the whole listing fail.
    // The last has exit 0 but the time-out flag set: it fails too, and with nothing on stderr the
    // text falls back to the exit code, giving "(exit 0)".
    const struct {
        const char *what;
        ProcessRunResult answer;
        QString description;
    } cases[] = {
        {"stderr is quoted, trimmed", {1, QStringLiteral("A (") + idA + u')', QStringLiteral("\n  folder unreadable \n"), false},
         QStringLiteral("Could not list Shortcuts: folder unreadable")},
        {"blank stderr gives the exit code", {1, {}, QStringLiteral(" \n"), false},
         QStringLiteral("Could not list Shortcuts (exit 1).")},
        {"a time-out, even with exit 0", {0, {}, {}, true}, QStringLiteral("Could not list Shortcuts (exit 0).")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto process = std::make_shared<ScriptedProcessRunner>();
        process->answer = c.answer;
        // A try block instead of EXPECT_THROW, because the caught error is examined further.
        try {
            await(ShortcutsCatalog(QStringLiteral("/bin/true"), process).list());
            ADD_FAILURE() << "no error";
        } catch (const ShortcutsCatalogError &error) {
            // The expected error is built from the untrimmed stderr; the trimmed form is wanted
            // only in the description.
            EXPECT_EQ(error, ShortcutsCatalogError::listFailed(c.answer.exitCode, c.answer.standardError));
            EXPECT_EQ(error.description(), c.description);
            EXPECT_EQ(QString::fromUtf8(error.what()), c.description);
        }
    }
}

TEST(ShortcutsCatalog, MissingToolAndLaunchErrors)
{
    auto process = std::make_shared<ScriptedProcessRunner>();
    try {
        await(ShortcutsCatalog(QStringLiteral("/nonexistent/keyloom-shortcuts"), process).list());
        ADD_FAILURE() << "no error";
    } catch (const ShortcutsCatalogError &error) {
        EXPECT_EQ(error, ShortcutsCatalogError::executableMissing());
        EXPECT_EQ(error.description(), QStringLiteral("The shortcuts CLI is not available on this computer."));
    }
    // Checked before the second half gives the same runner a call to make.
    EXPECT_TRUE(process->calls.isEmpty());

    // A tool that is present but cannot be started surfaces as ProcessLaunchError itself, not
    // wrapped in a ShortcutsCatalogError.
    process->failure = [] { throw ProcessLaunchError(QStringLiteral("/bin/true"), ENOMEM); };
    EXPECT_THROW(await(ShortcutsCatalog(QStringLiteral("/bin/true"), process).list()), ProcessLaunchError);
    EXPECT_EQ(ShortcutsCatalogError::parseFailed().description(), QStringLiteral("Could not parse the Shortcuts list."));
}

} // namespace
} // namespace keyloom
