#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CliHarness.h"
#include "GuiLauncherStandIn.h"
#include "platform/DeviceTable.h"

namespace vantrel::testing {
namespace {

using ::testing::HasSubstr;

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        platform::DeviceTable::instance().clear();
        guiRequests() = {};
    }
};

TEST_F(CommandLine, WithoutArgumentsOpensTheWindowWithTheMachinesDisks) {
    const CliResult result = runCli({});
    EXPECT_EQ(result.status, kStandInGuiStatus);
    EXPECT_EQ(guiRequests().calls, 1);
    EXPECT_TRUE(guiRequests().images.empty());
    EXPECT_TRUE(guiRequests().withSystemDisks);
}

TEST_F(CommandLine, GuiPassesItsImagesOn) {
    const CliResult result = runCli({"gui", "a.img", "b.img", "--no-system"});
    EXPECT_EQ(result.status, kStandInGuiStatus);
    EXPECT_EQ(guiRequests().calls, 1);
    EXPECT_EQ(guiRequests().images, (std::vector<std::string>{"a.img", "b.img"}));
    EXPECT_FALSE(guiRequests().withSystemDisks);
}

struct UsageCase {
    const char* what;
    std::vector<std::string> arguments;
    const char* message;
};

class UsageError : public CommandLine, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageError, ExitsWithTwoAndSaysWhy) {
    const CliResult result = runCli(GetParam().arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.err, HasSubstr(GetParam().message));
    EXPECT_EQ(guiRequests().calls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsageError,
    ::testing::Values(UsageCase{"unknown_command", {"frobnicate"}, "frobnicate"},
                      UsageCase{"scan_without_source", {"scan"}, "SOURCE"},
                      UsageCase{"recover_without_output", {"recover", "card.img"}, "--output"},
                      UsageCase{"recover_without_source", {"recover", "-o", "out"}, "SOURCE"},
                      UsageCase{"unknown_option", {"drives", "--bogus"}, "--bogus"},
                      UsageCase{"two_sources", {"scan", "a.img", "b.img"}, "b.img"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(CommandLine, HelpDocumentsTheExitCodes) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"scan", "--help"}, {"recover", "--help"}, {"drives", "--help"}}) {
        const CliResult result = runCli(arguments);
        EXPECT_EQ(result.status, 0) << arguments.front();
        EXPECT_THAT(result.out, HasSubstr("Exit codes:")) << arguments.back();
        EXPECT_THAT(result.out, HasSubstr("1  done with failures")) << arguments.back();
        EXPECT_THAT(result.out, HasSubstr("3  the source")) << arguments.back();
    }
    EXPECT_THAT(runCli({"recover", "--help"}).out, HasSubstr("--force"));
    EXPECT_THAT(runCli({"scan", "--help"}).out, HasSubstr("--json"));
}

TEST_F(CommandLine, TellsItsVersion) {
    const CliResult result = runCli({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, HasSubstr("vantrel 1."));
}

}  // namespace
}  // namespace vantrel::testing
