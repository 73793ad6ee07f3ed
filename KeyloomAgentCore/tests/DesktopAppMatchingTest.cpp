/*
 * Checks how a desktop application id is validated, expanded into aliases, matched with running
 * processes and turned into a D-Bus object path. The id and cgroup checks are tables in which each
 * row runs as a test of its own. The process check works on hand-made records. There a process can
 * be recognised by the desktop file recorded at its launch, by the systemd unit in its cgroup, or
 * by the program of the installed entry.
 */
#include "KeyloomAgentCore/linux/DBusApplicationActivator.h"
#include "KeyloomAgentCore/linux/DesktopAppIds.h"
#include "KeyloomAgentCore/linux/RunningDesktopApps.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace keyloom {
namespace {

// One row of the validity table. The id is a UTF-16 literal, so a row can hold letters beyond
// ASCII, such as É.
struct IdCase {
    const char16_t *id;
    bool valid;
};

// GoogleTest finds this overload through the argument's namespace and uses it to describe the row;
// without it a failure would show the struct as raw bytes.
void PrintTo(const IdCase &c, std::ostream *out)
{
    *out << '"' << QString::fromUtf16(c.id).toStdString() << '"';
}

// Letters, digits, single dots, hyphens and underscores pass. Empty ids, empty parts between dots,
// slashes, white space, wildcards and non-ASCII letters do not. An id becomes the name of a
// desktop file, so a slash or a leading .. could otherwise point outside the applications folder.
const IdCase idCases[] = {
    {u"org.gnome.Calculator", true},
    {u"google-chrome", true},
    {u"com.obsproject.obs-studio", true},
    {u"my_app.v2", true},
    {u"a", true},
    {u"", false},
    {u"..", false},
    {u"org..gnome", false},
    {u"../applications/evil", false},
    {u"vendor/app", false},
    {u"/usr/share/applications/app", false},
    {u"bad name", false},
    {u"tab\there", false},
    {u"new\nline", false},
    {u"Évian", false},
    {u"app;rm", false},
    {u"app*", false},
};

class DesktopAppIdValidity : public ::testing::TestWithParam<IdCase> {};

TEST_P(DesktopAppIdValidity, OnlyPlainIdsPass)
{
    EXPECT_EQ(isValidDesktopAppId(QString::fromUtf16(GetParam().id)), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Table, DesktopAppIdValidity, ::testing::ValuesIn(idCases));

TEST(DesktopAppIds, AliasesNameTheSameApplicationOnly)
{
    using L = QStringList;
    // The id as asked comes first in each list and the Linux names follow. The lists are compared
    // in order, so two ids of one application share the aliases but differ in the first item.
    EXPECT_EQ(desktopAppIdCandidates(QStringLiteral("com.obsproject.obs-studio")),
              L({"com.obsproject.obs-studio", "com.obsproject.Studio", "obs"}));
    EXPECT_EQ(desktopAppIdCandidates(QStringLiteral("com.obsproject.OBS")),
              L({"com.obsproject.OBS", "com.obsproject.Studio", "obs"}));
    EXPECT_EQ(desktopAppIdCandidates(QStringLiteral("com.hnc.Discord")),
              L({"com.hnc.Discord", "com.discordapp.Discord", "discord"}));
    EXPECT_EQ(desktopAppIdCandidates(QStringLiteral("com.spotify.client")),
              L({"com.spotify.client", "com.spotify.Client", "spotify"}));
    EXPECT_EQ(desktopAppIdCandidates(QStringLiteral("com.google.Chrome")), L({"com.google.Chrome", "google-chrome"}));
    EXPECT_EQ(desktopAppIdCandidates(QStringLiteral("com.valvesoftware.steam")),
              L({"com.valvesoftware.steam", "steam", "com.valvesoftware.Steam"}));
    // Exact keys only, and nothing for applications without a Linux build of their own.
    for (const QString &id : {QStringLiteral("com.Spotify.client"), QStringLiteral("com.apple.Safari"),
                             QStringLiteral("com.apple.Terminal"), QStringLiteral("com.apple.finder"),
                             QStringLiteral("com.apple.Music"), QStringLiteral("com.apple.MobileSMS"),
                             QStringLiteral("com.apple.systempreferences")})
        EXPECT_EQ(desktopAppIdCandidates(id), L{id});
}

struct CgroupCase {
    const char *path;
    const char *id;
    bool matches;
};

void PrintTo(const CgroupCase &c, std::ostream *out)
{
    *out << c.path << " / " << c.id;
}

// Stands in front of each path in the table, so the unit has to be picked from the end of a full
// cgroup path.
const char *const slice = "/user.slice/user-1000.slice/user@1000.service/app.slice/";

// A matching unit is app-, an optional launcher name, the id, and then an instance such as
// -12345.scope or @a1b2c3.service, or just .service. systemd escapes a hyphen inside a part as
// \x2d, so google\x2dchrome stands for google-chrome. The id must fill its part: chrome does not
// match google\x2dchrome, and Calculator does not match CalculatorX. Case counts, and a slice is
// not an application.
const CgroupCase cgroupCases[] = {
    {"app-gnome-org.gnome.Calculator-12345.scope", "org.gnome.Calculator", true},
    {"app-org.gnome.Calculator-12345.scope", "org.gnome.Calculator", true},
    {"app-flatpak-com.spotify.Client-4242.scope", "com.spotify.Client", true},
    {"app-gnome-google\\x2dchrome-999.scope", "google-chrome", true},
    {"app-google\\x2dchrome-999.scope", "google-chrome", true},
    {"app-gnome-google-chrome-999.scope", "google-chrome", true}, // unescaped, as some launchers write it
    {"app-gnome-google\\x2dchrome-999.scope", "chrome", false},
    {"app-org.gnome.Calculator@a1b2c3.service", "org.gnome.Calculator", true},
    {"app-gnome-org.gnome.Calculator@a1b2c3.service", "org.gnome.Calculator", true},
    {"app-org.gnome.Calculator.service", "org.gnome.Calculator", true},
    {"app-gnome-org.gnome.CalculatorX-1.scope", "org.gnome.Calculator", false},
    {"app-gnome-org.gnome.Calculator-1.scope", "org.gnome.calculator", false},
    {"app-gnome-org.gnome.Calculator-1.scope", "gnome.Calculator", false},
    {"session-2.scope", "org.gnome.Calculator", false},
    {"app-org.gnome.Calculator.slice", "org.gnome.Calculator", false},
    {"app-.scope", "", false},
};

class CgroupNames : public ::testing::TestWithParam<CgroupCase> {};

TEST_P(CgroupNames, SystemdUnitsOfLaunchedApps)
{
    const CgroupCase &c = GetParam();
    const QString path = QString::fromLatin1(slice) + QString::fromLatin1(c.path);
    EXPECT_EQ(cgroupNamesDesktopApp(path, QString::fromLatin1(c.id)), c.matches);
}

INSTANTIATE_TEST_SUITE_P(Table, CgroupNames, ::testing::ValuesIn(cgroupCases));

TEST(RunningDesktopApps, ProcessesOfAnApplication)
{
    const QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("example-editor"));
    // The file has to exist, because canonicalFilePath returns an empty string for a path that
    // does not. Empty contents are enough, since nothing runs it.
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.close();

    DesktopEntry editor;
    editor.id = QStringLiteral("org.example.Editor");
    editor.path = QStringLiteral("/usr/share/applications/org.example.Editor.desktop");
    editor.program = QFileInfo(program).canonicalFilePath();

    // Differs from editor in its program alone, so that is why 13 and 16 drop out of the second
    // result.
    DesktopEntry wrapped = editor;
    wrapped.program = QStringLiteral("/usr/bin/env");

    // An empty cgroup text becomes an empty list, not a list holding one empty path.
    const auto process = [](qint64 pid, const char *launched, const char *cgroup, const QString &exe,
                            QStringList arguments = {}) {
        return DesktopProcess{pid, QString::fromLatin1(launched),
                              *cgroup ? QStringList{QString::fromLatin1(cgroup)} : QStringList{}, exe, arguments};
    };
    const QString bash = QStringLiteral("/usr/bin/bash"), other = QStringLiteral("/usr/bin/other"),
                  env = QStringLiteral("/usr/bin/env");
    // 10 and 11 match by the desktop file recorded at launch, whichever folder it is in, 12 by its
    // unit and 13 by its executable. 16 matches by an argument, as its executable is only the
    // shell. 14 has an id that merely begins with the asked one, 15 runs env, and 17 is a shell
    // without the editor among its arguments.
    const QList<DesktopProcess> processes{
        process(10, "/usr/share/applications/org.example.Editor.desktop", "", bash),
        process(11, "/home/me/.local/share/applications/org.example.Editor.desktop", "", other),
        process(12, "", "0::/app.slice/app-gnome-org.example.Editor-7.scope", other),
        process(13, "", "", editor.program),
        process(14, "/usr/share/applications/org.example.EditorPro.desktop", "", other),
        process(15, "", "0::/session-1.scope", env),
        process(16, "", "", bash, {QStringLiteral("/bin/sh"), editor.program}), // the program is a script, as the scan resolves it
        process(17, "", "", bash, {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("true")}),
    };
    EXPECT_EQ(pidsOfDesktopApp(processes, editor.id, &editor), (QList<qint64>{10, 11, 12, 13, 16}));
    // A launcher program says nothing: env runs everything.
    EXPECT_EQ(pidsOfDesktopApp(processes, wrapped.id, &wrapped), (QList<qint64>{10, 11, 12}));
    // Without an installed entry, the launch record and the unit still tell.
    EXPECT_EQ(pidsOfDesktopApp(processes, editor.id, nullptr), (QList<qint64>{10, 11, 12}));
}

TEST(DBusApplicationActivator, ObjectPathOfAnId)
{
    EXPECT_EQ(dbusApplicationPath(QStringLiteral("org.gnome.Calculator")), QStringLiteral("/org/gnome/Calculator"));
    // An element of a D-Bus path may hold only letters, digits and underscores, so the hyphen
    // turns into an underscore while the dots become slashes.
    EXPECT_EQ(dbusApplicationPath(QStringLiteral("org.example.my-app")), QStringLiteral("/org/example/my_app"));
}

} // namespace
} // namespace keyloom
