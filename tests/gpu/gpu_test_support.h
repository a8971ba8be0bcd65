// Helpers of the GPU tests: environment overrides undone at the end of a
// test, a whole-record check and a fixture with a monitor of its own.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/log.h"
#include "gpu/gpu_monitor.h"
#include "support/env_override.h"
#include "support/log_capture.h"

// Every field of `got` against `want`, each named in a failure.
inline void expectGpu(const GpuInfo &got, const GpuInfo &want) {
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.util, want.util);
    EXPECT_EQ(got.memUtil, want.memUtil);
    EXPECT_EQ(got.memUsed, want.memUsed);
    EXPECT_EQ(got.memTotal, want.memTotal);
    EXPECT_EQ(got.tempC, want.tempC);
    EXPECT_EQ(got.powerMw, want.powerMw);
    EXPECT_EQ(got.fanPct, want.fanPct);
    EXPECT_EQ(got.hasFan, want.hasFan);
    EXPECT_EQ(got.hasTemp, want.hasTemp);
    EXPECT_EQ(got.hasPower, want.hasPower);
    EXPECT_EQ(got.smClockMHz, want.smClockMHz);
    EXPECT_EQ(got.memClockMHz, want.memClockMHz);
    EXPECT_EQ(got.valid, want.valid);
}

class GpuTest : public ::testing::Test {
protected:
    // A stand-in for nvidia-smi that exists and reports no GPU, so that the
    // source status does not depend on whether this machine has the tool.
    static constexpr const char *kToolThatFindsNoGpu = "sh -c 'exit 1'";
    void useStandInTool() { monitor.sources().smiCommands = {kToolThatFindsNoGpu}; }
    void TearDown() override { monitor.shutdown(); }
    static std::string fixture(const char *name) {
        return std::string(TARN_FIXTURES_DIR) + "/" + name;
    }

    GpuMonitor monitor;
};
