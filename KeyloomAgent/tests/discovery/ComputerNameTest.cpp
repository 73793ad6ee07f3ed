/*
 * Checks the order in which a computer's name is picked: the pretty name, then the host name, then
 * a fixed fallback, where a blank, null or absent candidate is passed over.
 */
#include "KeyloomAgent/discovery/ComputerName.h"

#include <gtest/gtest.h>

using namespace keyloom;

TEST(ComputerNameTest, PrettyNameThenHostNameThenFallback)
{
    struct Case {
        std::optional<QString> pretty;
        std::optional<QString> host;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("Ann’s Laptop"), QStringLiteral("ann-laptop"), QStringLiteral("Ann’s Laptop")},
        {std::nullopt, QStringLiteral("ann-laptop"), QStringLiteral("ann-laptop")},
        {QStringLiteral("  "), QStringLiteral("ann-laptop"), QStringLiteral("ann-laptop")},
        {QString(), std::nullopt, QStringLiteral("Keyloom Mac")},
        {std::nullopt, QString(), QStringLiteral("Keyloom Mac")},
    };
    // The failure message prints none for an absent pretty name, which sets it apart from a blank
    // one.
    for (const Case &c : cases)
        EXPECT_EQ(ComputerName::choose(c.pretty, c.host), c.expected) << c.pretty.value_or("none").toStdString();
}
