// The game tape's file: each run writes it anew, line by line.
#include "platform/Tape.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(Tape, ARunReplacesTheTapeOfAnEarlierRun) {
    testsupport::TempDir dir;
    const std::string path = dir.Write("tape.jsonl", "{\"frame\":0,\"from\":\"an earlier run\"}\n");
    const char* previous = std::getenv("VAEL_TAPE");
    const std::string saved = previous ? previous : "";
    ::setenv("VAEL_TAPE", path.c_str(), 1);
    {
        plat::TapeWriter tape;
        ASSERT_TRUE(tape.OpenFromEnvironment());
        tape.WriteLine("{\"frame\":0}");
        tape.WriteLine("{\"frame\":1}");
        // Every line is on the disk as soon as it is written.
        EXPECT_EQ(dir.Read("tape.jsonl"), "{\"frame\":0}\n{\"frame\":1}\n");
    }
    if (previous)
        ::setenv("VAEL_TAPE", saved.c_str(), 1);
    else
        ::unsetenv("VAEL_TAPE");
    EXPECT_EQ(dir.Read("tape.jsonl"), "{\"frame\":0}\n{\"frame\":1}\n");
}

} // namespace
