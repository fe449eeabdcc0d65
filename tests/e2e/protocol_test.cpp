// The protocol frame seen from outside: version line, identification, readiness, the lines
// that must stay unanswered, the ways the program ends, option lines and hostile input.
#include <chrono>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "driver.h"

namespace e2e {
namespace {

using ::testing::Combine;
using ::testing::ValuesIn;

// Input bytes written exactly as given, line ends included.
struct RawCase {
  std::string name;
  std::string bytes;
};
void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

// Printable junk of a given length: no lower-case letters, so it holds no command word.
std::string Junk(size_t length, uint32_t seed = 12345) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 !#$%&()*+,-./:;<=>?@[]^_{|}~\t";
  std::string text(length, ' ');
  for (char& c : text) {
    seed = seed * 1664525u + 1013904223u;
    c = alphabet[(seed >> 16) % alphabet.size()];
  }
  return text;
}

constexpr size_t OneMb = size_t(1) << 20;

// The six identification lines, in order.
::testing::AssertionResult ExpectIdentification(Engine& engine, const EngineBuild& build) {
  if (auto r = ExpectLine(engine, std::string("id name ") + build.version); !r) return r;
  std::optional<std::string> author = engine.ReadLine(ReplyMs);
  const std::string prefix = "id author ";
  if (!author || author->rfind(prefix, 0) != 0 || author->size() == prefix.size())
    return ::testing::AssertionFailure() << "expected an \"id author <name>\" line but got "
                                         << (author ? "\"" + Printable(*author) + "\"" : std::string("nothing")) << "\n"
                                         << engine.Transcript();
  for (const char* expected : {"option name Hash type spin default 128 min 16 max 65536",
                               "option name Ponder type check default false",
                               "option name Threads type spin default 1 min 1 max 64", "uciok"}) {
    if (auto r = ExpectLine(engine, expected); !r) return r;
  }
  return ::testing::AssertionSuccess();
}

// A fresh engine of one build, past its version line.
class Session : public ::testing::TestWithParam<EngineBuild> {
 protected:
  void SetUp() override { ASSERT_TRUE(StartAndSync(engine, GetParam())); }
  Engine engine;
};

// A fresh engine of one build and one case of a table.
template <class Case>
class BuildCaseTest : public ::testing::TestWithParam<std::tuple<EngineBuild, Case>> {
 protected:
  const EngineBuild& Build() const { return std::get<0>(this->GetParam()); }
  const Case& TestCase() const { return std::get<1>(this->GetParam()); }
  void SetUp() override { ASSERT_TRUE(StartAndSync(engine, Build())); }
  Engine engine;
};

template <class Case>
std::string CaseName(const ::testing::TestParamInfo<std::tuple<EngineBuild, Case>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

// ---------------------------------------------------------------------------------------------
// Start-up

class Startup : public ::testing::TestWithParam<EngineBuild> {};

// With no input at all the version line is still written (once), and the end of input ends the run.
TEST_P(Startup, VersionLineIsWrittenWithoutAnyInput) {
  Engine engine;
  std::string error;
  ASSERT_TRUE(engine.Start(GetParam().path, &error)) << error;
  engine.CloseInput();
  ASSERT_TRUE(ExpectLine(engine, GetParam().version));
  std::optional<std::string> extra = engine.ReadLine(ReplyMs);
  if (extra) ADD_FAILURE() << "unexpected line after the version line: \"" << Printable(*extra) << "\"";
  EXPECT_TRUE(ExpectExit(engine, 0));
}

// The version line reaches the reader ahead of the first reply, whatever that reply is.
TEST_P(Startup, VersionLineLeadsTheIdentification) {
  Engine engine;
  std::string error;
  ASSERT_TRUE(engine.Start(GetParam().path, &error)) << error;
  ASSERT_TRUE(engine.Send("uci"));
  ASSERT_TRUE(ExpectLine(engine, GetParam().version));
  ASSERT_TRUE(ExpectIdentification(engine, GetParam()));
  EXPECT_TRUE(ExpectSilence(engine));
}

INSTANTIATE_TEST_SUITE_P(Builds, Startup, ValuesIn(EngineBuilds), BuildName);

// ---------------------------------------------------------------------------------------------
// "uci": exactly the identification block, and nothing after it

class IdentificationTest : public BuildCaseTest<RawCase> {};

TEST_P(IdentificationTest, AnswersWithExactlyTheBlock) {
  ASSERT_TRUE(engine.SendRaw(TestCase().bytes));
  ASSERT_TRUE(ExpectIdentification(engine, Build()));
  EXPECT_TRUE(ExpectSilence(engine));
}

// Any line that begins with "uci" (other than "ucinewgame") after trimming.
const RawCase UciLines[] = {
    {"Plain", "uci\n"},
    {"Padded", " \t uci \t \n"},
    {"CarriageReturn", "uci\r"},
    {"CrLf", "uci\r\n"},
    {"FollowedByWords", "uci please\n"},
    {"BeforeIsready", "uci isready\n"},  // the identification is tried before readiness
};
INSTANTIATE_TEST_SUITE_P(Lines, IdentificationTest, Combine(ValuesIn(EngineBuilds), ValuesIn(UciLines)),
                         CaseName<RawCase>);

// ---------------------------------------------------------------------------------------------
// "isready": one "readyok" per line that holds it

struct ReadyCase {
  std::string name;
  std::string bytes;
  int answers;  // number of "readyok" lines the bytes must bring
};
void PrintTo(const ReadyCase& c, std::ostream* os) { *os << c.name; }

class ReadinessTest : public BuildCaseTest<ReadyCase> {};

// The answers come without any further input (a reader that waits for a line feed after a
// lone carriage return fails here); then "uci" must be answered next, so no extra
// "readyok" is hiding behind them.
TEST_P(ReadinessTest, AnswersEachLineOnce) {
  ASSERT_TRUE(engine.SendRaw(TestCase().bytes));
  for (int i = 0; i < TestCase().answers; i++) ASSERT_TRUE(ExpectLine(engine, "readyok")) << "answer " << i + 1;
  ASSERT_TRUE(engine.Send("uci"));
  EXPECT_TRUE(ExpectIdentification(engine, Build()));
}

std::vector<ReadyCase> ReadyLines() {
  return {
      {"Plain", "isready\n", 1},
      {"LeadingBlanks", "    isready\n", 1},
      {"TrailingBlanks", "isready    \n", 1},
      {"Tabs", "\tisready\t\n", 1},
      {"BlanksAndTabs", " \t isready \t \n", 1},
      {"CrLf", "isready\r\n", 1},
      {"PaddedCrLf", "  isready \t\r\n", 1},
      {"LoneCarriageReturn", "isready\r", 1},
      {"TwoLinesSplitByCr", "isready\risready\n", 2},
      {"TwoLinesSplitByCrLf", "isready\r\nisready\r\n", 2},
      {"TwoCrsBetween", "isready\r\risready\n", 2},
      {"InsideLongerLine", "please isready now\n", 1},
      {"GluedToWords", "xisreadyx\n", 1},
      {"TwiceOnOneLine", "isready isready\n", 1},
      {"ControlCharactersAround", "\x01\x02\x1b isready \x1f\x0b\x0c\n", 1},
      {"HighBytesAround", "\xc3\xa9 isready \xff\n", 1},
      {"DeleteCharacterKept", "\x7fisready\n", 1},  // code 127 is not trimmed, the line still holds it
      // Readiness is tried before options, new game, position and go: none of them runs.
      {"BeforeSetoption", "setoption name Hash value 64 isready\n", 1},
      {"BeforeUcinewgame", "isready ucinewgame\n", 1},
      {"BeforePosition", "position startpos isready\n", 1},
      {"BeforeGo", "go infinite isready\n", 1},
      {"AfterMegabyteOfJunk", Junk(OneMb) + " isready\n", 1},
      {"BeforeMegabyteOfJunk", "isready " + Junk(OneMb) + "\n", 1},
  };
}
INSTANTIATE_TEST_SUITE_P(Lines, ReadinessTest, Combine(ValuesIn(EngineBuilds), ValuesIn(ReadyLines())),
                         CaseName<ReadyCase>);

// ---------------------------------------------------------------------------------------------
// Lines that must be met with silence

class SilenceTest : public BuildCaseTest<RawCase> {};

TEST_P(SilenceTest, WritesNothing) {
  ASSERT_TRUE(engine.SendRaw(TestCase().bytes));
  EXPECT_TRUE(ExpectSilence(engine));
}

std::string EveryByteButLineEnds() {
  std::string text;
  for (int c = 1; c < 256; c++)
    if (c != '\n' && c != '\r') text += char(c);
  return text + "\n";
}

std::vector<RawCase> SilentLines() {
  return {
      {"Ucinewgame", "ucinewgame\n"},
      {"PaddedUcinewgame", "  ucinewgame \r\n"},
      {"EmptyLine", "\n"},
      {"EmptyCrLfLine", "\r\n"},
      {"EmptyCrLine", "\r"},
      {"ManyEmptyLines", "\n\n\r\n\r\r\n\n"},
      {"Blanks", "      \n"},
      {"Tabs", "\t\t\t\n"},
      {"ControlCharactersOnly", "\x01\x02\x03\x07\x08\x0b\x0c\x1b\x1f\n"},
      {"EscapeSequence", "\x1b[2J\x1b[0m\n"},
      {"EveryByteValue", EveryByteButLineEnds()},
      {"UnknownWord", "hello\n"},
      {"UciNotAtStart", "xuci\n"},
      {"UciInOtherCase", "UCI\n"},
      {"IsreadyInOtherCase", "ISREADY\n"},
      {"IsreadyMixedCase", "IsReady\n"},
      {"IsreadySplitByBlank", "is ready\n"},
      {"IsreadySplitByControlCharacter", "is\x01ready\n"},
      {"QuitInOtherCase", "QUIT\n"},
      {"QuitMixedCase", "Quit\n"},
      {"QuitSplitByBlank", "qu it\n"},
      {"Stop", "stop\n"},
      {"Ponderhit", "ponderhit\n"},
      {"BareGo", "go\n"},
      {"GoPaddedToBare", "  go \t\n"},
      {"GoNotAtStart", "xgo infinite\n"},
      {"BarePerft", "perft\n"},
      {"BareSetoption", "setoption\n"},
      {"SetoptionHashWithoutValue", "setoption name Hash\n"},
      {"SetoptionThreadsWithoutValue", "setoption name Threads\n"},
      {"SetoptionPonderWithoutValue", "setoption name Ponder\n"},
      {"SetoptionValueTrimmedAway", "setoption name Hash value   \n"},
      {"SetoptionNotAtStart", "xsetoption name Hash value 64\n"},
      {"UnknownOption", "setoption name Contempt value 20\n"},
      {"MegabyteOfJunk", Junk(OneMb) + "\n"},
      {"MegabyteOfBlanks", std::string(OneMb, ' ') + "\n"},
  };
}
INSTANTIATE_TEST_SUITE_P(Lines, SilenceTest, Combine(ValuesIn(EngineBuilds), ValuesIn(SilentLines())),
                         CaseName<RawCase>);

// ---------------------------------------------------------------------------------------------
// Lines holding "quit": the program ends with code 0 at once, the rest of the line and any
// later line unanswered

class QuitTest : public BuildCaseTest<RawCase> {};

TEST_P(QuitTest, EndsWithCodeZero) {
  // No check of the write: the engine may be gone before the trailing "isready" is written.
  engine.SendRaw(TestCase().bytes + "isready\n");
  ASSERT_TRUE(ExpectExit(engine, 0));
  std::optional<std::string> extra = engine.ReadLine(0);
  if (extra) ADD_FAILURE() << "unexpected output after quitting: \"" << Printable(*extra) << "\"";
}

std::vector<RawCase> QuitLines() {
  return {
      {"Plain", "quit\n"},
      {"Padded", "  quit \t\r\n"},
      {"LoneCarriageReturn", "quit\r"},
      {"GluedToWords", "xquitx\n"},
      {"AmongWords", "foo quit bar\n"},
      {"LongerWord", "quitting\n"},
      // "quit" is looked for before any command of the line runs.
      {"AfterIsready", "isready quit\n"},
      {"AfterUci", "uci quit\n"},
      {"AfterGoInfinite", "go infinite quit\n"},
      {"AfterSetoption", "setoption name Threads value 8 quit\n"},
      {"InsideMegabyteOfJunk", Junk(OneMb / 2) + "quit" + Junk(OneMb / 2, 777) + "\n"},
  };
}
INSTANTIATE_TEST_SUITE_P(Lines, QuitTest, Combine(ValuesIn(EngineBuilds), ValuesIn(QuitLines())),
                         CaseName<RawCase>);

// ---------------------------------------------------------------------------------------------
// Option lines. The values are not visible from outside yet; the searches will show them
// (table sizes, helper threads, ponder moves). Here every line must be taken without a word,
// the engine must keep answering and must still end cleanly, helper threads included.

struct OptionCase {
  std::string name;
  std::vector<std::string> lines;
};
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class OptionTest : public BuildCaseTest<OptionCase> {};

TEST_P(OptionTest, IsTakenSilentlyAndTheEngineEndsCleanly) {
  for (const std::string& line : TestCase().lines) {
    ASSERT_TRUE(engine.Send(line));
    ASSERT_TRUE(ExpectSilence(engine, TableReplyMs)) << "after \"" << line << "\"";
  }
  ASSERT_TRUE(engine.Send("quit"));
  EXPECT_TRUE(ExpectExit(engine, 0));
}

const OptionCase OptionLines[] = {
    {"HashBelowMinimum", {"setoption name Hash value 1"}},        // 16 MB
    {"HashMinimum", {"setoption name Hash value 16"}},            // 16 MB
    {"HashRoundedUp", {"setoption name Hash value 100"}},         // 128 MB
    {"HashAboveLargestTable", {"setoption name Hash value 5000"}},  // 1024 MB
    {"HashNotANumber", {"setoption name Hash value abc"}},        // 128 MB
    {"HashNumberWithTail", {"setoption name Hash value 64MB"}},   // 128 MB
    {"HashNegative", {"setoption name Hash value -5"}},           // 16 MB
    {"HashOverflowing", {"setoption name Hash value 99999999999999999999"}},
    {"HashWithoutValue", {"setoption name Hash"}},                // unchanged
    {"HashLowerCaseName", {"setoption name hash value 32"}},
    {"HashTwice", {"setoption name Hash value 16", "setoption name Hash value 16"}},
    {"ThreadsAboveMaximum", {"setoption name Threads value 100"}},  // 64 threads
    {"ThreadsZero", {"setoption name Threads value 0"}},            // 1 thread
    {"ThreadsNegative", {"setoption name Threads value -3"}},       // 1 thread
    {"ThreadsNotANumber", {"setoption name Threads value x"}},      // 1 thread
    {"ThreadsLowerCaseName", {"setoption name threads value 2"}},
    {"ThreadsOverflowing", {"setoption name Threads value 99999999999999999999"}},
    {"ThreadsUpAndDown",
     {"setoption name Threads value 8", "setoption name Threads value 8", "setoption name Threads value 2",
      "setoption name Threads value 1"}},
    {"ThreadsThenNewGames", {"setoption name Threads value 4", "ucinewgame", "ucinewgame"}},
    {"HashAndThreadsMixed",
     {"setoption name Threads value 3", "setoption name Hash value 16", "ucinewgame",
      "setoption name Hash value 256"}},
    {"PonderTrue", {"setoption name Ponder value true"}},
    {"PonderFalse", {"setoption name Ponder value false"}},
    {"PonderGarbage", {"setoption name Ponder value maybe"}},  // unchanged
    {"PonderUpperCaseValue", {"setoption name Ponder value TRUE"}},  // unchanged
    {"PonderLowerCaseName", {"setoption name ponder value true"}},
    {"PonderOnAndOff", {"setoption name Ponder value true", "setoption name Ponder value false"}},
    // The Hash name is looked for first and anywhere in the line.
    {"TwoNamesOnOneLine", {"setoption name Threads value 2 name Hash"}},
};
INSTANTIATE_TEST_SUITE_P(Lines, OptionTest, Combine(ValuesIn(EngineBuilds), ValuesIn(OptionLines)),
                         CaseName<OptionCase>);

// ---------------------------------------------------------------------------------------------
// End of input, bursts and test commands with broken arguments

// No further command can come: the engine ends as for "quit", at once and without spinning.
TEST_P(Session, EndOfInputEndsTheProgramPromptly) {
  engine.CloseInput();
  EXPECT_TRUE(ExpectExit(engine, 0, ScaledMs(2000)));
  std::optional<std::string> extra = engine.ReadLine(0);
  if (extra) ADD_FAILURE() << "unexpected output at the end of input: \"" << Printable(*extra) << "\"";
}

TEST_P(Session, EndOfInputWithHelperThreadsEndsThemToo) {
  ASSERT_TRUE(engine.Send("setoption name Threads value 4"));
  ASSERT_TRUE(ExpectSilence(engine));
  engine.CloseInput();
  EXPECT_TRUE(ExpectExit(engine, 0, ScaledMs(2000)));
}

// Many lines in one write, with every kind of line end: each "isready" is answered once and
// in order while the engine's output fills the pipe faster than a single read would drain it.
TEST_P(Session, BurstOfLinesIsAnsweredInOrder) {
  constexpr int Lines = 40000;
  const char* const pattern[] = {"isready\n", "\n", "  \t\r\n", "hello there\r", "stop\n", "isready\r\n", "ponderhit\n", "\x01\x02\n"};
  std::string burst;
  int expected = 0;
  for (int i = 0; i < Lines; i++) {
    const std::string line = pattern[i % 8];
    if (line.find("isready") != std::string::npos) expected++;
    burst += line;
  }
  ASSERT_TRUE(engine.SendRaw(burst, ScaledMs(10000)));
  for (int i = 0; i < expected; i++) ASSERT_TRUE(ExpectLine(engine, "readyok")) << "answer " << i + 1 << " of " << expected;
  ASSERT_TRUE(engine.Send("uci"));
  EXPECT_TRUE(ExpectIdentification(engine, GetParam()));
}

// What such a line does is the engine's choice, but it must not end the program or hang it.
TEST_P(Session, NonNumericPerftDepthIsSurvived) {
  ASSERT_TRUE(engine.Send("perft abc"));
  ASSERT_TRUE(engine.Send("isready"));
  LinesResult result = ReadLinesUntil(engine, [](const std::string& line) { return line == "readyok"; });
  ASSERT_TRUE(result.matched) << engine.Transcript();
  ASSERT_TRUE(engine.Send("quit"));
  EXPECT_TRUE(ExpectExit(engine, 0));
}

INSTANTIATE_TEST_SUITE_P(Builds, Session, ValuesIn(EngineBuilds), BuildName);

}  // namespace
}  // namespace e2e
