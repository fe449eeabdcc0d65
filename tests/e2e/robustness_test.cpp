// Faults found by review, each kept fixed: the line after "stop" belongs to the command loop,
// a reader that closes the output does not kill the engine, and the tail of an over-long
// input line is dropped with its head.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "driver.h"

namespace e2e {
namespace {

class Robustness : public ::testing::TestWithParam<EngineBuild> {
 protected:
  void SetUp() override { ASSERT_TRUE(StartAndSync(engine, GetParam())); }
  Engine engine;
};

// "stop" and the next command arrive together while the search runs.
TEST_P(Robustness, CommandAfterStopIsNotSwallowedBySearch) {
  for (int round = 0; round < 5; round++) {
    ASSERT_TRUE(engine.Send("position startpos"));
    ASSERT_TRUE(engine.Send("go infinite"));
    ASSERT_TRUE(engine.ReadLine(ScaledMs(3000)).has_value()) << "the search reports nothing";
    ASSERT_TRUE(engine.SendRaw("stop\nisready\n"));
    ASSERT_TRUE(ReadLinesUntil(engine, IsBestmove, ScaledMs(5000)).matched) << engine.Transcript();
    ASSERT_TRUE(ExpectLine(engine, "readyok")) << "round " << round;
  }
  ASSERT_TRUE(engine.Send("go infinite"));
  ASSERT_TRUE(engine.ReadLine(ScaledMs(3000)).has_value());
  ASSERT_TRUE(engine.SendRaw("stop\nquit\n"));
  EXPECT_TRUE(ReadLinesUntil(engine, IsBestmove, ScaledMs(5000)).matched);
  EXPECT_TRUE(ExpectExit(engine, 0, ScaledMs(5000)));
}

// Some 17 MB without a line end, then "isready" as the end of the same line: the whole line is
// junk, so only the next line's "isready" is answered.
TEST_P(Robustness, TailOfAnOverlongLineIsDropped) {
  std::string junk(size_t(17) << 20, 'x');
  ASSERT_TRUE(engine.SendRaw(junk, ScaledMs(20000)));
  ASSERT_TRUE(engine.SendRaw(" isready\nuci\n"));
  EXPECT_TRUE(ExpectLine(engine, std::string("id name ") + GetParam().version, ScaledMs(10000)));
}

INSTANTIATE_TEST_SUITE_P(Builds, Robustness, ::testing::ValuesIn(EngineBuilds), BuildName);

// The reader of the engine's output goes away before the engine writes: the write fails and
// the engine still ends with code 0 on "quit".
TEST(RobustnessPipe, ClosedOutputDoesNotKillTheEngine) {
  for (const EngineBuild& build : EngineBuilds) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The engine starts with the default SIGPIPE action whatever the test process does.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    char* argv[] = {const_cast<char*>(build.path), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, build.path, &actions, &attr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(in[0]);
    close(out[1]);
    close(out[0]);  // nobody reads the engine's output any more
    const char lines[] = "uci\nisready\nquit\n";
    ASSERT_EQ(write(in[1], lines, sizeof lines - 1), ssize_t(sizeof lines - 1));
    close(in[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << build.name << ": killed by signal " << WTERMSIG(status);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << build.name;
    }
  }
}

}  // namespace
}  // namespace e2e
