// Which build runs for a user: the later of the installed program and the
// user's copy by build stamp, whichever of the two was started.

#include "app/program_copy.h"

#include <gtest/gtest.h>

namespace {

TEST(WhichBuildRuns, TheLaterOfInstalledProgramAndCopy) {
    const QString older = QStringLiteral("20260101000000");
    const QString newer = QStringLiteral("20270101000000");
    const struct {
        const char* name;
        StartFacts facts;
        StartChoice expected;
    } cases[] = {
        // Started from the package's place; other is the copy's stamp.
        {"package newer", {true, newer, older, false, false}, StartChoice::kInstallThenCopy},
        {"copy newer (updated from the server)",
         {true, older, newer, false, false},
         StartChoice::kCopy},
        {"equal", {true, newer, newer, false, false}, StartChoice::kCopy},
        {"copy broken or missing",
         {true, newer, QString(), false, false},
         StartChoice::kInstallThenCopy},
        // Started as the copy; other is the installed program's stamp.
        {"copy started, package newer",
         {false, older, newer, true, true},
         StartChoice::kTakeInstalled},
        {"copy started, copy newer", {false, newer, older, true, true}, StartChoice::kHere},
        {"copy started, equal", {false, newer, newer, true, true}, StartChoice::kHere},
        {"copy started, installed file no program of ours",
         {false, newer, QString(), true, true},
         StartChoice::kHere},
        {"origin gone", {false, newer, QString(), true, false}, StartChoice::kInstalledGone},
        {"origin gone, whatever the stamps",
         {false, older, newer, true, false},
         StartChoice::kInstalledGone},
        // A portable install records no installed program.
        {"portable", {false, newer, QString(), false, false}, StartChoice::kHere},
    };
    for (const auto& c : cases) EXPECT_EQ(ChooseStart(c.facts), c.expected) << c.name;
}

}  // namespace
