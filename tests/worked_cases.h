// Test cases worked out from the generator's rules, with the exact bytes a
// run writes for them: one table for the end-to-end tests of every build.
#pragma once

#include <string>
#include <vector>

// One pair of arguments and the complete standard output of its run.
struct WorkedCase {
  std::vector<std::string> arguments;
  std::string output;
};

inline const WorkedCase WorkedCases[] = {
    {{"5", "0.5"}, "5 3\r\n558787 -441226 -736672 -828969 -556721 \r\n-441226 -828969 -556721 \r\n"},
    {{"2", "0.5"}, "1 2\r\n591124 \r\n714791 591124 \r\n"},
    {{"0", "0.5"}, "0 0\r\n\r\n\r\n"},
    {{"0", "1"}, "0 0\r\n\r\n\r\n"},
    {{"-5", "0.3"}, "0 -5\r\n\r\n\r\n"},
    {{"1", "0.5"}, "1 1\r\n100125 \r\n100125 \r\n"},
    {{"1", "0.3"}, "0 1\r\n\r\n100125 \r\n"},  // the fraction 0.3009... is not below 0.3
    {{"5", "0"}, "5 0\r\n558787 -441226 -736672 -828969 -556721 \r\n\r\n"},
    {{"5", "1"},
     "5 5\r\n558787 -441226 -736672 -828969 -556721 \r\n"
     "558787 -441226 -736672 -828969 -556721 \r\n"},
    {{"$5", " 5e-1 "}, "5 3\r\n558787 -441226 -736672 -828969 -556721 \r\n-441226 -828969 -556721 \r\n"},
    {{"5", "-7", "extra"}, "5 0\r\n558787 -441226 -736672 -828969 -556721 \r\n\r\n"},
    // A chance in [2^-33, 2^-32) keeps only a fraction of exactly 0, which
    // none of these five draws is: 2^-33 itself, 2e-10, and just below 2^-32.
    {{"5", "1.16415321826934814453125e-10"}, "5 0\r\n558787 -441226 -736672 -828969 -556721 \r\n\r\n"},
    {{"5", "2e-10"}, "5 0\r\n558787 -441226 -736672 -828969 -556721 \r\n\r\n"},
    {{"5", "2.3283064365386962e-10"}, "5 0\r\n558787 -441226 -736672 -828969 -556721 \r\n\r\n"},
};
