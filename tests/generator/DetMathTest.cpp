#include "DetMath.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace tq::halvane;

TEST (DetMath, XorshiftSequenceAndZeroFixedPoint)
{
    uint32_t s = 1;
    EXPECT_EQ (xorshift32 (s), 270369u);
    EXPECT_EQ (xorshift32 (s), 67634689u);
    EXPECT_EQ (s, 67634689u);

    uint32_t zero = 0;
    EXPECT_EQ (xorshift32 (zero), 0u);
    EXPECT_EQ (uniform01 (zero), 0.0f);
}

TEST (DetMath, UniformIsAMultipleOfTwoToMinus24BelowOne)
{
    // A state whose next step has all top 24 bits set gives the largest draw.
    uint32_t s = 0x12345678u;
    for (int i = 0; i < 100000; ++i)
    {
        const float r = uniform01 (s);
        ASSERT_GE (r, 0.0f);
        ASSERT_LT (r, 1.0f);
        ASSERT_EQ (r * 16777216.0f, static_cast<float> (static_cast<uint32_t> (r * 16777216.0f)));
    }
    EXPECT_EQ (static_cast<float> (0xFFFFFFu) * 5.9604645e-8f, 1.0f - 5.9604645e-8f);
}

TEST (DetMath, GaussianAdvancesTwoStepsAndStaysBounded)
{
    uint32_t s = 987654321u;
    for (int i = 0; i < 20000; ++i)
    {
        uint32_t expected = s;
        xorshift32 (expected);
        xorshift32 (expected);
        const float g = gaussian (s);
        ASSERT_EQ (s, expected);
        ASSERT_LE (std::abs (g), 5.6776924f);
    }
}

TEST (DetMath, GaussianValuesFromKnownStates)
{
    // Expected values come from a separate step-by-step reference of the Box-Muller cosine
    // branch. The last two states step to 200 and 300, whose top 24 bits give a first draw
    // of 0 and 2^-24: both are raised to the 1e-7 floor, near the largest magnitude.
    struct Case
    {
        uint32_t state;
        float value;
        uint32_t stateAfter;
    };
    const Case cases[] = {
        {1u, 0x1.182024p+2f, 67634689u},
        {987654321u, -0x1.300cdep+1f, 2078538413u},
        {2463534242u, -0x1.a5401ep+0f, 2497366906u},
        {4294967295u, 0x1.191264p+2f, 4228382207u},
        {2651854779u, 0x1.6a3c6ap+2f, 54073412u},
        {140644741u, 0x1.69130ap+2f, 76916478u},
    };
    for (const auto& c : cases)
    {
        uint32_t s = c.state;
        EXPECT_EQ (gaussian (s), c.value) << "state " << c.state;
        EXPECT_EQ (s, c.stateAfter) << "state " << c.state;
    }
}

TEST (DetMath, LogarithmValues)
{
    EXPECT_EQ (detLog (1.0), 0.0);
    EXPECT_EQ (detLog (2.0), 0.6931471805599453);
    EXPECT_EQ (detLog (0.0), -1e300);
    EXPECT_EQ (detLog (-1.0), -1e300);
    EXPECT_EQ (detLog (std::nan ("")), -1e300);
}

TEST (DetMath, SineValues)
{
    EXPECT_EQ (detSin (1.0), 0.8414709848078965);
    EXPECT_EQ (detSin (1.5707963267948966), 1.0000000000000002);
    EXPECT_EQ (detSin (100.0), -0.5063656411097555);
}

TEST (DetMath, MacroFactorValues)
{
    EXPECT_EQ (macroFactor (0.0f), 0.5f);
    EXPECT_EQ (macroFactor (0.5f), 1.0f);
    EXPECT_EQ (macroFactor (1.0f), 2.0f);
    EXPECT_EQ (macroFactor (0.75f), 1.4142135f);
    EXPECT_GT (macroFactor (1000.0f), 1.0e30f);
}
