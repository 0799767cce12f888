/*
 * Checks that ParseCommandLine turns a list of arguments either into options or into the one
 * argument at fault, and checks the text shown for such an argument. Two tables drive the parser:
 * a Valid row holds the options expected, an Invalid row the argument that must be reported. Both
 * also pin the quiet flag, which stands outside the options and so has a value even when there are
 * none.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/unattended/CommandLine.h"

namespace {

using Args = std::vector<std::wstring>;

struct Valid {
  const char* name;
  Args arguments;
  InstallMode mode;
  std::wstring code;
  bool replaceApplication;
  bool replaceDatabase;
  std::wstring log;
};

TEST(CommandLineTest, ValidLinesGiveTheirOptions) {
  // The rows cover both ways to give a value. In /log:C:\logs\mv.log the split is at the first
  // colon, so the colon after the drive letter stays in the value; as the next argument, "A 001"
  // arrives whole, blank included.
  const Valid cases[] = {
      {"nothing: the wizard", {}, InstallMode::Wizard, L"", false, false, L""},
      {"quiet",
       {L"/quiet", L"/code:A001", L"/accept-license"},
       InstallMode::Quiet,
       L"A001",
       false,
       false,
       L""},
      {"passive",
       {L"/passive", L"/code:A001", L"/accept-license"},
       InstallMode::Passive,
       L"A001",
       false,
       false,
       L""},
      {"dashes and any case",
       {L"-QUIET", L"-Code:A001", L"-Accept-License", L"/REPLACE-database"},
       InstallMode::Quiet,
       L"A001",
       false,
       true,
       L""},
      {"values as the next argument",
       {L"/quiet", L"/code", L"A 001", L"/accept-license", L"/log", L"C:\\logs\\mv.log"},
       InstallMode::Quiet,
       L"A 001",
       false,
       false,
       L"C:\\logs\\mv.log"},
      {"a value keeps what follows its first colon",
       {L"/passive", L"/code:A:1", L"/accept-license", L"/log:C:\\logs\\mv.log"},
       InstallMode::Passive,
       L"A:1",
       false,
       false,
       L"C:\\logs\\mv.log"},
      {"every switch, in any order",
       {L"/replace-database", L"/log:x.log", L"/accept-license", L"/replace-application",
        L"/code:B", L"/quiet"},
       InstallMode::Quiet,
       L"B",
       true,
       true,
       L"x.log"},
  };
  for (const Valid& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    // The lines below dereference the options, so a row without them must end the test here. The
    // message names the rejected argument, narrowed character by character, which is enough for
    // the ASCII arguments of this table.
    ASSERT_TRUE(parsed.options) << std::string(parsed.badArgument.begin(),
                                               parsed.badArgument.end());
    EXPECT_EQ(parsed.options->mode, c.mode);
    EXPECT_EQ(parsed.options->accountCode, c.code);
    // The licence needs no column: a setting without a mode is an error, and so is a mode without
    // /accept-license. In a valid line it is therefore accepted exactly when the mode is not the
    // wizard.
    EXPECT_EQ(parsed.options->acceptLicense, c.mode != InstallMode::Wizard);
    EXPECT_EQ(parsed.options->replaceApplication, c.replaceApplication);
    EXPECT_EQ(parsed.options->replaceDatabase, c.replaceDatabase);
    EXPECT_EQ(parsed.options->logCopy, c.log);
    EXPECT_EQ(parsed.quiet, c.mode == InstallMode::Quiet);
  }
}

// In the rows that expect quiet, a well-formed /quiet comes before the fault, even when /passive
// follows it. /quiet:yes is itself the fault and does not count as quiet.
struct Invalid {
  const char* name;
  Args arguments;
  // The argument as it was typed, so -PASSIVE keeps its dash and case and "/code:" its colon. When
  // a required switch is absent there is nothing typed to quote, and the switch itself is named,
  // as /code.
  std::wstring badArgument;
  bool quiet;
};

TEST(CommandLineTest, InvalidLinesNameTheArgumentAtFault) {
  const Invalid cases[] = {
      {"unknown switch",
       {L"/quiet", L"/code:A", L"/accept-license", L"/norestart"},
       L"/norestart",
       true},
      {"not a switch", {L"A001"}, L"A001", false},
      {"a lone slash", {L"/"}, L"/", false},
      {"a setting without a mode", {L"/code:A001"}, L"/code:A001", false},
      {"the first setting without a mode is named",
       {L"/accept-license", L"/code:A"},
       L"/accept-license",
       false},
      {"repeated switch",
       {L"/quiet", L"/code:A", L"/code:B", L"/accept-license"},
       L"/code:B",
       true},
      {"repeated mode", {L"/passive", L"-PASSIVE"}, L"-PASSIVE", false},
      {"two modes", {L"/quiet", L"/passive", L"/code:A", L"/accept-license"}, L"/passive", true},
      {"missing code", {L"/quiet", L"/accept-license"}, L"/code", true},
      {"missing licence acceptance", {L"/passive", L"/code:A"}, L"/accept-license", false},
      {"empty value", {L"/quiet", L"/code:", L"/accept-license"}, L"/code:", true},
      {"value missing at the end", {L"/quiet", L"/accept-license", L"/code"}, L"/code", true},
      {"a switch is no value", {L"/quiet", L"/code", L"/accept-license"}, L"/code", true},
      {"value on a switch that takes none",
       {L"/quiet:yes", L"/code:A", L"/accept-license"},
       L"/quiet:yes",
       false},
  };
  for (const Invalid& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.badArgument, c.badArgument);
    EXPECT_EQ(parsed.quiet, c.quiet);
  }
}

TEST(CommandLineTest, TheBoxNamesTheArgumentAndEverySwitch) {
  // The whole text is compared, line breaks included, so a change to the list of switches needs
  // the same change here.
  EXPECT_EQ(CommandLineErrorText(L"/norestart"),
            L"コマンドラインの指定が正しくありません: /norestart\n\n使用できるスイッチ: /quiet "
            L"/passive /code:<アカウントコード> /accept-license /replace-application "
            L"/replace-database /log:<ファイル>");
}

}  // namespace
